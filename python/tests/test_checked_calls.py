"""Arrays changed between calls, run state, codes, sizes and parameters:
what used to reach the layer unchecked, refused or handled before it does.
The suite also runs with AddressSanitizer preloaded, so a write to freed
memory here fails the run."""

import gc
import warnings

import numpy as np
import pytest

import kxlayers
from kxlayers import Bayer, Constant, Data, MathInstance, OnlinePipeline, Process
from kxlayers import _elementwise, _validate
from values import DTYPES, edge_values, same_bits


def resized(array, shape):
    array.resize(shape, refcheck=False)
    return array


def retyped(array, dtype):
    array.dtype = dtype
    return array


# Each case: a frame and out that worked once, changed in place or replaced,
# then processed again.
@pytest.mark.parametrize("settings, change, error, words", [
    ({}, lambda f, o: (f, resized(o, (2, 2))), ValueError, "out must have shape"),
    ({}, lambda f, o: (resized(f, (2, 2)), o), ValueError, "out must have shape"),
    ({}, lambda f, o: (f, retyped(o, np.int32)), TypeError, "out must have the pipeline's dtype"),
    ({}, lambda f, o: (retyped(f, np.float16), o), TypeError, "frame must have dtype"),
    ({}, lambda f, o: (np.ones((7, 9), np.uint16), o), ValueError, r"out must have shape \(7, 9\)"),
    ({"rotate90": True}, lambda f, o: (np.ones((8, 6), np.uint16), o), ValueError, r"out must have shape \(6, 8\)"),
    ({"dark": np.zeros((6, 8), np.uint16)}, lambda f, o: (np.ones((6, 9), np.uint16), np.ones((6, 9), np.float32)),
     ValueError, "dark is 6 x 8, the frames are 6 x 9"),
])
def test_arrays_are_checked_again_on_every_call(settings, change, error, words):
    with OnlinePipeline(dtype=np.float32, **settings) as pipe:
        frame = np.ones((6, 8), np.uint16)
        shape = pipe.output_shape(frame.shape)
        out = np.empty(shape, np.float32)
        pipe.process(frame, out)
        pipe.process(frame, out)
        frame, out = change(frame, out)
        with pytest.raises(error, match=words):
            pipe.process(frame, out)


def _made_read_only(array):
    array.flags.writeable = False


def _second_half_of(running):
    # A uint16 frame over the second half of the uint32 sum's memory.
    return running.view(np.uint16).reshape(8, 4)[4:]


# Each case: what a caller does to the running sum process() returned,
# between two frames of the run, and the next frame (by default a new one).
@pytest.mark.parametrize("change, next_frame, words", [
    (_made_read_only, None, "was made read-only"),
    (lambda s: resized(s, (1, 1)), None, r"changed in place to uint32 \(1, 1\)"),
    (lambda s: retyped(s, np.uint8), None, r"changed in place to uint8 \(4, 16\)"),
    (lambda s: resized(resized(s, (1, 1)), (4, 4)), None, "resized in place"),          # same shape, new memory
    (lambda s: None, _second_half_of, "frame overlaps the running sum"),
], ids=["read_only", "resized", "retyped", "moved", "frame_over_the_sum"])
def test_a_running_sum_changed_by_its_caller_is_never_added_into(change, next_frame, words):
    frame = np.ones((4, 4), np.uint16)
    with OnlinePipeline(dtype=np.uint32, sum_frames=3) as pipe:
        running = pipe.process(frame)
        change(running)
        with pytest.raises(ValueError, match=words):
            pipe.process(frame if next_frame is None else next_frame(running))
        pipe.reset()
        assert pipe.process(frame).tolist() == frame.tolist()


def test_the_low_level_describes_borrowed_arrays_as_they_are_at_each_call():
    operand = np.arange(12, dtype=np.float64)
    with MathInstance() as math:
        math.set_process(Process.ADD_CONSTANT)
        math.set_constant(Constant.A, 1.0)
        math.set_data(Data.OPERAND0, operand)
        resized(operand, (4,))                        # its old buffer is freed
        out = np.empty(4)
        math.process(out)
    assert out.tolist() == [1.0, 2.0, 3.0, 4.0]


def test_runs_restart_where_their_state_would_be_stale():
    frames = np.arange(1, 4 * 2 * 2 + 1, dtype=np.uint16).reshape(4, 2, 2)
    with OnlinePipeline(dtype=np.uint32, sum_frames=3) as pipe:
        pipe.run(frames.copy())
        assert pipe.frames_in_run == 0
        assert pipe.process(frames[0].copy()).tolist() == frames[0].tolist()       # a new run, not a sum
        pipe.process(frames[1].copy())
        assert pipe.process(np.ones((3, 3), np.uint16)).tolist() == np.ones((3, 3)).tolist()   # new shape
        out = np.zeros((3, 3), np.uint32)
        assert pipe.process(np.ones((3, 3), np.uint16), out=out).tolist() == np.ones((3, 3)).tolist()  # new out
        assert pipe.process(np.ones((3, 3), np.uint16), out=out).tolist() == np.full((3, 3), 2).tolist()
        assert pipe.frames_in_run == 2


# Each case: a call refused in the middle of a summing run, with the run's
# own out (True) or with the sum the pipeline returned (False).
@pytest.mark.parametrize("own_out, refused", [
    (True, lambda p, s: p.process(np.ones((4, 5), np.uint16), s)),                  # another shape, the same out
    (False, lambda p, s: p.process(np.ones((4, 4), np.uint8), np.zeros((4, 4), np.float32))),   # another type
    (False, lambda p, s: p.process(np.ones((4, 5), np.uint16), np.zeros((4, 5), np.uint32)[::-1])),
], ids=["shape_and_out", "type_and_out_dtype", "shape_and_out_layout"])
def test_a_refused_frame_leaves_the_run_as_it_was(own_out, refused):
    frame = np.ones((4, 4), np.uint16)
    with OnlinePipeline(dtype=np.uint32, sum_frames=3) as pipe:
        running = np.zeros((4, 4), np.uint32) if own_out else None
        running = pipe.process(frame, running)
        pipe.process(frame, running if own_out else None)
        with pytest.raises((TypeError, ValueError)):
            refused(pipe, running)
        assert pipe.frames_in_run == 2
        assert pipe.process(frame, running if own_out else None) is running
        assert (running == 3).all() and pipe.frames_in_run == 0


@pytest.mark.parametrize("call", [
    lambda: kxlayers.single_image(Process.ADD, np.ones(3)),
    lambda: kxlayers.single_image(Process.BAYER_INTERPOLATE | Process.BAYER_SIMPLE, np.ones((4, 4), np.uint16)),
    lambda: kxlayers.single_image(Process.ONLINE, np.ones(3, np.uint16)),
    lambda: kxlayers.single_image(7, np.ones(3)),
    lambda: kxlayers.two_image(Process.BAYER_INTERPOLATE, np.ones(4), np.ones(4), dtype=np.float64),
    lambda: kxlayers.two_image(Process.LOG10, np.ones(4), np.ones(4), dtype=np.float64),
    lambda: kxlayers.two_image(True, np.ones(4), np.ones(4), dtype=np.float64),
    lambda: MathInstance().set_process(7),
    lambda: MathInstance().set_constant(8, 1.0),
    lambda: MathInstance().set_data(9002, np.ones(3)),
])
def test_codes_outside_an_entry_table_never_reach_the_layer(call):
    kxlayers.add(np.ones(3), np.ones(3), dtype=np.float64)     # leaves stale operands in the thread's instance
    with pytest.raises(ValueError, match="is not a code"):
        call()
    gc.collect()


def test_the_low_level_bayer_process_needs_room_for_every_pixel():
    with MathInstance() as math:
        math.set_process(Process.BAYER_INTERPOLATE)
        math.set_data(Data.OPERAND0, np.ones((8, 8), np.uint16))
        with pytest.raises(ValueError, match="writes 64 pixels"):
            math.process(np.zeros((4, 4, 3), np.uint8), kxlayers.RGB24)
        # The halving reads 16-bit samples and writes 3-byte pixels whatever the records declare.
        math.set_process(Process.BAYER_SIMPLE)
        math.process(np.zeros((4, 4, 3), np.uint8), kxlayers.RGB24)
        with pytest.raises(ValueError, match="writes its 4 elements as pixels of 3 bytes"):
            math.process(np.zeros((2, 2), np.uint8))
        math.set_data(Data.OPERAND0, np.ones((8, 8), np.uint8))
        with pytest.raises(ValueError, match="reads its 64 elements as 16-bit samples"):
            math.process(np.zeros((4, 4, 3), np.uint8), kxlayers.RGB24)


@pytest.fixture
def small_pieces(monkeypatch):
    """The layer's count limit as if it were 1000 elements, so the pieces
    of large arrays are exercised on small ones."""
    monkeypatch.setattr(_validate, "COUNT_LIMIT", 1000)
    monkeypatch.setattr(_elementwise, "PIECE", 256)
    monkeypatch.setattr(_elementwise, "_TILED_ELEMENTS", 100)
    layer = kxlayers._library.framecalc()
    process, counts = layer.MathProcessData, []

    def counted(handle, record):
        counts.append(record.xSize * record.ySize)
        return process(handle, record)

    monkeypatch.setattr(layer, "MathProcessData", counted)
    return counts


def _results(call):
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        result = call()
    return result, [str(w.message) for w in caught]


@pytest.mark.parametrize("case", [
    lambda a, b: kxlayers.log10(a, dtype=np.float32),
    lambda a, b: kxlayers.clamp(a, -3, 1e4, dtype=np.int16),
    lambda a, b: kxlayers.divide(a, b, dtype=np.float64),
    lambda a, b: kxlayers.subtract(a, b, dtype=np.uint8, out=np.empty_like(a, np.uint8)),
    lambda a, b: kxlayers.multiply(a, b[0], dtype=np.int32),                 # a frame over the stack
    lambda a, b: kxlayers.subtract(a[0, 0], a, dtype=np.float32),            # a row over the stack
    lambda a, b: kxlayers.convert(np.repeat(a[..., None], 3, -1).astype(np.uint8), dtype=kxlayers.RGB24),
])
def test_arrays_beyond_the_count_limit_give_what_one_call_gives(case, small_pieces, monkeypatch):
    a = edge_values(np.float64, 7 * 9 * 41).reshape(7, 9, 41)      # 2583 elements: three pieces and a tail
    b = edge_values(np.int16, 7 * 9 * 41)[::-1].reshape(7, 9, 41).copy()
    in_pieces, warned = _results(lambda: case(a.copy(), b.copy()))
    assert len(small_pieces) > 1 and max(small_pieces) <= 1000 and sum(small_pieces) == a.size
    monkeypatch.setattr(_validate, "COUNT_LIMIT", 2 ** 31 - 1)
    monkeypatch.setattr(_elementwise, "_TILED_ELEMENTS", 0)        # repeats frame by frame
    expected, expected_warned = _results(lambda: case(a.copy(), b.copy()))
    assert same_bits(in_pieces, expected) and warned == expected_warned


def test_a_stack_of_more_than_2_to_the_31_elements_is_processed_whole():
    stack = np.zeros((2049, 1024, 1024), np.uint8)                   # 2^31 + 2^20 elements
    kxlayers.add_constant(stack, 3, out=stack)
    assert stack.min() == 3 and stack.max() == 3
    kxlayers.subtract(stack, np.full((1024, 1024), 1, np.uint8), dtype=np.uint8, out=stack)
    assert stack[-1, -1, -1] == 2 and stack.min() == 2 and stack.max() == 2


def test_frames_the_layer_cannot_count_are_refused_naming_the_limit():
    huge = np.zeros((65537, 32768), np.uint8)                        # never touched: refused first
    with OnlinePipeline(dtype=np.uint8) as pipe, pytest.raises(ValueError, match=r"2\^31 - 1"):
        pipe.process(huge)
    padded = np.zeros((2, 64), np.uint16)
    far_apart = np.lib.stride_tricks.as_strided(padded, (2, 8), (2 ** 33, 2))   # rows 2^32 samples apart
    with pytest.raises(ValueError, match=r"row stride.*2\^32 - 1"):
        kxlayers.demosaic_strided(far_apart, shift=0)


@pytest.mark.parametrize("call, error, words", [
    (lambda: kxlayers.demosaic(np.ones((4, 4), np.uint16), 0), ValueError, r"pattern must be Bayer.RGGB \(1\)"),
    (lambda: kxlayers.demosaic(np.ones((4, 4), np.uint16), 9), ValueError, "pattern must be"),
    (lambda: kxlayers.demosaic(np.ones((4, 4), np.uint16), 1, shift=-1), ValueError, "shift must be from 0 to 65535"),
    (lambda: kxlayers.demosaic_half(np.ones((4, 4), np.uint16), shift=2 ** 16), ValueError, "shift must be from 0"),
    (lambda: kxlayers.demosaic(np.ones((4, 4), np.uint16), 1, offsets=(2 ** 31, 0, 0)), ValueError,
     r"offsets\[0\] must be from -2147483648 to 2147483647"),
    (lambda: kxlayers.demosaic(np.ones((4, 4), np.uint16), 1, offsets=(1.5, 0, 0)), ValueError,
     r"offsets\[0\] must be a whole number"),
    (lambda: kxlayers.demosaic(np.ones((4, 4), np.uint16), 1, gains=(1, 1)), ValueError, "gains must be 3 numbers"),
    (lambda: kxlayers.demosaic(np.ones((4, 4), np.uint16), 1, gains=(1, "x", 1)), TypeError, r"gains\[1\]"),
    (lambda: OnlinePipeline(dtype=np.float32, sum_frames=0), ValueError, "sum_frames must be from 1 to 4294967295"),
    (lambda: OnlinePipeline(dtype=np.float32, sum_frames=2 ** 32), ValueError, "sum_frames must be from 1"),
    (lambda: OnlinePipeline(dtype=np.float32, clip=(0, "x")), TypeError, r"clip\[1\] must be a real number"),
    (lambda: OnlinePipeline(dtype=np.float32, threshold=[1]), TypeError, "threshold must be a real number"),
    # A dict would give its keys and a set has no order: never read as (low, high).
    (lambda: OnlinePipeline(dtype=np.float32, clip={0: 10, 1: 20}), TypeError, "clip must be 2 real numbers in order"),
    (lambda: kxlayers.demosaic(np.ones((4, 4), np.uint16), offsets={0, 1, 2}), TypeError, "offsets must be 3 integers"),
    (lambda: OnlinePipeline(dtype=np.float32, flat_scale=["mean"]), ValueError, "flat_scale must be one of"),
    (lambda: OnlinePipeline(dtype=np.float32, flat_scale="median"), ValueError, "flat_scale must be one of"),
    # numpy reads None as float64: a setting left out never picks the arithmetic.
    (lambda: OnlinePipeline(dtype=None), TypeError, "dtype=None names no element type"),
    (lambda: OnlinePipeline(dtype=np.float32, dark=np.ones((2, 2), np.int64)), TypeError, "dark has dtype int64"),
    (lambda: OnlinePipeline(dtype=np.float32, flat=[[1, 2]]), TypeError, "flat must be a numpy array, not list"),
    (lambda: OnlinePipeline(dtype=np.float32, dark=np.ones(4, np.int16)), ValueError, r"dark must be a \(rows"),
    (lambda: OnlinePipeline(dtype=np.float32, dark=np.ones((2, 2), np.int16), flat=np.ones((2, 3), np.int16)),
     ValueError, "the reference frames differ in shape"),
    (lambda: kxlayers.add_constant(np.ones(3), "1"), TypeError, "a must be a real number"),
    (lambda: kxlayers.add_constant(np.ones(3), 1, out=memoryview(bytearray(24)).cast("d")), TypeError,
     r"out must be a numpy array, not memoryview \(np.asarray\(out\) makes one"),
    (lambda: kxlayers.clamp(np.ones(3), 0, 10 ** 400), ValueError, "b = .* beyond the range of a double"),
    # A long double past a double's range became an infinity without a word.
    pytest.param(lambda: kxlayers.add_constant(np.ones(3), np.longdouble(np.finfo(np.float64).max) * 4), ValueError,
                 r"a = \S+e\+308 is beyond the range of a double",
                 marks=pytest.mark.skipif(np.finfo(np.longdouble).max <= np.finfo(np.float64).max,
                                          reason="long double is a double here")),
    # numpy's times are integers to Python, and their unit would be dropped.
    (lambda: OnlinePipeline(dtype=np.float32, clip=(0, np.timedelta64(5, "ms"))), TypeError,
     r"clip\[1\] must be a real number, not timedelta64"),
    (lambda: OnlinePipeline(dtype=np.float32, sum_frames=np.timedelta64(2, "s")), TypeError,
     "sum_frames must be an integer"),
    (lambda: MathInstance(tag=2 ** 32), ValueError, "tag must be from 0 to 4294967295"),
    # The handle's low 8 bits name the slot: tag 1 on slot 4 would drive slot 5, another instance.
    (lambda: MathInstance(tag=1), ValueError, "tag 0x1 sets low bits of the handle"),
    # A switch read from a settings file as a string is not taken by its truth.
    (lambda: OnlinePipeline(dtype=np.float32, rotate90="false"), TypeError, "rotate90 must be True or False"),
    (lambda: OnlinePipeline(dtype=np.float32, allow_reshape=2), TypeError, "allow_reshape must be True or False"),
    (lambda: kxlayers.demosaic(np.ones((4, 4), np.uint16), crop_border="no"), TypeError, "crop_border must be True"),
    (lambda: kxlayers.detector.create_ex(2 ** 32 + 1), ValueError, "handle must be from 0 to 4294967295"),
    (lambda: kxlayers.devices.device_name(kxlayers._library.framecalc(), 2 ** 32 + 1), ValueError,
     "number must be from 0 to 4294967295"),
])
def test_parameters_out_of_range_are_refused_naming_them(call, error, words):
    with pytest.raises(error, match=words):
        call()


def test_whole_numbers_are_taken_where_an_integer_is_meant():
    mosaic = np.full((4, 4), 100, np.uint16)
    assert np.array_equal(kxlayers.demosaic(mosaic, 1, offsets=(10.0, 0, 0), shift=np.int64(1)),
                          kxlayers.demosaic(mosaic, Bayer.RGGB, offsets=(10, 0, 0), shift=1))


def test_the_pipeline_owns_its_references():
    dark = np.full((3, 4), 7.9)                         # converted by the layer's rule: 7
    flat = np.arange(1, 13, dtype=np.uint16).reshape(3, 4)
    log_factor = np.full((3, 4), 0.5)
    frame = np.full((3, 4), 100, np.uint16)
    with OnlinePipeline(dtype=np.float32, dark=dark, flat=flat, flat_scale="max") as pipe, \
            OnlinePipeline(dtype=np.float32, dark=dark, log_factor=log_factor) as logs:
        before, logs_before = pipe.process(frame.copy()).copy(), logs.process(frame.copy()).copy()
        dark[:], flat[:], log_factor[:] = 0, 1, 9
        assert same_bits(pipe.process(frame.copy()), before) and same_bits(logs.process(frame.copy()), logs_before)
        settings = pipe.settings
    assert settings.dark.dtype == np.int32 and settings.dark[0, 0] == 7 and not settings.dark.flags.writeable
    assert settings.flat[0, 0] == 1 and not settings.flat.flags.writeable and settings.flat_scale == "maximum"
    assert logs.settings.log_factor.dtype == np.float32


@pytest.mark.parametrize("dtype", DTYPES, ids=str)
def test_a_frame_applies_to_every_frame_of_a_stack(dtype):
    stack = edge_values(np.int32, 5 * 3 * 4).reshape(5, 3, 4).astype(dtype)
    frame = edge_values(np.uint16, 12).reshape(3, 4)
    whole = kxlayers.subtract(stack, frame, dtype=np.float64)
    assert all(same_bits(whole[k], kxlayers.subtract(stack[k], frame, dtype=np.float64)) for k in range(5))
    assert same_bits(kxlayers.multiply(frame, stack, dtype=dtype)[2], kxlayers.multiply(frame, stack[2], dtype=dtype))
    # Leading axes of length 1 pair as numpy broadcasting pairs them (a dark kept with keepdims=True).
    for kept in (frame[None], frame[None, :1], frame.reshape(-1)[None, :1]):
        assert same_bits(kxlayers.subtract(stack, kept, dtype=np.float64)[3],
                         kxlayers.subtract(stack[3], np.broadcast_to(kept[0], (3, 4)).copy(), dtype=np.float64))


def test_numbers_stand_for_constants_and_unknown_dtypes_say_what_to_pass():
    frame = np.array([[1000, 1200]], np.uint16)
    assert same_bits(kxlayers.subtract(frame, 100, dtype=np.int32),
                     kxlayers.subtract_constant(frame, 100, dtype=np.int32))
    assert same_bits(kxlayers.add(2.5, frame, dtype=np.float32), kxlayers.add_constant(frame, 2.5, dtype=np.float32))
    with pytest.raises(TypeError, match="subtract takes a number only as b"):
        kxlayers.subtract(100, frame, dtype=np.int32)
    with pytest.raises(TypeError, match=r"a has dtype int64.*int32"):
        kxlayers.add(np.arange(3), np.ones(3), dtype=np.float64)
    with pytest.raises(TypeError, match=r"dtype=int means int64.*int32"):
        kxlayers.add(np.ones(3), np.ones(3), dtype=int)
    # numpy's "u8" is uint64: never narrowed quietly to kxhost's 8-bit type.
    with pytest.raises(TypeError, match=r"dtype='u8' is ambiguous: numpy reads it as uint64"):
        kxlayers.add(np.ones(3), np.ones(3), dtype="u8")
    assert kxlayers.add(np.ones(3), np.ones(3), dtype="u16").dtype == np.uint16
    with pytest.raises(TypeError, match="image must be a numpy array, not int"):
        kxlayers.sqrt(4)


def test_instances_held_by_reference_cycles_are_collected_when_the_slots_run_out():
    gc.disable()
    try:
        for _ in range(300):
            cycle = [MathInstance()]
            cycle.append(cycle)
            del cycle
        with MathInstance() as math:
            assert math.handle is not None
    finally:
        gc.enable()
        gc.collect()


def test_the_low_level_refuses_a_read_only_online_input_the_pre_steps_would_write():
    frame = np.frombuffer(bytes(12), np.uint16).reshape(2, 3)        # an immutable bytes object's memory
    with MathInstance() as math:
        math.set_process(Process.ONLINE)
        math.set_data(Data.ONLINE_INPUT, frame)
        math.process(np.empty((2, 3), np.uint16))                     # only read
        math.set_process(kxlayers.Step.FLIP_VERTICAL)
        with pytest.raises(ValueError, match="array is read-only"):
            math.process(np.empty((2, 3), np.uint16))


def _overlap_cases():
    # Each case: (the arrays, the call writing into a view overlapping an
    # input, what numpy gives for the same expression on copies).
    def shifted_two(a):
        kxlayers.add(a[1:], a[:-1], dtype=a.dtype, out=a[1:])

    def shifted_single(a):
        kxlayers.multiply_constant(a[:-1], 2, out=a[1:])

    def wider_view(a):                                   # 5 float64 over the first 10 float32
        kxlayers.add_constant(a[:5], 1, out=a[:10].view(np.float64))

    def frame_of_out(a):                                 # large enough a frame not to be tiled (copied)
        stack = a.reshape(4, -1)
        kxlayers.subtract(stack, stack[0], out=stack)

    def in_place(a):
        kxlayers.add(a, a, out=a)

    def expected_shifted_two(a):
        a[1:] = a[1:] + a[:-1]

    def expected_shifted_single(a):
        a[1:] = a[:-1] * 2

    def expected_wider(a):
        a[:10].view(np.float64)[:] = a[:5].astype(np.float64) + 1

    def expected_frame(a):
        stack = a.reshape(4, -1)
        stack -= stack[0].copy()

    def expected_in_place(a):
        a += a
    return [(np.float64, 20, shifted_two, expected_shifted_two),
            (np.float64, 20, shifted_single, expected_shifted_single), (np.float32, 20, wider_view, expected_wider),
            (np.int32, 4 << 20, frame_of_out, expected_frame),
            (np.float64, 20, in_place, expected_in_place)]


@pytest.mark.parametrize("dtype, size, call, numpy_call", _overlap_cases(),
                         ids=["shifted_two", "shifted_single", "wider_view", "frame_of_out", "in_place"])
def test_an_out_overlapping_an_input_gives_what_separate_arrays_give(dtype, size, call, numpy_call):
    values = np.random.default_rng(5).integers(0, 100, size).astype(dtype)
    ours, theirs = values.copy(), values.copy()
    call(ours)
    numpy_call(theirs)
    assert same_bits(ours, theirs)


_SWAPPED = np.arange(16, dtype=">u2").reshape(4, 4)        # big-endian: never to be read as little-endian
_MASKED = np.ma.masked_array(np.arange(16, dtype=np.uint16).reshape(4, 4), mask=np.eye(4, dtype=bool))


@pytest.mark.parametrize("call, words", [
    (lambda: kxlayers.add_constant(_SWAPPED, 1), r"image has dtype >u2"),
    (lambda: kxlayers.add_constant(np.ones((4, 4), np.uint16), 1, out=np.empty((4, 4), ">u2")), "out has dtype >u2"),
    (lambda: kxlayers.subtract(np.ones((4, 4)), _SWAPPED.astype(">f8"), dtype=np.float64), "b has dtype >f8"),
    (lambda: OnlinePipeline(dtype=np.float32).process(_SWAPPED), "not >u2"),
    (lambda: OnlinePipeline(dtype=np.float32, dark=_SWAPPED), r"dark has dtype >u2, uint16 in the other byte order"
                                                              r".*dark.astype\(np.uint16\)"),
    (lambda: kxlayers.demosaic(_SWAPPED), "not >u2"),
    (lambda: kxlayers.demosaic_strided(_SWAPPED), ">u2"),
    # A mask the layer cannot apply is never dropped quietly.
    (lambda: kxlayers.add_constant(_MASKED, 1), "image is a masked array"),
    (lambda: kxlayers.add(np.ones((4, 4), np.uint16), _MASKED, dtype=np.uint16), "b is a masked array"),
    (lambda: OnlinePipeline(dtype=np.uint16).process(_MASKED.copy()), "frame is a masked array"),
    (lambda: OnlinePipeline(dtype=np.uint16, dark=_MASKED), "dark is a masked array"),
    (lambda: kxlayers.demosaic(_MASKED), "mosaic is a masked array"),
])
def test_arrays_whose_bytes_do_not_mean_their_values_are_refused(call, words):
    with pytest.raises(TypeError, match=words):
        call()


def test_a_pipeline_pickles_as_its_settings_and_an_instance_not_at_all():
    import copy
    import pickle
    dark = np.arange(12, dtype=np.uint16).reshape(4, 3)         # the turned frame's shape
    frame = np.full((3, 4), 500, np.uint16)
    with OnlinePipeline(dtype=np.float32, dark=dark, flat=dark + 1, sum_frames=2, rotate90=True) as pipe:
        pipe.process(frame.copy())                               # mid-run: the copies start runs of their own
        for twin in (pickle.loads(pickle.dumps(pipe)), copy.copy(pipe)):
            with twin:
                assert same_bits(twin.run(np.stack([frame] * 2)), pipe.run(np.stack([frame] * 2)))
    # A copy of an instance would delete, when closed, a slot another instance
    # may hold by then; a copy of a detector would close the original's handle.
    with MathInstance() as math, kxlayers.Detector(1) as detector:
        for holder in (math, detector):
            for duplicate in (copy.copy, pickle.dumps):
                with pytest.raises(TypeError, match="cannot be copied or pickled"):
                    duplicate(holder)


def test_a_pipeline_or_demosaic_output_is_the_input_itself_or_apart_from_it():
    dark = np.full((4, 4), 3, np.uint16)
    frames = np.random.default_rng(7).integers(100, 1000, (4, 4, 4)).astype(np.uint16)
    with OnlinePipeline(dtype=np.uint16, dark=dark, flip_horizontal=True) as pipe:
        expected = pipe.run(frames.copy())
        frame = frames[0].copy()
        assert same_bits(pipe.process(frame, out=frame), expected[0])          # in place
        in_place = frames.copy()
        assert same_bits(pipe.run(in_place, out=in_place), expected)
        buffer = np.zeros(20, np.uint16)
        buffer[:16] = frames[0].ravel()
        with pytest.raises(ValueError, match="out overlaps frame"):
            pipe.process(buffer[:16].reshape(4, 4), out=buffer[4:].reshape(4, 4))
    with OnlinePipeline(dtype=np.uint16, sum_frames=2) as pipe:
        sums = pipe.run(frames.copy())
        same_start = frames.copy()
        assert same_bits(pipe.run(same_start, out=same_start[:2]), sums)     # each sum where its frames were read
        with pytest.raises(ValueError, match="out overlaps stack"):
            pipe.run(same_start, out=same_start[2:])
        # The same bytes, laid out otherwise: pairs of 2-byte frames summed into 4-byte results.
        shared = np.zeros(4 * 4 * 4, np.uint16)
        with OnlinePipeline(dtype=np.uint32, sum_frames=2) as wider, \
                pytest.raises(ValueError, match="out overlaps stack without each result lying on its own frame"):
            wider.run(shared.reshape(4, 4, 4), out=shared.view(np.uint32).reshape(2, 4, 4))
    shared = np.zeros(4 * 4 * 3, np.uint8)
    with pytest.raises(ValueError, match="out overlaps the mosaic"):
        kxlayers.demosaic(shared[:16].reshape(4, 4), out=shared.reshape(4, 4, 3))


# A KeyboardInterrupt (Ctrl-C) that comes while the layer works is raised as
# soon as the entry point returns, after the layer has done what was asked.
# Each case: calls before, the call that is interrupted (interrupt(name)
# arms it for the next call of that entry point), and calls after it,
# which must give what they give without the interrupt.
def _interrupted_sum(interrupt):
    frame = np.ones((4, 4), np.uint16)
    with OnlinePipeline(dtype=np.uint32, sum_frames=2) as pipe:
        first_sum = pipe.process(frame)
        interrupt("MathProcessData")
        with pytest.raises(KeyboardInterrupt):
            pipe.process(frame)                          # completes the run in the layer
        after = [pipe.process(frame).tolist() for _ in range(3)]
        return (first_sum.tolist(), after), (np.full((4, 4), 2).tolist(), [[[1] * 4] * 4, [[2] * 4] * 4,
                                                                            [[1] * 4] * 4])


def _interrupted_process_choice(interrupt):
    a, b = np.arange(6.0), np.full(6, 2.0)
    kxlayers.add(a, b, dtype=np.float64)
    interrupt("MathSetProcess")
    with pytest.raises(KeyboardInterrupt):
        kxlayers.subtract(a, b, dtype=np.float64)
    return kxlayers.add(a, b, dtype=np.float64).tolist(), (a + b).tolist()


def _interrupted_constant(interrupt):
    a = np.arange(6.0)
    kxlayers.add_constant(a, 1)
    interrupt("MathSetConstant")
    with pytest.raises(KeyboardInterrupt):
        kxlayers.add_constant(a, 2)
    return kxlayers.add_constant(a, 1).tolist(), (a + 1).tolist()


def _interrupted_frame_type(interrupt):
    wide = np.full((2, 3), 300, np.uint16)
    with OnlinePipeline(dtype=np.float32) as pipe:
        pipe.process(wide)
        interrupt("MathSetData")
        with pytest.raises(KeyboardInterrupt):
            pipe.process(np.ones((2, 3), np.uint8))     # registers the uint8 input, then is interrupted
        return pipe.process(wide).tolist(), np.full((2, 3), 300.0).tolist()


def _interrupted_bayer_choice(interrupt):
    with MathInstance() as math:
        math.set_data(Data.OPERAND0, np.ones((8, 8), np.uint16))
        interrupt("MathSetProcess")
        with pytest.raises(KeyboardInterrupt):
            math.set_process(Process.BAYER_INTERPOLATE)
        with pytest.raises(ValueError, match="writes 64 pixels") as refused:
            math.process(np.zeros((4, 4, 3), np.uint8), kxlayers.RGB24)     # 16 pixels: 48 bytes past its end
        return refused.type, ValueError


def _interrupted_operand(interrupt):
    with MathInstance() as math:
        math.set_process(Process.ADD_CONSTANT)
        math.set_constant(Constant.A, 1.0)
        math.set_data(Data.OPERAND0, np.zeros(1 << 16))
        interrupt("MathSetData")
        with pytest.raises(KeyboardInterrupt):
            math.set_data(Data.OPERAND0, np.full(1 << 16, 5.0))    # no name of it outlives the call
        gc.collect()
        out = np.empty(1 << 16)
        math.process(out)
        return out[[0, -1]].tolist(), [6.0, 6.0]


@pytest.mark.parametrize("case", [
    _interrupted_sum, _interrupted_process_choice, _interrupted_constant, _interrupted_frame_type,
    _interrupted_bayer_choice, _interrupted_operand,
], ids=["running_sum", "process_choice", "constant", "frame_type", "bayer_choice", "operand"])
def test_an_interrupt_as_an_entry_point_returns_leaves_nothing_stale(case, monkeypatch):
    layer = kxlayers._library.framecalc()

    def interrupt(name):
        real = getattr(layer, name)

        def interrupted(*args):
            monkeypatch.setattr(layer, name, real)
            result = real(*args)
            raise KeyboardInterrupt(result)
        monkeypatch.setattr(layer, name, interrupted)

    got, expected = case(interrupt)
    assert got == expected
