"""The online pipeline against the same frames sent through the C entry
points one by one, and what it does to the frames it is given."""

import dataclasses

import numpy as np
import pytest

import kxlayers
from kxlayers import KxError, OnlinePipeline
from values import DTYPES, same_bits

ROWS, COLUMNS = 5, 7
rng = np.random.default_rng(18)


def frames_of(kind, count):
    if kind == "c24":
        return rng.integers(0, 256, (count, ROWS, COLUMNS, 3), dtype=np.uint8)
    info = np.iinfo(kind)
    return rng.integers(info.min, info.max, (count, ROWS, COLUMNS), dtype=kind, endpoint=True)


def references(shape):
    dark = rng.integers(-3000, 3000, shape).astype(np.int16)
    flat = rng.integers(0, 5000, shape).astype(np.uint16)
    flat.flat[3] = 0
    log_factor = rng.uniform(0.001, 2.0, shape)
    return dark, flat, log_factor


# (pipeline arguments, the same as C data codes, step codes and constants)
def combinations(shape):
    dark, flat, log_factor = references(shape)
    return {
        "copy": ({}, [], [], []),
        "dark": ({"dark": dark}, [(9000, dark)], [9001], []),
        "dark_flat_mean": ({"dark": dark, "flat": flat}, [(9000, dark), (9005, flat)], [9001, 9002], []),
        "flat_maximum": ({"flat": flat, "flat_scale": "maximum"}, [(9006, flat)], [9002], []),
        "gain_map": ({"flat": flat, "flat_scale": None}, [(9001, flat)], [9002], []),
        "dark_log": ({"dark": dark, "log_factor": log_factor}, [(9000, dark), (9003, log_factor)], [9001, 9007], []),
        "threshold": ({"flat": flat, "threshold": 0.75}, [(9005, flat)], [9002, 9008], [(2, 0.75)]),
        "dark_clip": ({"dark": dark, "clip": (-100.5, 2000.0)}, [(9000, dark)], [9001, 9009],
                      [(2, -100.5), (3, 2000.0)]),
        "sum3_dark": ({"dark": dark, "sum_frames": 3}, [(9000, dark)], [9001, 9003], [(9002, 3)]),
        "sum2_plain": ({"sum_frames": 2}, [], [9003], [(9002, 2)]),
    }


PRE_STEPS = {
    "none": ({}, []),
    "flips_rotate": ({"flip_vertical": True, "flip_horizontal": True, "rotate90": True}, [9005, 9006, 9004]),
    "flip_vertical": ({"flip_vertical": True}, [9005]),
}


def run_in_c(c, stack, dtype, data, steps, constants, input_code=None):
    rotated = 9004 in steps
    shape = (COLUMNS, ROWS) if rotated else (ROWS, COLUMNS)
    return c.online_frames(list(stack), shape, dtype, steps, data, constants, input_code)


@pytest.mark.parametrize("input_kind", ["uint16", "int16", "uint32", "int32", "uint8", "c24"])
@pytest.mark.parametrize("pre", PRE_STEPS)
def test_frame_by_frame_and_whole_stack_match_the_c_calls(c, input_kind, pre):
    pre_args, pre_codes = PRE_STEPS[pre]
    mismatches = []
    for name, (args, data, steps, constants) in combinations(
            (COLUMNS, ROWS) if pre_args.get("rotate90") else (ROWS, COLUMNS)).items():
        for dtype in DTYPES:
            stack = frames_of(input_kind, 6)
            in_c = run_in_c(c, stack.copy(), dtype, data, steps + pre_codes, constants,
                            15 if input_kind == "c24" else None)
            assert all(code == 0 for code, _ in in_c)
            with OnlinePipeline(dtype=dtype, **args, **pre_args) as pipe:
                by_frame = stack.copy()
                got = [pipe.process(frame).copy() for frame in by_frame]
                whole = stack.copy()
                sums = pipe.run(whole)
            per_run = args.get("sum_frames", 1)
            expected_results = [out for _, out in in_c][per_run - 1::per_run]
            if not (all(same_bits(g, e) for g, (_, e) in zip(got, in_c))
                    and all(same_bits(s, e) for s, e in zip(sums, expected_results))
                    and len(sums) == len(expected_results) and same_bits(whole, by_frame)):
                mismatches.append((name, np.dtype(dtype).name))
    assert not mismatches


def test_pre_steps_rearrange_the_input_frame_in_place():
    frame = np.array([[1, 2, 3], [4, 5, 6]], np.uint16)
    with OnlinePipeline(dtype=np.uint16, rotate90=True) as pipe:
        out = pipe.process(frame)
    assert out.tolist() == [[4, 1], [5, 2], [6, 3]]
    assert frame.shape == (2, 3) and frame.ravel().tolist() == [4, 1, 5, 2, 6, 3]

    frame = np.array([[1, 2, 3], [4, 5, 6]], np.uint8)
    with OnlinePipeline(dtype=np.uint8, flip_vertical=True) as pipe:
        assert pipe.process(frame).tolist() == [[4, 5, 6], [1, 2, 3]]
        # No new frame written in between: the second call flips it back.
        assert pipe.process(frame).tolist() == [[1, 2, 3], [4, 5, 6]]


def test_c24_pixels_become_their_grey_mean_and_rgb24_is_copied():
    pixels = np.array([[[10, 20, 200], [1, 2, 3], [255, 255, 255], [0, 0, 2]]], np.uint8)
    with OnlinePipeline(dtype=np.uint8) as pipe:
        assert pipe.process(pixels).tolist() == [[76, 2, 255, 0]]
    with OnlinePipeline(dtype=kxlayers.RGB24) as pipe:
        copied = pipe.process(pixels)
    assert copied.shape == (1, 4, 3) and np.array_equal(copied, pixels)


def test_summing_frame_by_frame_without_out_gives_one_array_per_run():
    frames = np.arange(5 * 2 * 2, dtype=np.uint16).reshape(5, 2, 2)
    with OnlinePipeline(dtype=np.uint32, sum_frames=2) as pipe:
        first = [pipe.process(f) for f in frames[:2]]
        assert pipe.frames_in_run == 0
        second = pipe.process(frames[2])
        assert first[0] is first[1] and second is not first[0]
        assert first[1].tolist() == (frames[0] + frames[1]).astype(np.uint32).tolist()
        # A stack's last, shorter run gives the sum of its frames.
        sums = pipe.run(frames.copy())
    assert sums.shape == (3, 2, 2) and sums[2].tolist() == frames[4].tolist()


def test_frames_are_refused_before_the_layer_sees_them():
    frame = np.zeros((4, 4), np.uint16)
    frame.flags.writeable = False
    with OnlinePipeline(dtype=np.float32) as pipe:
        pipe.process(frame)                                  # only read without pre-steps
        with pytest.raises(TypeError, match="frame must have dtype"):
            pipe.process(np.zeros((4, 4), np.float32))
        with pytest.raises(ValueError, match="out must have shape"):
            pipe.process(np.zeros((4, 4), np.uint16), out=np.zeros((4, 5), np.float32))
        with pytest.raises(TypeError, match="out must have the pipeline's dtype"):
            pipe.process(np.zeros((4, 4), np.uint16), out=np.zeros((4, 4), np.float64))
    with OnlinePipeline(dtype=np.float32, flip_horizontal=True) as pipe:
        with pytest.raises(ValueError, match="frame is read-only"):
            pipe.process(frame)
        with pytest.raises(ValueError, match="stack must be C-contiguous"):
            pipe.run(np.zeros((3, 4, 8), np.uint16)[:, :, ::2])


def test_impossible_pipelines_are_refused_when_made():
    with pytest.raises(KxError) as caught:
        OnlinePipeline(dtype=np.float32, log_factor=np.ones((2, 2)), clip=(0, 1))
    assert caught.value.code == 8002
    with pytest.raises(ValueError, match="threshold and clip"):
        OnlinePipeline(dtype=np.float32, threshold=1, clip=(0, 1))
    with pytest.raises(ValueError, match="no steps"):
        OnlinePipeline(dtype=kxlayers.RGB24, rotate90=True)
    with pytest.raises(ValueError, match="sum_frames"):
        OnlinePipeline(dtype=np.float32, sum_frames=0)


def test_a_pipeline_is_rebuilt_from_its_settings():
    dark = np.full((2, 2), 3, np.uint16)
    with OnlinePipeline(dtype=np.int16, dark=dark, sum_frames=2) as pipe:
        with OnlinePipeline.from_settings(pipe.settings) as again:
            frames = np.full((2, 2, 2), 10, np.uint16)
            assert np.array_equal(pipe.run(frames.copy()), again.run(frames.copy()))
            # Settings compare by their references' values (numpy was asked for an array's truth).
            assert again.settings == pipe.settings and hash(again.settings) == hash(pipe.settings)
            assert again.settings != dataclasses.replace(pipe.settings, dark=pipe.settings.dark + 1)


@pytest.mark.parametrize("shape", [(8,), (4, 2), (2, 2, 2), (1, 2, 2, 2)], ids=["1d", "2d", "3d", "4d"])
def test_references_of_any_shape_pair_in_memory_order_with_allow_reshape(shape):
    values = np.arange(1, 9, dtype=np.uint16)
    frame = np.full((2, 4), 100, np.uint16)
    with OnlinePipeline(dtype=np.float32, dark=values.reshape(2, 4), flat=values.reshape(2, 4) * 2,
                        log_factor=values.reshape(2, 4) / 8) as flat_shaped:
        expected = flat_shaped.process(frame.copy())
    with OnlinePipeline(dtype=np.float32, dark=values.reshape(shape), flat=values.reshape(shape) * 2,
                        log_factor=values.reshape(shape) / 8, allow_reshape=True) as reshaped:
        assert np.array_equal(reshaped.process(frame.copy()), expected)


# References are read by their values whatever their layout: each a view
# with the values of the plain frame, the bytes behind it laid out otherwise.
def _unaligned(array):
    return np.frombuffer(b"\0" + array.tobytes(), array.dtype, offset=1).reshape(array.shape)


REFERENCE_LAYOUTS = {
    "fortran": np.asfortranarray,
    "reversed": lambda a: a[::-1, ::-1].copy()[::-1, ::-1],
    "broadcast_row": lambda a: np.broadcast_to(a[2], a.shape),          # zero row stride: one row read for all
    "unaligned": _unaligned,
    "matrix": np.matrix,
    "read_only_memmap": None,                                           # made in the test, in tmp_path
}


@pytest.mark.filterwarnings("ignore:the matrix subclass:PendingDeprecationWarning")
@pytest.mark.parametrize("layout", list(REFERENCE_LAYOUTS))
def test_references_of_every_layout_are_read_by_their_values(layout, tmp_path):
    dark, flat, log_factor = references((ROWS, COLUMNS))
    frame = frames_of(np.uint16, 1)[0]
    for name, reference in (("dark", dark), ("flat", flat), ("log_factor", log_factor)):
        if layout == "broadcast_row":
            plain = np.ascontiguousarray(np.broadcast_to(reference[2], reference.shape))
        else:
            plain = reference
        if layout == "read_only_memmap":
            plain.tofile(tmp_path / name)
            viewed = np.memmap(tmp_path / name, plain.dtype, "r", shape=plain.shape)
        else:
            viewed = REFERENCE_LAYOUTS[layout](plain)
        with OnlinePipeline(dtype=np.float32, **{name: plain}) as expected, \
                OnlinePipeline(dtype=np.float32, **{name: viewed}) as pipe:
            assert same_bits(pipe.process(frame.copy()), expected.process(frame.copy())), name
