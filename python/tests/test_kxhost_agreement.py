"""The same small jobs through kxhost and through kxlayers give the same
bytes, and the same references are refused by both. kxhost is driven by its
command line only and its results read back from TIFF."""

import os
import pathlib
import subprocess
import warnings

import numpy as np
import pytest

import kxlayers
from conftest import REPO
from kxlayers import OnlinePipeline
from values import edge_values, same_bits

tifffile = pytest.importorskip("tifffile")

KXHOST = pathlib.Path(os.environ.get("KX_KXHOST") or REPO / "build" / "release" / "bin" / "kxhost")
pytestmark = pytest.mark.skipif(not KXHOST.exists(), reason=f"no kxhost at {KXHOST}")

rng = np.random.default_rng(23)
FRAMES = rng.integers(0, 4096, (5, 6, 9), dtype=np.uint16)          # 12-bit samples
DARK = rng.integers(0, 200, (6, 9)).astype(np.uint16)
FLAT = rng.integers(500, 3000, (6, 9)).astype(np.uint16)


LAYERS = os.path.abspath(os.environ["KXLAYERS_LIBRARY_DIR"])


def kxhost(directory, *args):
    return subprocess.run([str(KXHOST), "--layers", LAYERS, *map(str, args)], cwd=directory, capture_output=True,
                          text=True)


def write(path, array):
    tifffile.imwrite(path, array, photometric="minisblack")
    return path


# (kxhost's options, the pipeline's arguments under the same names where they exist)
JOBS = {
    "dark_flat_mean_f32": (["--dark", "dark.tif", "--flat", "flat.tif"], dict(dtype="f32", dark=DARK, flat=FLAT)),
    "flat_max_sum2_u32": (["--flat", "flat.tif", "--flat-norm", "max", "--sum", "2", "--type", "u32"],
                          dict(dtype="u32", flat=FLAT, flat_norm="max", sum=2)),
    "turned_dark_log": (["--rotate90", "--flip-vertical", "--dark", "dark_t.tif", "--log", "0.01"],
                        dict(dtype=np.float32, rotate90=True, flip_vertical=True, dark=DARK.T.copy(), log=0.01)),
    "clip_i16": (["--dark", "dark.tif", "--clip", "-50,3000.5", "--type", "i16"],
                 dict(dtype=np.int16, dark=DARK, clip=(-50, 3000.5))),
    # A factor beyond float32 is the cast's infinity, without a warning of numpy's.
    "log_past_float32": (["--log", "1e39"], dict(dtype=np.float32, log=1e39)),
}


@pytest.mark.parametrize("job", JOBS)
def test_correct_gives_the_same_bytes(job, tmp_path):
    options, arguments = JOBS[job]
    write(tmp_path / "frames.tif", FRAMES)
    write(tmp_path / "dark.tif", DARK)
    write(tmp_path / "dark_t.tif", DARK.T.copy())
    write(tmp_path / "flat.tif", FLAT)
    done = kxhost(tmp_path, "correct", "frames.tif", "-o", "out.tif", *options)
    assert done.returncode == 0, done.stderr
    from_kxhost = tifffile.imread(tmp_path / "out.tif")
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        with OnlinePipeline(**arguments) as pipe:
            from_python = pipe.run(FRAMES.copy())
    assert from_kxhost.dtype == from_python.dtype and from_kxhost.shape == from_python.shape
    assert from_kxhost.tobytes() == from_python.tobytes()


# Every result type, each from another frame type, with references of other
# types holding what a converted file can: NaN, infinities, -0, values past
# 2^31 and past the result type.
_EDGE_DARKS = [np.resize(np.array([0.0, -0.0, np.nan, np.inf, -np.inf, 1e10, -1e10, 2.5, -2.5, 3e9]), (6, 9)),
               edge_values("uint32", 54).reshape(6, 9), edge_values("int8", 54).reshape(6, 9)]
_EDGE_FLAT = np.resize(np.array([1.0, -0.0, np.nan, np.inf, 2.0, 1e-300, -3.0, 1e300, 0.5]), (6, 9))
_FRAME_TYPES = ["uint8", "uint16", "int16", "uint32", "int32"]
_RESULT_TYPES = {"i8": np.int8, "u8": np.uint8, "i16": np.int16, "u16": np.uint16, "i32": np.int32,
                 "u32": np.uint32, "f32": np.float32, "f64": np.float64}


@pytest.mark.parametrize("index, result_type", enumerate(_RESULT_TYPES), ids=list(_RESULT_TYPES))
def test_correct_gives_the_same_bytes_for_every_type(index, result_type, tmp_path):
    frames = edge_values(_FRAME_TYPES[index % 5], 3 * 6 * 9).reshape(3, 6, 9)
    dark = _EDGE_DARKS[index % 3]
    write(tmp_path / "frames.tif", frames)
    write(tmp_path / "dark.tif", dark)
    write(tmp_path / "flat.tif", _EDGE_FLAT)
    done = kxhost(tmp_path, "correct", "frames.tif", "-o", "out.tif", "--type", result_type, "--dark", "dark.tif",
                  "--flat", "flat.tif", *(["--sum", "2"] if index % 2 else []))
    assert done.returncode == 0, done.stderr
    with OnlinePipeline(dtype=_RESULT_TYPES[result_type], dark=dark, flat=_EDGE_FLAT, sum_frames=1 + index % 2) as pipe:
        from_python = pipe.run(frames.copy())
    assert same_bits(tifffile.imread(tmp_path / "out.tif"), from_python)


@pytest.mark.parametrize("dark, reshaped", [(DARK.T.copy(), True), (np.zeros((7, 9), np.uint16), True),
                                            (np.zeros((3, 18), np.uint16), True), (np.zeros((5, 9), np.uint16), False)])
def test_references_of_another_shape_are_refused_alike(dark, reshaped, tmp_path):
    """Refused without allow_reshape; with it taken when it holds at least a frame's elements."""
    write(tmp_path / "frames.tif", FRAMES)
    write(tmp_path / "dark.tif", dark)
    for allow in (False, True):
        done = kxhost(tmp_path, "correct", "frames.tif", "-o", f"out{allow}.tif", "--dark", "dark.tif",
                      *(["--allow-reshape"] if allow else []))
        accepted = allow and reshaped
        with OnlinePipeline(dtype=np.float32, dark=dark, allow_reshape=allow) as pipe:
            if accepted:
                assert done.returncode == 0, done.stderr
                assert tifffile.imread(tmp_path / f"out{allow}.tif").tobytes() == pipe.run(FRAMES.copy()).tobytes()
            else:
                assert done.returncode == 1
                with pytest.raises(ValueError, match="dark"):
                    pipe.run(FRAMES.copy())


@pytest.mark.parametrize("method, options, mosaic", [
    ("interpolate", ["--pattern", "2"], FRAMES[0]),
    ("interpolate", ["--pattern", "3", "--gains", "1.5,0.75,2", "--offsets", "10,-20,30"], FRAMES[1]),
    ("interpolate", [], (FRAMES[2] * 8).astype(np.int32)),
    ("simple", [], FRAMES[3]),
    ("fixed", [], FRAMES[4]),
    ("fixed", [], (FRAMES[4] >> 4).astype(np.uint8)),
    ("simple", [], (FRAMES[0] >> 4).astype(np.uint8)),       # widened to the 16-bit samples the layer reads
    ("interpolate", ["--pattern", "4"], FRAMES[1].astype(np.uint32) << 12),
    ("interpolate", ["--pattern", "1"], FRAMES[2].astype(np.int16) - 2048),
])
def test_demosaic_gives_the_same_bytes_with_the_shift_picked_alike(method, options, mosaic, tmp_path):
    write(tmp_path / "mosaic.tif", mosaic)
    done = kxhost(tmp_path, "demosaic", "mosaic.tif", "-o", "colour.tif", "--method", method, *options)
    assert done.returncode == 0, done.stderr
    arguments = {}
    for name, value in zip(options[::2], options[1::2]):
        key = name.lstrip("-")
        arguments[key] = int(value) if key == "pattern" else tuple(float(v) if key == "gains" else int(v)
                                                                   for v in value.split(","))
    pixels, shift = kxlayers.demosaic(mosaic, method=method, return_shift=True, **arguments)
    if method != "fixed" or mosaic.dtype != np.uint8:
        assert f"shift {shift} " in done.stdout
    assert tifffile.imread(tmp_path / "colour.tif").tobytes() == np.ascontiguousarray(
        kxlayers.rgb_view(pixels)).tobytes()
