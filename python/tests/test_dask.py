"""The Dask helpers: chunks aligned to summing runs, tasks in worker
processes, the same bits as one in-process pipeline and as the C calls."""

import threading
import warnings

import numpy as np
import pytest

da = pytest.importorskip("dask.array")

import kxlayers
from kxlayers import OnlinePipeline
from kxlayers.dask import auto_shift, correct, demosaic

ROWS, COLUMNS = 24, 20
rng = np.random.default_rng(7)
DARK = rng.integers(0, 300, (COLUMNS, ROWS)).astype(np.uint16)
FLAT = rng.integers(1000, 3000, (COLUMNS, ROWS)).astype(np.uint16)
STACK = rng.integers(0, 4096, (23, ROWS, COLUMNS), dtype=np.uint16)
SETTINGS = dict(dtype=np.float32, dark=DARK, flat=FLAT, flat_scale="maximum", rotate90=True, flip_vertical=True,
                sum_frames=3)


def in_process():
    with OnlinePipeline(**SETTINGS) as pipe:
        return pipe.run(STACK.copy())


def test_chunks_are_aligned_to_runs_and_the_caller_stack_is_left_alone():
    stack = STACK.copy()
    lazy = correct(da.from_array(stack, chunks=(4, 12, 20)), OnlinePipeline(**SETTINGS))
    assert lazy.chunks[0] == (2, 2, 2, 2)                    # 6 frames (two runs) per task; 23 = 3 x 6 + 5
    assert np.array_equal(lazy.compute(scheduler="threads"), in_process())
    assert np.array_equal(stack, STACK)
    # More frames a task than the stack has (or than 64 bits hold): one task of them all.
    for frames_per_task in (24, 10 ** 30):
        whole = correct(da.from_array(stack, chunks=(4, 12, 20)), OnlinePipeline(**SETTINGS),
                        frames_per_task=frames_per_task)
        assert whole.chunks[0] == (8,) and np.array_equal(whole.compute(scheduler="threads"), in_process())


# Every documented stack layout, chunked across frames, rows, columns and
# samples: the lazy result is the pipeline's run of the whole stack.
LAYOUTS = {
    "u8 frames": (rng.integers(0, 256, (9, 6, 10), dtype=np.uint8), (2, 3, 5),
                  dict(dtype=np.int16, dark=np.full((6, 10), 40, np.uint8), sum_frames=2)),
    "C24 pixels": (rng.integers(0, 256, (11, 6, 10, 3), dtype=np.uint8), (4, 6, 5, 1),
                   dict(dtype=np.uint16, dark=DARK[:10, :6].T.copy(), flip_horizontal=True, sum_frames=3)),
    "C24 turned": (rng.integers(0, 256, (5, 6, 10, 3), dtype=np.uint8), (2, 3, 10, 3),
                   dict(dtype=np.float32, rotate90=True)),
    "RGB24 copy": (rng.integers(0, 256, (7, 6, 10, 3), dtype=np.uint8), (3, 2, 10, 2), dict(dtype=kxlayers.RGB24)),
    "i32 clipped": (rng.integers(-5000, 5000, (8, 6, 10), dtype=np.int32), (8, 6, 10),
                    dict(dtype=np.float64, clip=(-100.0, 3000.0))),
    "big-endian u16": (STACK[:7].astype(">u2"), (3, ROWS, COLUMNS), dict(SETTINGS, sum_frames=2)),
    "one log factor": (STACK[:4], (2, ROWS, COLUMNS), dict(dtype=np.float32, log_factor=2.5)),
    "no frames": (np.zeros((0, 6, 10), np.uint16), (0, 6, 10), dict(dtype=np.uint32, sum_frames=4)),
    # Blocks that are views the layer cannot read by pointer (numpy 2 refuses copy=False for them).
    "transposed frames": (STACK[:6].transpose(0, 2, 1), (3, COLUMNS, ROWS), dict(dtype=np.float32, dark=DARK)),
}


@pytest.mark.parametrize("name", list(LAYOUTS))
def test_every_stack_layout_gives_the_pipeline_run(name):
    stack, chunks, settings = LAYOUTS[name]
    lazy = correct(da.from_array(stack, chunks=chunks), OnlinePipeline(**settings))
    with OnlinePipeline(**settings) as pipe:
        expected = pipe.run(np.array(stack, stack.dtype.newbyteorder("="), order="C"))
    result = lazy.compute(scheduler="threads")
    assert lazy.shape == expected.shape and lazy.dtype == expected.dtype
    assert result.dtype == expected.dtype and np.array_equal(result, expected)


def test_the_graph_keeps_the_references_it_was_built_with():
    dark, flat = DARK.copy(), FLAT.copy()
    pipe = OnlinePipeline(**dict(SETTINGS, dark=dark, flat=flat))
    lazy = correct(da.from_array(STACK, chunks=(6, ROWS, COLUMNS)), pipe)
    dark[:] = 0
    flat[:] = 1
    assert np.array_equal(lazy.compute(scheduler="threads"), in_process())


def test_a_pipeline_whose_caller_changed_its_references_still_gives_its_own_run():
    dark = DARK.copy()
    pipe = OnlinePipeline(**dict(SETTINGS, dark=dark))
    dark[:] = 0
    lazy = correct(da.from_array(STACK, chunks=(6, ROWS, COLUMNS)), pipe)
    assert np.array_equal(lazy.compute(scheduler="threads"), pipe.run(STACK.copy()))
    pipe.close()


def unknown_frame_count():
    stack = da.from_array(STACK, chunks=(6, ROWS, COLUMNS))
    return stack[stack[:, 0, 0] >= 0]


# Refused when the graph is built, not by a worker at compute time.
REFUSALS = [
    ("a numpy stack", lambda: STACK, {}, TypeError, "dask array"),
    ("one frame", lambda: da.from_array(STACK[0]), {}, ValueError, r"\(frames, rows, columns\)"),
    ("float64 frames", lambda: da.from_array(STACK.astype(np.float64)), {}, TypeError, "dtype"),
    ("four samples a pixel", lambda: da.zeros((2, ROWS, COLUMNS, 4), np.uint8), {}, ValueError, "shape"),
    ("unknown frame count", unknown_frame_count, {}, ValueError, "compute_chunk_sizes"),
    ("no frames a task", lambda: da.from_array(STACK), {"frames_per_task": 0}, ValueError, "frames_per_task"),
    ("a fractional task", lambda: da.from_array(STACK), {"frames_per_task": 2.5}, ValueError, "frames_per_task"),
    ("a masked stack", lambda: da.ma.masked_equal(da.from_array(STACK), 0), {}, TypeError, "masked dask array"),
    ("frames beyond the count", lambda: da.zeros((2, 2 ** 20, 2 ** 20), dtype=np.uint16, chunks=(1, -1, -1)), {},
     ValueError, r"stack holds 1099511627776 elements.*2\^31 - 1"),
]


@pytest.mark.parametrize("name, stack, options, error, message", REFUSALS, ids=[r[0] for r in REFUSALS])
def test_refusals_come_when_the_graph_is_built(name, stack, options, error, message):
    with OnlinePipeline(**SETTINGS) as pipe, pytest.raises(error, match=message):
        correct(stack(), pipe, **options)


def test_settings_made_by_hand_are_checked_as_a_pipeline_checks_them():
    masked_dark = np.ma.masked_array(DARK.T.copy(), mask=DARK.T % 2 == 0)     # never unmasked by the copy
    with pytest.raises(TypeError, match="dark is a masked array"):
        correct(da.from_array(STACK), kxlayers.PipelineSettings(dtype=np.float32, dark=masked_dark))


def _declared_uint16(block, shape=None):
    # What a reader behind from_delayed returns, whatever the dask array declares.
    dask = pytest.importorskip("dask")
    return da.from_delayed(dask.delayed(lambda: block)(), shape or block.shape, np.uint16,
                           meta=np.empty((0, 0, 0), np.uint16))


def test_blocks_unlike_their_dask_array_are_read_by_their_values_or_refused():
    frames = STACK[:4]
    swapped = _declared_uint16(frames.astype(">u2"))          # a big-endian file read by tifffile
    with OnlinePipeline(dtype=np.float32, dark=DARK.T.copy()) as pipe:
        assert np.array_equal(correct(swapped, pipe).compute(scheduler="synchronous"), pipe.run(frames.copy()))
    assert np.array_equal(demosaic(swapped, shift=4).compute(scheduler="synchronous"),
                          np.stack([kxlayers.demosaic(f, shift=4) for f in frames]))
    masked = _declared_uint16(np.ma.masked_array(frames, mask=frames % 2 == 0))
    with OnlinePipeline(dtype=np.float32) as pipe, pytest.raises(TypeError, match="block of the stack is a masked"):
        correct(masked, pipe).compute(scheduler="synchronous")
    # A reader that returns fewer frames than it declared: dask would assemble a shorter result unasked.
    short = _declared_uint16(frames[:3], (4, ROWS, COLUMNS))
    for graph in (correct(short, OnlinePipeline(dtype=np.float32)), demosaic(short, shift=4)):
        with pytest.raises(ValueError, match=r"block of the stack has shape \(3, 24, 20\), though its chunk .* is "
                                             r"\(4, 24, 20\)"):
            graph.compute(scheduler="synchronous")


def test_a_worker_with_another_version_of_the_layer_refuses_the_tasks(monkeypatch):
    stack = da.from_array(STACK[:4], chunks=(2, ROWS, COLUMNS))
    graphs = [correct(stack, OnlinePipeline(dtype=np.float32)), demosaic(stack, shift=4)]
    # As a worker process whose own search found an older build.
    monkeypatch.setattr(kxlayers.dask, "math_version", lambda: (3, 0, 9, 0))
    for graph in graphs:
        with pytest.raises(RuntimeError, match=r"version 3\.0\.9\.0, but the graph was built with .*framecalc"):
            graph.compute(scheduler="synchronous")


@pytest.mark.parametrize("shape", [(ROWS, COLUMNS - 1), (COLUMNS, ROWS)], ids=["smaller", "transposed"])
def test_a_dark_that_does_not_fit_the_frames_is_refused_before_any_task_runs(shape):
    with OnlinePipeline(dtype=np.float32, dark=np.zeros(shape, np.uint16)) as pipe, \
            pytest.raises(ValueError, match="dark"):
        correct(da.from_array(STACK), pipe)


# The stack's shift is kxhost's for the whole series: 12-bit data whose
# largest sample is in one frame only; int16 samples read as unsigned by the
# simple and fixed methods (-1 is 65535 there, so their shift is 8).
TWELVE_BITS = rng.integers(0, 256, (6, 8, 10), dtype=np.uint16)
TWELVE_BITS[-1, 3, 5] = 4095
SIGNED = rng.integers(0, 256, (5, 8, 10), dtype=np.uint16).astype(np.int16)
SIGNED[2, 1, 1] = -1
MOSAICS = [
    ("interpolate", TWELVE_BITS, dict(pattern=kxlayers.Bayer.GBRG, gains=(1.5, 1.0, 0.5), offsets=(3, 0, 9)), 4),
    ("crop border", TWELVE_BITS, dict(crop_border=True), 4),
    ("given shift", TWELVE_BITS, dict(shift=2), 2),
    ("simple", SIGNED, dict(method="simple"), 8),
    ("fixed", SIGNED.view(np.uint16), dict(method="fixed", crop_border=True), 8),
    ("signed interpolate", SIGNED, dict(pattern=kxlayers.Bayer.BGGR), 0),
    # A slice or a concatenation leaves chunks of no frames, which dask's own reductions fail on.
    ("an empty chunk", TWELVE_BITS, dict(chunks=((3, 0, 3), (4, 0, 4), (10,))), 4),
    # Chunk borders at odd rows and columns, one-sample chunks: each frame is demosaiced whole, in its own phase.
    ("odd chunk borders", TWELVE_BITS, dict(pattern=kxlayers.Bayer.GRBG, chunks=((1, 5), (3, 1, 4), (1, 2, 7))), 4),
]


@pytest.mark.parametrize("name, mosaic, options, shift", MOSAICS, ids=[m[0] for m in MOSAICS])
def test_demosaic_of_a_stack_is_the_frame_by_frame_result_with_the_series_shift(name, mosaic, options, shift):
    options = dict(options)
    stack = da.from_array(mosaic, chunks=options.pop("chunks", (2, 4, 10)))
    pattern, given = options.pop("pattern", None), options.pop("shift", "auto")
    pixels = demosaic(stack, pattern, shift=given, **options)
    expected = np.stack([kxlayers.demosaic(f, pattern, shift=shift, **options) for f in mosaic])
    assert pixels.shape == expected.shape and np.array_equal(pixels.compute(), expected)


@pytest.mark.parametrize("stack, options, error", [
    (da.zeros((2, 4, 4, 3), np.uint8), {}, ValueError),
    (da.zeros((2, 4, 4), np.float32), {"shift": 0}, TypeError),
    (da.zeros((2, 4, 4), np.uint16), {"shift": "maximum"}, (TypeError, ValueError)),
    (da.zeros((2, 4, 4), np.uint16), {"method": "simple", "gains": (2, 1, 1)}, ValueError),
    (da.zeros((2, 4, 4), np.uint16), {"return_shift": True}, TypeError),
    (da.zeros((2, 4, 4), np.uint16), {"out": np.zeros((2, 4, 4, 3), np.uint8)}, TypeError),
], ids=["pixels", "float32", "shift", "simple with gains", "return_shift", "out"])
def test_demosaic_refusals_come_when_the_graph_is_built(stack, options, error):
    with pytest.raises(error):
        demosaic(stack, **options)


@pytest.mark.cluster
@pytest.mark.filterwarnings("ignore::DeprecationWarning")
def test_on_a_local_cluster_of_two_worker_processes(c, tmp_path):
    distributed = pytest.importorskip("distributed")
    zarr = pytest.importorskip("zarr")
    zarr.save_array(str(tmp_path / "frames.zarr"), STACK, chunks=(4, ROWS, COLUMNS))
    with distributed.LocalCluster(n_workers=2, processes=True, threads_per_worker=1, dashboard_address=None,
                                  worker_dashboard_address=None) as cluster, \
            distributed.Client(cluster, timeout="60s") as client:
        lazy = correct(da.from_array(STACK, chunks=(6, ROWS, COLUMNS)), OnlinePipeline(**SETTINGS))
        on_cluster = client.compute(lazy).result(timeout=120)
        workers = client.run(lambda: __import__("os").getpid())
        # The README's way for a cluster: Zarr in, Zarr out, read and written by the workers.
        archive = correct(da.from_zarr(str(tmp_path / "frames.zarr")), OnlinePipeline(**SETTINGS))
        archive.to_zarr(str(tmp_path / "corrected.zarr"))
    assert len(workers) == 2
    assert np.array_equal(on_cluster, in_process())
    assert np.array_equal(zarr.open(str(tmp_path / "corrected.zarr"), mode="r")[...], in_process())
    # And the C entry points called frame by frame, as a host does.
    frames = c.online_frames(list(STACK.copy()), (COLUMNS, ROWS), np.float32, [9001, 9002, 9003, 9004, 9005],
                             [(9000, DARK), (9006, FLAT)], [(9002, 3)])
    sums = [out for _, out in frames][2::3] + [frames[-1][1]]
    assert np.array_equal(on_cluster, np.stack(sums))


def test_a_graph_of_large_frames_allocates_none_of_their_size():
    import tracemalloc
    stack = da.zeros((4, 2 ** 15, 2 ** 15), dtype=np.uint16, chunks=(1, -1, -1))      # 2 GiB a frame
    tracemalloc.start()
    try:
        corrected = correct(stack, OnlinePipeline(dtype=np.float32, rotate90=True))
        pixels = demosaic(stack, shift=0, crop_border=True)
        halves = demosaic(stack, shift=0, method="simple")
        peak = tracemalloc.get_traced_memory()[1]
    finally:
        tracemalloc.stop()
    assert peak < 64 << 20
    assert corrected.shape == (4, 2 ** 15, 2 ** 15) and corrected.dtype == np.float32
    assert pixels.shape == (4, 2 ** 15 - 2, 2 ** 15 - 2, 3) and halves.shape == (4, 2 ** 14, 2 ** 14, 3)


def test_the_settings_are_one_graph_key_however_many_tasks():
    lazy = correct(da.from_array(STACK, chunks=(3, ROWS, COLUMNS)), OnlinePipeline(**SETTINGS))
    graph = dict(lazy.__dask_graph__())
    holding = [key for key, value in graph.items() if isinstance(value, kxlayers.PipelineSettings)]
    assert len(holding) == 1 and lazy.numblocks[0] == 8


def test_building_a_graph_leaves_the_warnings_of_other_threads_alone(monkeypatch):
    # The check of a frame ran with DomainWarning ignored process-wide: another
    # thread's warning meanwhile was lost.
    shown = []
    monkeypatch.setattr(warnings, "showwarning", lambda message, *args, **kwargs: shown.append(message))
    run = OnlinePipeline.run

    def run_while_another_thread_warns(self, stack, out=None):
        other = threading.Thread(target=lambda: kxlayers.log10(np.zeros(4, np.float32)))
        other.start()
        other.join()
        return run(self, stack, out)

    monkeypatch.setattr(OnlinePipeline, "run", run_while_another_thread_warns)
    with warnings.catch_warnings():
        warnings.simplefilter("always", kxlayers.DomainWarning)
        correct(da.from_array(STACK[:2]), OnlinePipeline(dtype=np.float32))
    assert [type(message) for message in shown] == [kxlayers.DomainWarning]
