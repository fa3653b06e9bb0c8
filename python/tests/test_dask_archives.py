"""Lab archives that do not fit in memory, corrected lazily: the README's three
recipes (a BigTIFF through tifffile's zarr store, an HDF5 dataset, a Zarr
array) each run as printed, in a process of their own, on a stack four times
larger than the memory the process may add, and every result equals the
in-process pipeline's.

Run as a script (``python3 test_dask_archives.py RECIPE DIR``) this file is
that process: it runs one recipe and prints its memory use.
"""

import contextlib
import json
import os
import pathlib
import re
import shutil
import subprocess
import sys

import numpy as np
import pytest

FRAMES, ROWS, COLUMNS = 770, 512, 512           # 385 MB of uint16; 770 = 192 runs of 4 and one of 2
SUM_FRAMES, THREADS = 4, 2                      # the README's recipes take 8 frames a task
STACK_BYTES = FRAMES * ROWS * COLUMNS * 2
# What a recipe may add to the process's memory: a quarter of the stack,
# about twice what two threads of 8-frame tasks hold.
ALLOWED_GROWTH = STACK_BYTES // 4


def frames(start, stop):
    """Frames start..stop of the archive, the same wherever they are made."""
    return np.stack([np.random.default_rng(index).integers(0, 4096, (ROWS, COLUMNS), dtype=np.uint16)
                     for index in range(start, stop)])


def references():
    rng = np.random.default_rng(2026)
    return (rng.integers(0, 200, (ROWS, COLUMNS)).astype(np.uint16),
            rng.integers(1000, 3000, (ROWS, COLUMNS)).astype(np.uint16))


def pipeline():
    import kxlayers
    dark, flat = references()
    return kxlayers.OnlinePipeline(dtype=np.float32, dark=dark, flat=flat, flat_scale="mean", sum_frames=SUM_FRAMES)


def blocks(size=64):
    for start in range(0, FRAMES, size):
        yield start, frames(start, min(start + size, FRAMES))


def readme_recipe(kind):
    """The README's recipe for this archive: its imports and its paragraph."""
    readme = (pathlib.Path(__file__).resolve().parents[2] / "README.md").read_text()
    code = re.search(r"The\s+three archive layouts a lab has.*?```python\n(.*?)```", readme, re.S).group(1)
    imports, *recipes = re.split(r"\n\n(?=# )", code)
    return imports + "\n" + recipes[list(KINDS).index(kind)]


KINDS = {"tiff": ("dask", "tifffile", "zarr"), "hdf5": ("dask", "h5py"), "zarr": ("dask", "zarr")}


def write_archive(kind, folder):
    if kind == "tiff":
        import tifffile
        tifffile.imwrite(folder / "frames.tif", (frame for _, block in blocks() for frame in block),
                         shape=(FRAMES, ROWS, COLUMNS), dtype=np.uint16, bigtiff=True, photometric="minisblack")
    elif kind == "hdf5":
        import h5py
        with h5py.File(folder / "frames.h5", "w") as target:
            dataset = target.create_dataset("frames", (FRAMES, ROWS, COLUMNS), np.uint16, chunks=(1, ROWS, COLUMNS))
            for start, block in blocks():
                dataset[start:start + len(block)] = block
    else:
        import zarr
        target = zarr.open(str(folder / "frames.zarr"), mode="w", shape=(FRAMES, ROWS, COLUMNS),
                           chunks=(4, ROWS, COLUMNS), dtype=np.uint16)
        for start, block in blocks():
            target[start:start + len(block)] = block


@contextlib.contextmanager
def opened_result(kind, folder):
    if kind == "hdf5":
        import h5py
        with h5py.File(folder / "corrected.h5", "r") as result:
            yield result["corrected"]
    else:
        import zarr
        yield zarr.open(str(folder / "corrected.zarr"), mode="r")


def resident_bytes(field="VmRSS"):
    # VmHWM, not getrusage: the kernel carries ru_maxrss over an exec from
    # the forked copy of the parent, whatever the new program uses.
    with open("/proc/self/status") as status:
        return next(int(line.split()[1]) * 1024 for line in status if line.startswith(field + ":"))


def run_recipe(kind, folder):
    # Everything a recipe imports is loaded before the baseline is taken.
    import dask
    import dask.array  # noqa: F401
    import h5py  # noqa: F401
    import tifffile  # noqa: F401
    import zarr  # noqa: F401
    import kxlayers.dask  # noqa: F401
    pipeline().close()
    baseline = resident_bytes()
    code = compile(readme_recipe(kind), "README.md", "exec")
    os.chdir(folder)
    with dask.config.set(scheduler="threads", num_workers=THREADS):
        exec(code, {"pipe": pipeline()})
    peak = resident_bytes("VmHWM")
    print(json.dumps({"baseline": baseline, "peak": peak}))


@pytest.fixture
def folder(tmp_path):
    # Some 600 MB a recipe: not left behind for pytest's kept temporary folders.
    yield tmp_path
    shutil.rmtree(tmp_path, ignore_errors=True)


@pytest.mark.skipif(not pathlib.Path("/proc/self/status").exists(), reason="reads the resident size from /proc")
@pytest.mark.parametrize("kind", list(KINDS))
def test_a_recipe_corrects_an_archive_larger_than_its_memory(kind, folder):
    for module in KINDS[kind]:
        pytest.importorskip(module)
    write_archive(kind, folder)
    package = str(pathlib.Path(__file__).resolve().parents[1])
    environment = dict(os.environ, PYTHONPATH=os.pathsep.join(filter(None, [package, os.environ.get("PYTHONPATH")])))
    done = subprocess.run([sys.executable, __file__, kind, str(folder)], capture_output=True, text=True,
                          env=environment, timeout=240)
    assert done.returncode == 0, done.stderr
    memory = json.loads(done.stdout.strip().splitlines()[-1])
    growth = memory["peak"] - memory["baseline"]
    print(f"{kind}: the recipe added {growth >> 20} MiB")
    # AddressSanitizer holds freed memory back in quarantine: under it only
    # the results are checked.
    if "asan" not in os.environ.get("LD_PRELOAD", ""):
        assert growth < ALLOWED_GROWTH, f"the recipe added {growth >> 20} MiB for a {STACK_BYTES >> 20} MiB stack"

    # Every sum, against the pipeline in this process, a few tasks at a time.
    with opened_result(kind, folder) as result, pipeline() as pipe:
        assert result.shape == (-(-FRAMES // SUM_FRAMES), ROWS, COLUMNS) and result.dtype == np.float32
        for start, block in blocks(size=16 * SUM_FRAMES):
            first = start // SUM_FRAMES
            expected = pipe.run(block)
            assert np.array_equal(result[first:first + len(expected)], expected), f"sums from frame {start}"


if __name__ == "__main__":
    run_recipe(sys.argv[1], pathlib.Path(sys.argv[2]))
