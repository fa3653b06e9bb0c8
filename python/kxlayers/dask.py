"""Online correction and demosaicing of ``dask.array`` stacks of frames.

The stack is split along the frame axis only, in chunks that hold whole
summing runs, and each chunk becomes one task that builds its own math
instance (a pipeline from its settings), runs its frames and deletes the
instance: a task can run in any worker process, and the result is the same
bit for bit as running the whole stack through one pipeline.

The workers load the layers as any process does: set ``KXLAYERS_LIBRARY_DIR``
in the workers' environment, or install the package with the layers on
each worker machine.

Examples
--------
>>> import numpy as np, dask.array as da
>>> from kxlayers import OnlinePipeline
>>> from kxlayers.dask import correct
>>> frames = da.from_array(np.ones((12, 4, 4), np.uint16), chunks=(4, 4, 4))
>>> pipeline = OnlinePipeline(dtype=np.uint32, sum_frames=3)
>>> sums = correct(frames, pipeline)
>>> sums.chunks[0], int(sums.compute(scheduler="synchronous")[0, 0, 0])
((2, 2), 3)
>>> pipeline.close()
"""

import dataclasses
import math

import dask
import dask.array as da
import numpy as np

from . import bayer
from .online import OnlinePipeline, PipelineSettings
from .records import is_pixel_type


def _frames_per_task(chunk_frames, per_run, frames_per_task):
    wanted = frames_per_task if frames_per_task is not None else max(chunk_frames)
    # Whole runs only: a run split between tasks would restart its sum.
    return max(per_run, math.ceil(wanted / per_run) * per_run)


def _aligned_references(settings):
    # Arrays that arrive from the scheduler may sit at any byte offset of a
    # message buffer; the layer reads elements of their own alignment, and
    # copies the references at once anyway.
    arrays = {name: getattr(settings, name) for name in ("dark", "flat", "log_factor")}
    changed = {name: np.require(array, requirements=("C", "A")) for name, array in arrays.items()
               if array is not None and not (array.flags.c_contiguous and array.flags.aligned)}
    return dataclasses.replace(settings, **changed) if changed else settings


def _correct_block(block, settings):
    # The pre-steps rearrange their input in place, and a block may be a view
    # of the caller's array or be shared with other tasks: work on a copy then.
    block = np.require(np.array(block, order="C", copy=settings.has_pre_steps), requirements=("C", "A"))
    settings = _aligned_references(settings)
    with OnlinePipeline.from_settings(settings) as pipeline:
        return pipeline.run(block)


def correct(stack, pipeline, *, frames_per_task=None):
    """Run an online pipeline over a ``(frames, rows, columns)`` dask array.

    Parameters
    ----------
    stack : dask.array.Array
        ``(frames, rows, columns)``, or ``(frames, rows, columns, 3)``
        pixels, of a dtype the pipeline takes.
    pipeline : OnlinePipeline or PipelineSettings
        What to apply; only its settings travel to the workers.
    frames_per_task : int, optional
        Frames per task, rounded up to whole summing runs; by default the
        stack's largest frame chunk, rounded up likewise.

    Returns
    -------
    dask.array.Array
        The corrected frames, or one sum per run (``ceil(frames / N)`` with
        ``sum_frames`` N), chunked along the first axis.

    Notes
    -----
    With pre-steps (flips, quarter turn) each task corrects a copy of its
    block, so the stack's own chunks are never rearranged; a block or a
    reference frame that reaches a worker misaligned is copied too.
    Otherwise blocks are read in place.
    """
    settings = pipeline.settings if isinstance(pipeline, OnlinePipeline) else pipeline
    if not isinstance(settings, PipelineSettings):
        raise TypeError("pipeline must be an OnlinePipeline or PipelineSettings")
    if not isinstance(stack, da.Array) or stack.ndim not in (3, 4):
        raise TypeError("stack must be a dask array of shape (frames, rows, columns)")
    per_run = settings.sum_frames
    task_frames = _frames_per_task(stack.chunks[0], per_run, frames_per_task)
    stack = stack.rechunk((task_frames,) + (-1,) * (stack.ndim - 1))

    with OnlinePipeline.from_settings(settings) as local:
        frame_shape = local.output_shape(stack.shape[1:])
    out_dtype = np.uint8 if is_pixel_type(settings.dtype) else np.dtype(settings.dtype)
    out_chunks = (tuple(math.ceil(c / per_run) for c in stack.chunks[0]),) + tuple((n,) for n in frame_shape)
    # One graph key for the settings: the reference frames travel to each
    # worker once, not inside every task.
    shared_settings = dask.delayed(settings, pure=True)
    return da.map_blocks(_correct_block, stack, shared_settings, dtype=out_dtype, chunks=out_chunks,
                         meta=np.empty((0,) * (1 + len(frame_shape)), out_dtype))


def _demosaic_block(block, pattern, kwargs):
    block = np.require(block, requirements=("C", "A"))
    out = np.empty(block.shape + (3,), np.uint8)
    for index, frame in enumerate(block):
        bayer.demosaic(frame, pattern, out=out[index], **kwargs)
    return out


def demosaic(stack, pattern, *, shift=0, gains=(1.0, 1.0, 1.0), offsets=(0, 0, 0)):
    """:func:`kxlayers.demosaic` of every frame of a ``(frames, rows, columns)`` dask array.

    Returns a ``(frames, rows, columns, 3)`` ``uint8`` dask array of RGB24
    pixels (blue, green, red in memory; :func:`kxlayers.rgb_view` gives
    red, green, blue).
    """
    if not isinstance(stack, da.Array) or stack.ndim != 3:
        raise TypeError("stack must be a dask array of shape (frames, rows, columns)")
    stack = stack.rechunk((stack.chunks[0], -1, -1))
    kwargs = {"shift": shift, "gains": tuple(gains), "offsets": tuple(offsets)}
    return da.map_blocks(_demosaic_block, stack, int(pattern), kwargs, dtype=np.uint8, new_axis=3,
                         chunks=stack.chunks + ((3,),), meta=np.empty((0, 0, 0, 0), np.uint8))
