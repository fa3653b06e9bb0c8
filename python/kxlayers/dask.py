"""Online correction and demosaicing of ``dask.array`` stacks of frames.

The stack is split along the frame axis only, in chunks that hold whole
summing runs, and each chunk becomes one task that builds its own math
instance (a pipeline from its settings), runs its frames and deletes the
instance: a task can run in any worker process, and the result is the same
bit for bit as running the whole stack through one pipeline.

Nothing here holds the whole stack: a dask array over an archive that does
not fit in memory (a BigTIFF through tifffile's zarr store, an HDF5 dataset,
a Zarr array) is read chunk by chunk as the result is stored (``to_zarr``,
``to_hdf5``). Each scheduler thread holds a few times one task's input (the
merged chunks, the corrected frames, their encoded copy for the store), so
the task size (``frames_per_task``, by default the stack's own frame chunk)
and the number of threads set the memory used.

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
import numbers

import dask
import dask.array as da
import numpy as np

from . import _library, _validate, bayer
from .math_instance import math_version
from .online import OnlinePipeline, PipelineSettings

_REFERENCES = ("dark", "flat", "log_factor")


def _snapshot(pipeline):
    # The graph is built now and computed later, maybe much later: it gets
    # its own copy of the reference frames (a PipelineSettings made by hand
    # holds the caller's arrays), so that nothing done to an array in the
    # meantime reaches the tasks.
    settings = pipeline.settings if isinstance(pipeline, OnlinePipeline) else pipeline
    if not isinstance(settings, PipelineSettings):
        raise TypeError(f"pipeline must be an OnlinePipeline or PipelineSettings, not {type(pipeline).__name__}")
    copies = {}
    for name in _REFERENCES:
        array = getattr(settings, name)
        if isinstance(array, np.ndarray):
            # subok: a masked array stays one, to be refused by the pipeline's checks, not unmasked here.
            copies[name] = np.array(array, order="C", copy=True, subok=True)
            copies[name].setflags(write=False)
    return dataclasses.replace(settings, **copies) if copies else settings


def _checked_stack(stack, dims, layouts):
    if not isinstance(stack, da.Array):
        raise TypeError(f"stack must be a dask array, not {type(stack).__name__}")
    if stack.ndim not in dims:
        raise ValueError(f"stack must be a dask array of shape {layouts}, not {stack.shape}")
    if any(math.isnan(size) for size in stack.shape):
        raise ValueError(f"stack has frames of unknown size {stack.shape}: "
                         "call compute_chunk_sizes() on it first")
    # The layer has no mask: a masked stack's tasks would drop it silently.
    if isinstance(getattr(stack, "_meta", None), np.ma.MaskedArray):
        raise TypeError("stack is a masked dask array, and the layer has no mask: pass "
                        "stack.map_blocks(np.ma.filled, value) (or np.ma.getdata) to choose the masked elements' values")
    # Archives written on another machine (a big-endian TIFF, an HDF5 or
    # Zarr array of '>u2') hold the same values in the other byte order:
    # each task reads its block in this machine's order.
    if not stack.dtype.isnative:
        stack = stack.astype(stack.dtype.newbyteorder("="))
    return stack


def _frames_per_task(chunk_frames, per_run, frames_per_task):
    if frames_per_task is None:
        wanted = max(chunk_frames)
    elif isinstance(frames_per_task, numbers.Integral) and not isinstance(frames_per_task, bool) \
            and frames_per_task >= 1:
        wanted = int(frames_per_task)
    else:
        raise ValueError(f"frames_per_task must be a whole number of 1 or more, not {frames_per_task!r}")
    # Whole runs only: a run split between tasks would restart its sum.
    return max(per_run, math.ceil(wanted / per_run) * per_run)


def _aligned_references(settings):
    # Arrays that arrive from the scheduler may sit at any byte offset of a
    # message buffer; the layer reads elements of their own alignment.
    arrays = {name: getattr(settings, name) for name in _REFERENCES}
    changed = {name: np.require(array, requirements=("C", "A")) for name, array in arrays.items()
               if isinstance(array, np.ndarray) and not (array.flags.c_contiguous and array.flags.aligned)}
    return dataclasses.replace(settings, **changed) if changed else settings


def _native_block(block, block_info):
    """A task's block as the layer can read it. A stack's meta and dtype can
    say one thing and its blocks another (from_delayed over a reader,
    another library's map_blocks): a masked block would lose its mask
    quietly in np.array, and a block in the other byte order (a big-endian
    file read by tifffile behind a declared uint16) holds the same values.
    A block of another shape than its chunk would give a result of another
    shape than the graph's, which dask assembles without looking."""
    _validate.unmasked_block(block)
    if block_info is not None:
        _validate.block_shape(np.shape(block), tuple(stop - start for start, stop in block_info[0]["array-location"]))
    if isinstance(block, np.ndarray) and not block.dtype.isnative:
        block = block.astype(block.dtype.newbyteorder("="))
    return block


def _built_with():
    """The math layer this graph is built with: its version and file."""
    return math_version(), _library.framecalc().path


def _same_layer(built_with):
    # A worker finds its layers by its own search (KXLAYERS_LIBRARY_DIR, an
    # installed package), not by the client's set_library_dir(): one that
    # finds another version would give other bytes than the client's run.
    version, path = built_with
    here = math_version()
    if here != version:
        dotted = ".".join
        raise RuntimeError(f"this worker's math layer {_library.framecalc().path} is version "
                           f"{dotted(map(str, here))}, but the graph was built with {path}, version "
                           f"{dotted(map(str, version))}: give the workers the same layers (KXLAYERS_LIBRARY_DIR "
                           f"in their environment, or the same installed package)")


def _correct_block(block, settings, built_with, block_info=None):
    _same_layer(built_with)
    block = _native_block(block, block_info)
    # The pre-steps rearrange their input in place, and a block may be a view
    # of the caller's array or be shared with other tasks: work on a copy then.
    # Otherwise a copy only where the block is not laid out as the layer reads
    # it (a transposed or strided view): numpy 2 refuses copy=False there.
    block = np.array(block, order="C", copy=True) if settings.has_pre_steps else np.asarray(block, order="C")
    block = np.require(block, requirements=("C", "A"))
    with OnlinePipeline.from_settings(_aligned_references(settings)) as pipeline:
        return pipeline.run(block)


# Frames up to this many elements are probed by running one frame of zeros;
# larger ones by the checks alone, so that building a graph of big frames
# allocates and computes nothing of their size.
_PROBED_ELEMENTS = 1 << 22


def _probe_output(settings, stack):
    # The pipeline the tasks will build checks a frame of this stack here,
    # not in a worker later: dtype, shape, the layer's element count and
    # references that do not fit come from the very checks of run(), before
    # anything is allocated. A frame of zeros then goes through it (the
    # layer's own refusals) unless it is large; the output frames' shape and
    # type are the pipeline's. A pipeline issues no DomainWarning (the layer
    # answers its steps with results, not 8003), and the warning filters are
    # left alone: changed here, every thread's warnings would follow them
    # for as long as the probe runs.
    with OnlinePipeline.from_settings(settings) as local:
        frame_shape, _ = local.check_frames(stack.shape[1:], stack.dtype, "stack")
        if math.prod(stack.shape[1:]) <= _PROBED_ELEMENTS:
            result = local.run(np.zeros((1,) + stack.shape[1:], stack.dtype))
            return result.shape[1:], result.dtype
    return frame_shape, np.dtype(np.uint8) if settings.colour_copy else np.dtype(settings.dtype)


def correct(stack, pipeline, *, frames_per_task=None):
    """Run an online pipeline over a dask array stack, lazily.

    Parameters
    ----------
    stack : dask.array.Array
        ``(frames, rows, columns)`` frames, or ``(frames, rows, columns, 3)``
        ``uint8`` pixels (``C24``, reduced to grey, or ``RGB24`` for an
        ``RGB24`` pipeline), of a dtype the pipeline takes in either byte
        order, chunked in any way (each task gets whole frames).
    pipeline : OnlinePipeline or PipelineSettings
        What to apply. Its settings and reference frames are copied now,
        and only that copy travels to the workers.
    frames_per_task : int, optional
        Frames per task, rounded up to whole summing runs; by default the
        stack's largest frame chunk, rounded up likewise.

    Returns
    -------
    dask.array.Array
        The corrected frames, or one sum per run (``ceil(frames / N)`` with
        ``sum_frames`` N), chunked along the first axis, one chunk per
        task.

    Raises
    ------
    TypeError, ValueError, KxError
        Now, not at compute time, for whatever :meth:`OnlinePipeline.run`
        would refuse about frames of this stack.

    Notes
    -----
    With pre-steps (flips, quarter turn) each task corrects a copy of its
    block, so the stack's own chunks are never rearranged; a block that is
    a strided view (of a transposed or sliced stack), or a block or a
    reference frame that reaches a worker misaligned, is copied too.
    Otherwise blocks are read in place.
    """
    settings = _snapshot(pipeline)
    stack = _checked_stack(stack, (3, 4), "(frames, rows, columns) or (frames, rows, columns, 3)")
    per_run = settings.sum_frames
    # No task needs more than the whole stack (dask's rechunk fails on sizes
    # past 64 bits, such as a frames_per_task of 10**30).
    task_frames = min(_frames_per_task(stack.chunks[0], per_run, frames_per_task), max(stack.shape[0], 1))
    stack = stack.rechunk((task_frames,) + (-1,) * (stack.ndim - 1))
    frame_shape, out_dtype = _probe_output(settings, stack)

    out_chunks = (tuple(math.ceil(c / per_run) for c in stack.chunks[0]),) + tuple((n,) for n in frame_shape)
    # C24 pixels become one grey value each: the output loses the sample axis.
    dropped = list(range(1 + len(frame_shape), stack.ndim))
    # One graph key for the settings: the reference frames travel to each
    # worker once, not inside every task.
    shared_settings = dask.delayed(settings, pure=True)
    return da.map_blocks(_correct_block, stack, shared_settings, _built_with(), dtype=out_dtype, chunks=out_chunks,
                         drop_axis=dropped, meta=np.empty((0,) * (1 + len(frame_shape)), out_dtype))


def auto_shift(stack, unsigned16=False):
    """The shift kxhost picks for this stack: by its largest sample over all frames.

    Reads the stack once (a dask reduction, bounded in memory like any
    other); pass the result as ``shift=`` to :func:`demosaic` to read it
    only once more. ``unsigned16`` reads 16-bit samples as unsigned, as the
    simple and fixed methods do (:func:`kxlayers.auto_shift`).
    """
    stack = _checked_stack(stack, (3,), "(frames, rows, columns)")
    _validate.integer_samples(stack.dtype, "stack")
    if stack.size == 0:
        return 0
    # dask's reductions fail on a chunk of no elements beside others (a
    # slice or a concatenation leaves one): merged into its neighbours first.
    if any(0 in sizes for sizes in stack.chunks):
        stack = stack.rechunk(tuple(tuple(size for size in sizes if size) for sizes in stack.chunks))
    if unsigned16 and stack.dtype.itemsize == 2:
        stack = stack.view(np.uint16)
    return bayer.shift_into_eight_bits(int(stack.max().compute()))


def _demosaic_block(block, pattern, options, frame_shape, built_with, block_info=None):
    _same_layer(built_with)
    block = np.require(_native_block(block, block_info), requirements=("C", "A"))
    out = np.empty((len(block),) + frame_shape, np.uint8)
    for index, frame in enumerate(block):
        bayer.demosaic(frame, pattern, out=out[index], **options)
    return out


def _pixel_shape(rows, columns, options):
    # What bayer.demosaic returns for a frame of rows x columns, with options it has accepted.
    if options.get("method", "interpolate") == "simple":
        return rows // 2, columns // 2, 3
    if options.get("crop_border", False):
        return rows - 2, columns - 2, 3
    return rows, columns, 3


def demosaic(stack, pattern=None, *, shift="auto", **options):
    """:func:`kxlayers.demosaic` of every frame of a ``(frames, rows, columns)`` dask array.

    Parameters
    ----------
    stack : dask.array.Array
        ``(frames, rows, columns)`` mosaics, chunked in any way (each task
        gets whole frames), in either byte order.
    pattern, gains, offsets, crop_border, method
        As for :func:`kxlayers.demosaic`, the same for every frame.
    shift : int or "auto"
        ``"auto"`` (the default) takes :func:`auto_shift` of the whole
        stack, as kxhost does for a series: that computes the stack's
        maximum now. An integer is used as it is.

    Returns
    -------
    dask.array.Array
        ``(frames, rows, columns, 3)`` ``uint8`` RGB24 pixels (blue, green,
        red in memory; :func:`kxlayers.rgb_view` gives red, green, blue),
        ``(frames, rows - 2, columns - 2, 3)`` with ``crop_border``, half
        the rows and columns with ``method="simple"``.

    Raises
    ------
    TypeError, ValueError
        Now, not at compute time, for anything :func:`kxlayers.demosaic`
        would refuse about frames of this stack.
    """
    stack = _checked_stack(stack, (3,), "(frames, rows, columns)")
    for name in ("out", "return_shift"):
        if name in options:
            raise TypeError(f"demosaic of a dask stack takes no {name}=: it returns a dask array "
                            "(auto_shift gives the shift)")
    # The very call every frame gets, on one frame of zeros: its refusals
    # now, and the shape of its pixels. A large frame is stood for by a
    # small one of its type, so building the graph allocates nothing of its size.
    auto = isinstance(shift, str) and shift == "auto"
    rows, columns = stack.shape[1:]
    large = rows * columns > _PROBED_ELEMENTS
    probe = np.zeros((4, 4) if large else (rows, columns), stack.dtype)
    frame_shape = bayer.demosaic(probe, pattern, shift="auto" if auto else shift, **options).shape
    if large:
        for side in (rows, columns):
            _validate.side_within_limit(side, "the stack's frames", "a data record")
        frame_shape = _pixel_shape(rows, columns, options)
    if auto:
        shift = auto_shift(stack, unsigned16=options.get("method", "interpolate") != "interpolate")
    options = dict(options, shift=shift)
    stack = stack.rechunk((stack.chunks[0], -1, -1))
    return da.map_blocks(_demosaic_block, stack, pattern, options, frame_shape, _built_with(), dtype=np.uint8,
                         new_axis=3,
                         chunks=(stack.chunks[0],) + tuple((n,) for n in frame_shape),
                         meta=np.empty((0, 0, 0, 0), np.uint8))
