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

from .codes import Constant, Data, ErrorCode, Process, Step
from .errors import KxError
from .math_instance import MathInstance, exclusive
from .records import C24, RGB24, check_array, element_type, fill_record, is_pixel_type, make_record
from ._structs import KxdDataStruct

_ONLINE_INPUT_DTYPES = tuple(np.dtype(t) for t in (np.uint16, np.int16, np.uint32, np.int32, np.uint8))
_FLAT_CODES = {"mean": Data.FLAT_BY_MEAN, "maximum": Data.FLAT_BY_MAXIMUM, None: Data.RECIPROCAL}


@dataclass(frozen=True)
class PipelineSettings:
    """Everything that makes a pipeline, so that another process (a Dask
    worker) can build the same one. See :class:`OnlinePipeline`."""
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
    flat : numpy.ndarray, optional
        Flat field: each frame is multiplied by the gain map ``s / flat``
        (0 where ``flat`` is 0), ``s`` given by ``flat_scale``.
    flat_scale : {"mean", "maximum", None}
        ``s`` is the flat field's mean (9005) or maximum (9006), or 1 (9001:
        the gain map is the plain reciprocal of ``flat``).
    log_factor : numpy.ndarray, optional
        ``log10(v * log_factor)`` as the final step (9003, as ``float32``).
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
        Frames per summing run (no averaging): the first frame of a run
        overwrites the output, the next ones add to it.

    The reference frames are in the output's orientation (after the
    pre-steps) and need at least as many elements as a frame. Input frames
    are ``(rows, columns)`` arrays of ``uint8``, ``uint16``, ``int16``,
    ``uint32`` or ``int32`` (16-bit frames are read as unsigned, 32-bit ones
    as unsigned except by the dark step), or ``(rows, columns, 3)`` ``uint8``
    pixels: three samples reduced to their grey mean (``C24``), or ``RGB24``
    when ``dtype`` is ``RGB24``.

    Raises
    ------
    KxError
        8002 when ``log_factor`` is combined with ``threshold`` or ``clip``.
    ValueError
        For ``threshold`` together with ``clip`` (the layer would drop the
        clip), steps with an ``RGB24`` output, or ``sum_frames`` below 1.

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
                 clip=None, flip_vertical=False, flip_horizontal=False, rotate90=False, sum_frames=1):
        settings = PipelineSettings(dtype, dark, flat, flat_scale, log_factor, threshold,
                                    None if clip is None else (float(clip[0]), float(clip[1])),
                                    bool(flip_vertical), bool(flip_horizontal), bool(rotate90), int(sum_frames))
        self._settings = _validated(settings)
        self._busy = threading.Lock()
        self._math = MathInstance()
        try:
            _configure(self._math, self._settings)
        except BaseException:
            self._math.close()
            raise
        self._kind = self._settings.dtype
        self._position = 0          # mirrors the layer's frame counter
        self._run_output = None     # the array a summing run adds into, when out= is not given
        self._frame = None          # the borrowed online input, kept alive here
        self._out = None
        self._out_record = KxdDataStruct()
        self._process_data = self._math._layer.MathProcessData

    @classmethod
    def from_settings(cls, settings):
        """A new pipeline made from :attr:`settings` (of this or another process)."""
        return cls(**{f.name: getattr(settings, f.name) for f in fields(settings)})

    @property
    def settings(self):
        """The :class:`PipelineSettings` this pipeline was made from."""
        return self._settings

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
        self._frame = self._out = self._run_output = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    @exclusive
    def reset(self):
        """``MathReset``: the next frame starts a new summing run."""
        self._math.reset()
        self._position = 0

    def output_shape(self, frame_shape):
        """Shape of the output for a frame of ``frame_shape`` (rows, columns[, 3])."""
        rows, columns = frame_shape[0], frame_shape[1]
        if self._settings.rotate90 and not self._settings.colour_copy:
            rows, columns = columns, rows
        return (rows, columns, 3) if self._settings.colour_copy else (rows, columns)

    def _input_kind(self, frame, name):
        if not isinstance(frame, np.ndarray):
            raise TypeError(f"{name} must be a numpy array, not {type(frame).__name__}")
        if frame.ndim == 3 and frame.dtype == np.uint8 and frame.shape[2] == 3:
            return RGB24 if self._settings.colour_copy else C24
        if frame.ndim != 2:
            raise ValueError(f"{name} must be a frame of shape (rows, columns) or (rows, columns, 3), "
                             f"not {frame.shape}")
        if frame.dtype not in _ONLINE_INPUT_DTYPES:
            raise TypeError(f"{name} must have dtype uint8, uint16, int16, uint32 or int32, not {frame.dtype}")
        return None

    def _set_frame(self, frame, name="frame"):
        kind = self._input_kind(frame, name)
        check_array(frame, name, writable=self._settings.has_pre_steps)
        self._math.set_data(Data.ONLINE_INPUT, frame, kind)
        self._frame = frame

    def _new_output(self, shape):
        return np.empty(shape, np.uint8 if is_pixel_type(self._kind) else np.dtype(self._kind))

    def _check_out(self, out, shape):
        check_array(out, "out", writable=True)
        if not is_pixel_type(self._kind) and out.dtype != np.dtype(self._kind):
            raise TypeError(f"out must have the pipeline's dtype {np.dtype(self._kind)}, not {out.dtype}")
        if out.shape != shape:
            raise ValueError(f"out must have shape {shape}, not {out.shape}")

    def _output_for(self, frame_shape, out):
        shape = self.output_shape(frame_shape)
        if out is None:
            if self._run_output is None or self._position == 0 or self._run_output.shape != shape:
                self._run_output = self._new_output(shape)
            return self._run_output
        if out is not self._out:
            self._check_out(out, shape)
        return out

    def _process_current(self, record):
        result = self._process_data(self._math._handle, record)
        self._position += 1
        if self._position >= self._settings.sum_frames:
            self._position = 0
        if result and result != ErrorCode.DOMAIN:
            raise KxError(result, "MathProcessData")

    @exclusive
    def process(self, frame, out=None):
        """Correct one frame: one ``MathProcessData`` call.

        Parameters
        ----------
        frame : numpy.ndarray
            The camera frame, C-contiguous; borrowed by the pipeline until
            the next frame (the pipeline keeps it alive). Pre-steps
            rearrange it in place.
        out : numpy.ndarray, optional
            Where to write, of :meth:`output_shape` and the pipeline's
            dtype. Within a summing run pass the same ``out`` every time
            (it holds the running sum). Without ``out``, a new array is
            made at the start of each run and returned for every frame of
            that run.

        Returns
        -------
        numpy.ndarray
            The corrected frame, or the sum of the run so far.
        """
        # The camera's buffer and the output again: the layer holds both records already.
        if frame is not self._frame or out is not self._out or out is None:
            self._math._require_open()
            if frame is not self._frame:
                self._set_frame(frame)
            out = self._output_for(frame.shape, out)
            if out is not self._out:
                fill_record(self._out_record, out, "out", self._kind, writable=True)
                self._out = out
        self._process_current(self._out_record)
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
            The corrected frames, or one sum per run.
        """
        if not isinstance(stack, np.ndarray) or stack.ndim not in (3, 4):
            raise ValueError("stack must be a numpy array of shape (frames, rows, columns)")
        kind = self._input_kind(np.empty(stack.shape[1:], stack.dtype), "stack")
        check_array(stack, "stack", writable=self._settings.has_pre_steps)
        frames = stack.shape[0]
        per_run = self._settings.sum_frames
        results = math.ceil(frames / per_run)
        shape = (results,) + self.output_shape(stack.shape[1:])
        if out is None:
            out = self._new_output(shape)
        else:
            self._check_out(out, shape)
        self._math.reset()
        self._position = 0
        if frames == 0:
            return out
        # The layer reads the record on every call: one record, moved frame by frame.
        frame_record = make_record(stack[0], "stack", kind)
        self._math.set_data_record(Data.ONLINE_INPUT, frame_record, stack)
        out_record = make_record(out[0], "out", self._kind, writable=True)
        self._frame, self._out = None, None
        frame_bytes = stack[0].nbytes
        result_bytes = out[0].nbytes
        first_frame, first_result = stack.ctypes.data, out.ctypes.data
        for index in range(frames):
            frame_record.data = first_frame + index * frame_bytes
            out_record.data = first_result + (index // per_run) * result_bytes
            self._process_current(out_record)
        return out


def _validated(s):
    if s.sum_frames < 1:
        raise ValueError(f"sum_frames must be 1 or more, not {s.sum_frames}")
    if s.flat_scale not in _FLAT_CODES:
        raise ValueError(f"flat_scale must be 'mean', 'maximum' or None, not {s.flat_scale!r}")
    element_type(s.dtype)
    if s.log_factor is not None and (s.threshold is not None or s.clip is not None):
        raise KxError(ErrorCode.STEPS_CANNOT_COMBINE, "OnlinePipeline")
    if s.threshold is not None and s.clip is not None:
        raise ValueError("threshold and clip cannot be combined: the layer would apply the threshold only")
    if s.colour_copy and (s.dark is not None or s.flat is not None or s.log_factor is not None
                          or s.threshold is not None or s.clip is not None or s.has_pre_steps
                          or s.sum_frames > 1):
        raise ValueError("an RGB24 output copies RGB24 frames unchanged: it takes no steps")
    return s


def _configure(math_instance, s):
    if s.dark is not None:
        math_instance.set_data(Data.DARK, s.dark)
        math_instance.set_process(Step.DARK)
    if s.flat is not None:
        math_instance.set_data(_FLAT_CODES[s.flat_scale], s.flat)
        math_instance.set_process(Step.GAIN)
    if s.log_factor is not None:
        math_instance.set_data(Data.LOG_FACTOR, s.log_factor)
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
