"""The online frame pipeline (process 9000) as one object.

A pipeline holds its own math instance with its reference frames and steps,
and corrects camera frames one by one (:meth:`OnlinePipeline.process`) or a
whole ``(frames, rows, columns)`` stack at once (:meth:`OnlinePipeline.run`).
Each frame is one ``MathProcessData`` call, so the results are those a host
gets, bit for bit.
"""

import math
import threading
from dataclasses import dataclass, fields
from typing import Any, Optional, Tuple

import numpy as np

from . import _call, _validate, arithmetic
from ._structs import KxdDataStruct
from .codes import Constant, Data, ErrorCode, Process, Step
from .errors import KxError
from .math_instance import MathInstance, exclusive
from .codes import ElementType
from .records import C24, CODE_OF_DTYPE, RGB24, data_pointer, fill_record, is_pixel_type

_PIXEL_CODES = {RGB24: ElementType.RGB24, C24: ElementType.C24}


@dataclass(frozen=True, eq=False)
class PipelineSettings:
    """Everything that makes a pipeline, so that another process (a Dask
    worker) can build the same one. See :class:`OnlinePipeline`.

    A pipeline's own settings hold its owned references, read-only arrays:
    ``dark`` as ``int32`` and ``log_factor`` as ``float32`` (converted by
    the layer's own rule; a 0-d ``log_factor`` is one factor for every
    element), ``flat`` as copied; ``flat_scale`` is "mean", "maximum" or
    None, ``dtype`` a numpy dtype or ``RGB24``."""
    dtype: Any
    dark: Optional[np.ndarray] = None
    flat: Optional[np.ndarray] = None
    flat_scale: Optional[str] = "mean"
    log_factor: Optional[np.ndarray] = None
    threshold: Optional[float] = None
    clip: Optional[Tuple[float, float]] = None
    flip_vertical: bool = False
    flip_horizontal: bool = False
    rotate90: bool = False
    sum_frames: int = 1
    allow_reshape: bool = False

    def _compared(self, array_as):
        return tuple(array_as(value) if isinstance(value, np.ndarray) else value
                     for value in (getattr(self, f.name) for f in fields(self)))

    # Equal settings make the same pipeline: reference frames compare by
    # their type, shape and bytes (the generated comparison asked numpy for
    # the truth of an array, and the generated hash hashed one).
    def __eq__(self, other):
        if not isinstance(other, PipelineSettings):
            return NotImplemented
        as_bytes = lambda a: (a.dtype.str, a.shape, a.tobytes())     # noqa: E731
        return self._compared(as_bytes) == other._compared(as_bytes)

    def __hash__(self):
        return hash(self._compared(lambda a: (a.dtype.str, a.shape)))

    @property
    def has_pre_steps(self):
        return self.flip_vertical or self.flip_horizontal or self.rotate90

    @property
    def colour_copy(self):
        return is_pixel_type(self.dtype)


class OnlinePipeline:
    """Dark, gain, logarithm, threshold, clip, orientation and summing of camera frames.

    Parameters
    ----------
    dtype : dtype or RGB24
        Element type of the output (required: it decides the arithmetic of
        the stored values). ``RGB24`` copies ``RGB24`` frames unchanged and
        takes no steps.
    dark : numpy.ndarray, optional
        Dark frame, subtracted from every frame (``MathSetData`` 9000,
        converted to ``int32``).

        The pipeline owns its references: ``dark`` and ``log_factor`` are
        converted at construction by the layer's own conversion (to
        ``int32`` and ``float32``), ``flat`` is copied, so later changes to
        your arrays change nothing. :attr:`settings` holds these read-only
        arrays.
    flat : numpy.ndarray, optional
        Flat field: each frame is multiplied by the gain map ``s / flat``
        (0 where ``flat`` is 0), ``s`` given by ``flat_scale``.
    flat_scale : {"mean", "maximum", "max", None}
        ``s`` is the flat field's mean (9005) or maximum (9006; "max" is
        kxhost's spelling), or 1 (9001: the gain map is the plain reciprocal
        of ``flat``). ``flat_norm=`` is the same option under kxhost's name.
    log_factor : numpy.ndarray or float, optional
        ``log10(v * log_factor)`` as the final step (9003, as ``float32``):
        one factor per element, or one number for all (kxhost's ``--log F``;
        ``log=`` and ``log_frame=`` are kxhost's names).
    threshold : float, optional
        1 where the value is above ``threshold``, else 0.
    clip : (float, float), optional
        Limit the value to ``low .. high`` (``high`` tested first).
    flip_vertical, flip_horizontal, rotate90 : bool
        Pre-steps. They rearrange the **input frame in place**, on every
        call, exactly as the layer does for a C host: after ``process`` the
        frame you passed holds the flipped or turned image (a quarter turn
        leaves it as ``columns`` rows of ``rows`` elements). Pass a copy if
        you need the original.
    sum_frames : int
        Frames per summing run, 1 to 2^32 - 1 (no averaging): the first
        frame of a run overwrites the output, the next ones add to it.
        ``sum=`` is kxhost's name.
    allow_reshape : bool
        Take reference frames of another shape than the frames, paired
        element by element in memory order, as kxhost's
        ``--allow-reshape``; they still need at least as many elements.

    The reference frames must have the shape of the output (the frame's,
    after the quarter turn the turned one), as kxhost checks them; a frame
    they do not fit is refused with a ``ValueError`` naming the reference.
    ``dtype`` takes numpy dtypes and kxhost's type names ("u16", "f32",
    ...). Frames hold at most 2^31 - 1 elements (the layer's 32-bit element
    count). Input frames
    are ``(rows, columns)`` arrays of ``uint8``, ``uint16``, ``int16``,
    ``uint32`` or ``int32`` (16-bit frames are read as unsigned, 32-bit ones
    as unsigned except by the dark step), or ``(rows, columns, 3)`` ``uint8``
    pixels: three samples reduced to their grey mean (``C24``), or ``RGB24``
    when ``dtype`` is ``RGB24``.

    A pipeline pickles as its :attr:`settings` (for worker processes): the
    unpickled one is a new pipeline with its own instance, at the start of
    a run.

    Summing runs: a run adds into one output. Passing another ``out`` (or
    none after an ``out``), a frame of another shape or type, and
    :meth:`run` start a new run; so does :meth:`reset`. After :meth:`run`
    the next :meth:`process` starts a new run.

    Raises
    ------
    KxError
        8002 when ``log_factor`` is combined with ``threshold`` or ``clip``.
    ValueError
        For ``threshold`` together with ``clip`` (the layer would drop the
        clip), steps with an ``RGB24`` output, a parameter out of its
        range, or references that disagree in shape.
    TypeError
        For arguments of a type the pipeline cannot use (each names it).

    Examples
    --------
    >>> import numpy as np
    >>> from kxlayers import OnlinePipeline
    >>> dark = np.full((2, 3), 100, np.uint16)
    >>> flat = np.array([[1.0, 2.0, 1.0], [2.0, 1.0, 2.0]])
    >>> with OnlinePipeline(dtype=np.float32, dark=dark, flat=flat, flat_scale="maximum") as pipe:
    ...     frame = np.array([[300, 300, 300], [500, 500, 500]], np.uint16)
    ...     pipe.process(frame).tolist()
    [[400.0, 200.0, 400.0], [400.0, 800.0, 400.0]]

    Summing three frames of a stack into ``uint32``:

    >>> stack = np.arange(2 * 6 * 4, dtype=np.uint16).reshape(6, 2, 4)
    >>> with OnlinePipeline(dtype=np.uint32, sum_frames=3) as pipe:
    ...     sums = pipe.run(stack)
    >>> sums.shape, int(sums[0, 0, 0]) == int(stack[0:3, 0, 0].sum())
    ((2, 2, 4), True)
    """

    def __init__(self, *, dtype, dark=None, flat=None, flat_scale="mean", log_factor=None, threshold=None,
                 clip=None, flip_vertical=False, flip_horizontal=False, rotate90=False, sum_frames=1,
                 allow_reshape=False, flat_norm=None, sum=None, log=None, log_frame=None):
        flat_scale = _validate.alias("flat_scale", flat_scale, "flat_norm", flat_norm, "mean")
        sum_frames = _validate.alias("sum_frames", sum_frames, "sum", sum, 1)
        log_factor = _validate.alias("log_factor", log_factor, "log", log, None)
        log_factor = _validate.alias("log_factor", log_factor, "log_frame", log_frame, None)
        settings = _owned_settings(dtype, dark, flat, flat_scale, log_factor, threshold, clip, flip_vertical,
                                   flip_horizontal, rotate90, sum_frames, allow_reshape)
        self._settings = settings
        self._busy = threading.Lock()
        self._math = MathInstance()
        try:
            _configure(self._math, settings)
        except BaseException:
            self._math.close()
            raise
        self._kind = settings.dtype
        self._out_dtype = np.dtype(np.uint8) if is_pixel_type(self._kind) else np.dtype(self._kind)
        self._layer = self._math._layer
        self._handle = self._math._handle
        self._position = 0          # mirrors the layer's frame counter
        # The current run: its frames' shape and type, and where its sum is
        # (the array, its pointer and shape); None: the next frame starts one.
        self._run_frames = None
        self._run_output = None
        self._run_output_owned = False
        self._run_output_start = None
        self._frame = None          # the borrowed online input, kept alive here
        self._frame_record = KxdDataStruct(zSize=1)
        self._registered_type = None
        self._out_record = KxdDataStruct(zSize=1)
        self._out_code = _PIXEL_CODES[self._kind] if is_pixel_type(self._kind) else CODE_OF_DTYPE[self._kind]
        self._log_frame_shape = None
        self._checked_frames = self._checked = None

    @classmethod
    def from_settings(cls, settings):
        """A new pipeline made from :attr:`settings` (of this or another process)."""
        return cls(**{f.name: getattr(settings, f.name) for f in fields(settings)})

    @property
    def settings(self):
        """The :class:`PipelineSettings` this pipeline was made from."""
        return self._settings

    def __reduce__(self):
        # Pickled (for a worker process) as its settings: the copy is a new
        # pipeline of its own instance, at the start of a run.
        return _from_settings, (self._settings,)

    @property
    def dtype(self):
        return self._kind

    @property
    def frames_in_run(self):
        """Frames processed so far in the current summing run (0 after a complete run)."""
        return self._position

    @exclusive
    def close(self):
        """Delete the math instance and drop the borrowed arrays."""
        self._math.close()
        self._frame = self._run_output = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    @exclusive
    def reset(self):
        """``MathReset``: the next frame starts a new summing run."""
        self._math._require_open()
        self._new_run()

    def _new_run(self):
        _call.check(self._layer.MathReset(self._handle), "MathReset")
        self._position = 0
        self._run_frames = self._run_output = None
        self._run_output_owned = False

    def output_shape(self, frame_shape):
        """Shape of the output for a frame of ``frame_shape`` (rows, columns[, 3])."""
        rows, columns = frame_shape[0], frame_shape[1]
        if self._settings.rotate90 and not self._settings.colour_copy:
            rows, columns = columns, rows
        return (rows, columns, 3) if self._settings.colour_copy else (rows, columns)

    def check_frames(self, frame_shape, dtype, name="frame"):
        """Check frames of ``frame_shape`` and ``dtype`` as :meth:`process`
        does, references included, without processing any; returns the
        output shape and the frame's element kind (None, ``C24``, ``RGB24``)."""
        pixels = _validate.frame(tuple(frame_shape), dtype if isinstance(dtype, np.dtype) else np.dtype(dtype), name,
                                 self._settings.colour_copy)
        shape = self.output_shape(frame_shape)
        s = self._settings
        for reference_name, reference in (("dark", s.dark), ("flat", s.flat), ("log_factor", s.log_factor)):
            if reference is not None and reference.ndim:
                _validate.reference(reference, reference_name, shape[:2], s.allow_reshape, s.rotate90)
        kind = (RGB24 if s.colour_copy else C24) if pixels else None
        return shape, kind

    def _point_frame(self, array, kind, base, shape):
        """The online input record at one frame's memory; registered with
        the layer again only when its element type changes."""
        record = self._frame_record
        record.data = base
        record.xSize = shape[1]
        record.ySize = shape[0]
        code = _PIXEL_CODES[kind] if kind is not None else CODE_OF_DTYPE[array.dtype]
        if self._registered_type != code:
            # Forgotten first, as the layer may hold the new type even when
            # the call ends in an interrupt.
            self._registered_type = None
            record.type = code
            _call.check(self._layer.MathSetData(self._handle, Data.ONLINE_INPUT, record), "MathSetData")
            self._registered_type = code

    def _log_frame(self, shape):
        # One factor for every element (kxhost's --log F): a frame of it,
        # the pipeline's own, made for the frames' shape.
        factor = self._settings.log_factor
        if factor is not None and factor.ndim == 0:
            self._math.set_data(Data.LOG_FACTOR, np.full(shape, factor, np.float32), name="log_factor")
        self._log_frame_shape = shape

    def _counted_call(self, out_record):
        """One MathProcessData, counted as the layer counts it however the
        call ends: a KeyboardInterrupt that came while the layer was working
        is raised as soon as it returns, with the frame already counted in
        the layer's run (uncounted here, the run's next frame would be
        added into a new sum, or a run's first frame into an old one)."""
        try:
            return self._layer.MathProcessData(self._handle, out_record)
        finally:
            self._position += 1
            if self._position >= self._settings.sum_frames:
                self._position = 0

    def _process_once(self, out_record):
        _call.outcome(self._counted_call(out_record), "MathProcessData")

    @exclusive
    def process(self, frame, out=None):
        """Correct one frame: one ``MathProcessData`` call.

        Every call checks ``frame`` and ``out`` afresh (shape, dtype,
        layout, memory), so arrays resized or re-typed in place since the
        last call are seen as they are.

        Parameters
        ----------
        frame : numpy.ndarray
            The camera frame, C-contiguous; borrowed by the pipeline until
            the next frame (the pipeline keeps it alive). Pre-steps
            rearrange it in place.
        out : numpy.ndarray, optional
            Where to write, of :meth:`output_shape` and the pipeline's
            dtype: ``frame`` itself, or memory apart from it (an ``out``
            that overlaps it otherwise is refused). Within a summing run pass the same ``out`` every time
            (it holds the running sum; another array starts a new run).
            Without ``out``, a new array is made at the start of each run
            and returned for every frame of that run; the rest of the run
            adds into it, so it must be left as it is (made read-only,
            resized or re-typed, or overlapped by the next frame, it is
            refused with a ``ValueError``; :meth:`reset` starts afresh).

        Returns
        -------
        numpy.ndarray
            The corrected frame, or the sum of the run so far.
        """
        self._math._require_open()
        if type(frame) is not np.ndarray:
            _validate.ndarray(frame, "frame")
        frames = (frame.shape, frame.dtype)
        # The outcome of the checks depends on the frames' shape and dtype
        # only, read afresh from the array on every call.
        if frames != self._checked_frames:
            self._checked = self.check_frames(*frames)
            self._checked_frames = frames
        shape, kind = self._checked
        flags = frame.flags
        if not (flags.c_contiguous and flags.aligned and (flags.writeable or not self._settings.has_pre_steps)):
            _validate.layout(frame, "frame", writable=self._settings.has_pre_steps)
        frame_start = data_pointer(frame)
        # Every check comes before the run's state changes: a refused call
        # leaves the run as it was, so the next frame still adds to its sum.
        same_frames = self._position and self._run_frames == frames
        if out is None:
            continuing = same_frames and self._run_output_owned
            if continuing:
                # The sum so far was returned to the caller, who may have
                # made it read-only, resized or re-typed it in place since.
                out, flags = self._run_output, self._run_output.flags
                if not (flags.writeable and flags.c_contiguous and out.shape == shape
                        and out.dtype == self._out_dtype and data_pointer(out) == self._run_output_start):
                    _validate.run_sum_changed(out, shape, self._out_dtype)
                _validate.frame_apart_from_sum(self._run_output_start, out.nbytes, frame_start, frame.nbytes)
            elif self._position:
                self._new_run()
            if not continuing:
                self._run_output = np.empty(shape, self._out_dtype)
                self._run_output_owned = True
                self._run_output_start = data_pointer(self._run_output)
            out = self._run_output
        else:
            if type(out) is not np.ndarray or out.shape != shape or out.dtype != self._out_dtype:
                _validate.output(out, "out", shape, self._out_dtype)
            flags = out.flags
            if not (flags.c_contiguous and flags.aligned and flags.writeable):
                _validate.layout(out, "out", writable=True)
            _validate.apart(data_pointer(out), out.nbytes, frame_start, frame.nbytes, "out", "frame")
            if self._position and not (same_frames and not self._run_output_owned and self._run_output is not None
                                       and _same_memory(out, self._run_output)):
                self._new_run()
            self._run_output, self._run_output_owned = out, False
        self._run_frames = frames
        if self._log_frame_shape != shape[:2]:
            self._log_frame(shape[:2])
        out_start = data_pointer(out)
        self._point_frame(frame, kind, frame_start, frames[0])
        self._frame = frame
        record = self._out_record
        record.data = out_start
        record.xSize = shape[1]
        record.ySize = shape[0]
        record.type = self._out_code
        # As in _counted_call, written out on this hot path.
        try:
            result = self._layer.MathProcessData(self._handle, record)
        finally:
            self._position += 1
            if self._position >= self._settings.sum_frames:
                self._position = 0
        if result:
            _call.outcome(result, "MathProcessData")
        return out

    @exclusive
    def run(self, stack, out=None):
        """Correct a whole stack, frame by frame, from the start of a run.

        Parameters
        ----------
        stack : numpy.ndarray
            ``(frames, rows, columns)`` (or ``(frames, rows, columns, 3)``
            pixels), C-contiguous. Pre-steps rearrange each of its frames
            in place.
        out : numpy.ndarray, optional
            ``(results, *output_shape)`` where results is the number of
            frames, or with ``sum_frames`` N the number of runs,
            ``ceil(frames / N)``: a last, shorter run gives the sum of its
            frames.

        Returns
        -------
        numpy.ndarray
            The corrected frames, or one sum per run. The next
            :meth:`process` starts a new run.
        """
        self._math._require_open()
        _validate.stack(stack)
        frame_shape, kind = self.check_frames(stack.shape[1:], stack.dtype, "stack")
        _validate.layout(stack, "stack", writable=self._settings.has_pre_steps)
        frames = stack.shape[0]
        per_run = self._settings.sum_frames
        shape = (math.ceil(frames / per_run),) + frame_shape
        if out is None:
            out = np.empty(shape, self._out_dtype)
        else:
            _validate.output(out, "out", shape, self._out_dtype)
            # In place (out=stack) a result lands only where its frame has been read.
            in_place = (data_pointer(out) == data_pointer(stack)
                        and out.itemsize * math.prod(shape[1:]) == stack.itemsize * math.prod(stack.shape[1:]))
            if not in_place:
                # The same bytes are not enough: frames of 2 bytes an element
                # summed in pairs into results of 4 cover the same memory.
                _validate.apart(data_pointer(out), out.nbytes, data_pointer(stack), stack.nbytes, "out", "stack",
                                same_memory_taken=False)
        self._new_run()
        if frames == 0:
            return out
        if self._log_frame_shape != frame_shape[:2]:
            self._log_frame(frame_shape[:2])
        out_record = fill_record(self._out_record, out[0], "out", self._kind, writable=True)
        frame_bytes, result_bytes = stack[0].nbytes, out[0].nbytes
        first_frame, first_result = data_pointer(stack), data_pointer(out)
        frame_shape_in = stack.shape[1:3]
        self._frame = stack
        try:
            for index in range(frames):
                self._point_frame(stack, kind, first_frame + index * frame_bytes, frame_shape_in)
                out_record.data = first_result + (index // per_run) * result_bytes
                self._process_once(out_record)
        finally:
            # The next process() starts a run of its own.
            self._new_run()
        return out


def _from_settings(settings):
    return OnlinePipeline.from_settings(settings)


def _same_memory(a, b):
    return data_pointer(a) == data_pointer(b) and a.shape == b.shape and a.dtype == b.dtype


_FLAT_CODES = {"mean": Data.FLAT_BY_MEAN, "maximum": Data.FLAT_BY_MAXIMUM, None: Data.RECIPROCAL}
_FLAT_SPELLINGS = {"mean": "mean", "maximum": "maximum", "max": "maximum", None: None}


def _read_only(array):
    array.flags.writeable = False
    return array


def _owned_reference(array, name, allow_reshape, converted_to):
    """The pipeline's own copy of a reference frame: converted by the
    layer's own conversion (the same bits the layer's copy gets), or copied
    as it is where its statistic must be taken of the values given."""
    if array is None:
        return None
    _validate.reference_array(array, name)
    if not allow_reshape:
        _validate.frame_shaped_reference(array, name)
    if converted_to is None:
        return _read_only(np.array(array, order="C", copy=True))
    source = np.require(array, requirements=("C", "A"))
    return _read_only(arithmetic.convert(source, dtype=converted_to))


def _owned_settings(dtype, dark, flat, flat_scale, log_factor, threshold, clip, flip_vertical, flip_horizontal,
                    rotate90, sum_frames, allow_reshape):
    dtype = _validate.dtype_argument(dtype)
    allow_reshape = _validate.flag(allow_reshape, "allow_reshape")
    flat_scale = _validate.choice(flat_scale, "flat_scale", _FLAT_SPELLINGS)
    if log_factor is not None and (not isinstance(log_factor, np.ndarray) or log_factor.ndim == 0):
        # One factor for all elements, as float32 (the type of the layer's copy),
        # rounded as a C host's cast rounds it: beyond float32's range it is an
        # infinity, not a RuntimeWarning from numpy's cast.
        with np.errstate(over="ignore"):
            log_factor = _read_only(np.array(_validate.real(log_factor, "log_factor"), np.float32))
    else:
        log_factor = _owned_reference(log_factor, "log_factor", allow_reshape, np.float32)
    dark = _owned_reference(dark, "dark", allow_reshape, np.int32)
    flat = _owned_reference(flat, "flat", allow_reshape, None)
    if not allow_reshape:
        _validate.references_agree({"dark": dark, "flat": flat,
                                    "log_factor": log_factor if log_factor is not None and log_factor.ndim else None})
    settings = PipelineSettings(
        dtype, dark, flat, flat_scale, log_factor,
        None if threshold is None else _validate.real(threshold, "threshold"),
        None if clip is None else _validate.reals(clip, "clip", 2),
        _validate.flag(flip_vertical, "flip_vertical"), _validate.flag(flip_horizontal, "flip_horizontal"),
        _validate.flag(rotate90, "rotate90"),
        _validate.integer(sum_frames, "sum_frames", 1, 2 ** 32 - 1), allow_reshape)
    return _validated(settings)


def _validated(s):
    if s.log_factor is not None and (s.threshold is not None or s.clip is not None):
        raise KxError(ErrorCode.STEPS_CANNOT_COMBINE, "OnlinePipeline")
    if s.threshold is not None and s.clip is not None:
        _validate.not_combined("threshold and clip cannot be combined: the layer would apply the threshold only")
    if s.colour_copy and (s.dark is not None or s.flat is not None or s.log_factor is not None
                          or s.threshold is not None or s.clip is not None or s.has_pre_steps
                          or s.sum_frames > 1):
        _validate.not_combined("an RGB24 output copies RGB24 frames unchanged: it takes no steps")
    return s


def _as_rows(reference):
    # The layer counts a reference's elements as xSize x ySize and takes a
    # third axis for planes it does not count, so a reference of three axes
    # (allowed with allow_reshape, paired in memory order) goes as rows.
    return reference if reference.ndim <= 2 else reference.reshape(-1, reference.shape[-1])


def _configure(math_instance, s):
    if s.dark is not None:
        math_instance.set_data(Data.DARK, _as_rows(s.dark), name="dark")
        math_instance.set_process(Step.DARK)
    if s.flat is not None:
        math_instance.set_data(_FLAT_CODES[s.flat_scale], _as_rows(s.flat), name="flat")
        math_instance.set_process(Step.GAIN)
    if s.log_factor is not None:
        if s.log_factor.ndim:
            math_instance.set_data(Data.LOG_FACTOR, _as_rows(s.log_factor), name="log_factor")
        math_instance.set_process(Step.LOG)
    if s.threshold is not None:
        math_instance.set_constant(Constant.A, s.threshold)
        math_instance.set_process(Step.THRESHOLD)
    if s.clip is not None:
        math_instance.set_constant(Constant.A, s.clip[0])
        math_instance.set_constant(Constant.B, s.clip[1])
        math_instance.set_process(Step.CLIP)
    for wanted, step in ((s.flip_vertical, Step.FLIP_VERTICAL), (s.flip_horizontal, Step.FLIP_HORIZONTAL),
                         (s.rotate90, Step.ROTATE90)):
        if wanted:
            math_instance.set_process(step)
    math_instance.set_constant(Constant.FRAME_COUNT, s.sum_frames)
    if s.sum_frames > 1:
        math_instance.set_process(Step.SUM)
    # Online processing even with no step switched on: the plain copy.
    math_instance.set_process(Process.ONLINE)
