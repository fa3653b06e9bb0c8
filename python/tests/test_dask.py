"""The Dask helpers: chunks aligned to summing runs, tasks in worker
processes, the same bits as one in-process pipeline and as the C calls."""

import numpy as np
import pytest

da = pytest.importorskip("dask.array")

import kxlayers
from kxlayers import OnlinePipeline
from kxlayers.dask import correct, demosaic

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


def test_demosaic_of_a_stack_is_the_frame_by_frame_result():
    mosaic = rng.integers(0, 65535, (5, 6, 8), dtype=np.uint16)
    pixels = demosaic(da.from_array(mosaic, chunks=(2, 6, 8)), kxlayers.Bayer.GBRG, shift=8).compute()
    assert np.array_equal(pixels, np.stack([kxlayers.demosaic(f, kxlayers.Bayer.GBRG, shift=8) for f in mosaic]))


@pytest.mark.cluster
@pytest.mark.filterwarnings("ignore::DeprecationWarning")
def test_on_a_local_cluster_of_two_worker_processes(c):
    distributed = pytest.importorskip("distributed")
    with distributed.LocalCluster(n_workers=2, processes=True, threads_per_worker=1, dashboard_address=None,
                                  worker_dashboard_address=None) as cluster, \
            distributed.Client(cluster, timeout="60s") as client:
        lazy = correct(da.from_array(STACK, chunks=(6, ROWS, COLUMNS)), OnlinePipeline(**SETTINGS))
        on_cluster = client.compute(lazy).result(timeout=120)
        workers = client.run(lambda: __import__("os").getpid())
    assert len(workers) == 2
    assert np.array_equal(on_cluster, in_process())
    # And the C entry points called frame by frame, as a host does.
    frames = c.online_frames(list(STACK.copy()), (COLUMNS, ROWS), np.float32, [9001, 9002, 9003, 9004, 9005],
                             [(9000, DARK), (9006, FLAT)], [(9002, 3)])
    sums = [out for _, out in frames][2::3] + [frames[-1][1]]
    assert np.array_equal(on_cluster, np.stack(sums))


def test_the_settings_are_one_graph_key_however_many_tasks():
    lazy = correct(da.from_array(STACK, chunks=(3, ROWS, COLUMNS)), OnlinePipeline(**SETTINGS))
    graph = dict(lazy.__dask_graph__())
    holding = [key for key, value in graph.items() if isinstance(value, kxlayers.PipelineSettings)]
    assert len(holding) == 1 and lazy.numblocks[0] == 8
