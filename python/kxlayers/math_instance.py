"""The math layer's entry points, one to one."""

import ctypes
import functools
import threading

from . import _library
from .codes import Data, ErrorCode
from .errors import KxError, check
from .records import make_record

# Records the layer keeps a pointer to; all other data codes are copied at once.
BORROWED_DATA_CODES = frozenset({Data.OPERAND0, Data.OPERAND1, Data.ONLINE_INPUT})

# MathCreate claims a slot of one table shared by the whole process without a
# lock of its own: two threads creating at once could claim the same slot.
_table_lock = threading.Lock()


def exclusive(method):
    """Run ``method`` only while no other thread is inside this object.

    The layer takes no lock: two threads in one instance at once would race
    on its counter, its references and the in-place pre-steps. A second
    thread is refused rather than made to wait, because sharing an instance
    between threads is the mistake.
    """
    @functools.wraps(method)
    def guarded(self, *args, **kwargs):
        if not self._busy.acquire(False):
            raise RuntimeError(f"{type(self).__name__} is in use by another thread: use one per thread")
        try:
            return method(self, *args, **kwargs)
        finally:
            self._busy.release()
    return guarded


class MathInstance:
    """One of the math layer's 255 instances (``MathCreate`` ... ``MathDelete``).

    Use it as a context manager, or call :meth:`close`; an instance that is
    garbage-collected unclosed is deleted then. Use one instance from one
    thread at a time; separate instances may run in parallel threads (every
    call releases the GIL).

    Parameters
    ----------
    tag : int, optional
        OR-ed into the handle, as ``MathCreate`` does (only the handle's low
        8 bits name the slot).

    Raises
    ------
    KxError
        5010 when all 255 instances are in use.

    Examples
    --------
    >>> import numpy as np
    >>> from kxlayers import MathInstance, Process, Constant, Data
    >>> image = np.array([1, 2, 3], np.int16)
    >>> out = np.empty(3, np.float64)
    >>> with MathInstance() as math:
    ...     math.set_process(Process.MULTIPLY_CONSTANT)
    ...     math.set_constant(Constant.A, 0.5)
    ...     math.set_data(Data.OPERAND0, image)
    ...     math.process(out)
    <ErrorCode.SUCCESS: 0>
    >>> out.tolist()
    [0.5, 1.0, 1.5]
    """

    def __init__(self, tag=0):
        self._busy = threading.Lock()
        self._handle = None
        # data code -> (record, array): what the layer holds a pointer to.
        self._borrowed = {}
        self._layer = _library.framecalc()
        handle = ctypes.c_uint32()
        with _table_lock:
            check(self._layer.MathCreate(0, tag, ctypes.byref(handle)), "MathCreate")
        self._handle = handle.value

    @property
    def handle(self):
        """The handle ``MathCreate`` returned (slot OR tag)."""
        self._require_open()
        return self._handle

    @property
    def closed(self):
        return self._handle is None

    def _require_open(self):
        if self._handle is None:
            raise ValueError("the math instance is closed")

    @exclusive
    def close(self):
        """``MathDelete``: free the slot and its reference copies, drop the borrowed arrays."""
        handle, self._handle = self._handle, None
        if handle is not None:
            with _table_lock:
                self._layer.MathDelete(handle)
            self._borrowed.clear()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def __del__(self):
        if hasattr(self, "_busy"):
            self.close()

    def __repr__(self):
        state = "closed" if self._handle is None else f"handle={self._handle:#x}"
        return f"<MathInstance {state}>"

    @exclusive
    def set_process(self, code, on=True):
        """``MathSetProcess``: select a process code, or switch an online step (``Step``) on or off.

        Raises
        ------
        KxError
            8005 for a code the layer does not know.
        """
        self._require_open()
        check(self._layer.MathSetProcess(self._handle, int(code), 1 if on else 0), "MathSetProcess")

    @exclusive
    def set_constant(self, code, value):
        """``MathSetConstant``: store a numbered constant (``Constant``); unknown codes are ignored."""
        self._require_open()
        check(self._layer.MathSetConstant(self._handle, int(code), float(value)), "MathSetConstant")

    @exclusive
    def set_data(self, code, array, element_type=None):
        """``MathSetData``: hand over a numbered record (``Data``).

        Operands 0 and 1 and the online input are borrowed: the layer keeps a
        pointer to the array's memory, so this instance keeps the array (and
        its record) alive until the code is set again or the instance is
        closed. Deleting your own name for the array is therefore safe.
        Writing into it or resizing it changes what the layer reads, as in C.
        The reference frames (dark, gain, log factor) are copied at once.

        Parameters
        ----------
        code : Data or int
        array : numpy.ndarray or None
            C-contiguous. ``None`` passes a null record (the layer accepts
            that for the operands only).
        element_type : RGB24, C24 or dtype, optional
            The element type of the record; by default the array's dtype.
            Needed for ``uint8`` arrays of 3-byte pixels.

        Raises
        ------
        TypeError, ValueError
            For an array that cannot be passed by pointer.
        KxError
            The layer's code: 8006 for an online input of another type, 8000
            or 8001 for a reference frame it cannot convert.
        """
        self._require_open()
        code = int(code)
        record = None if array is None else make_record(array, "array", element_type)
        result = self._layer.MathSetData(self._handle, code, record)
        if code in BORROWED_DATA_CODES and result == ErrorCode.SUCCESS:
            if record is None:
                self._borrowed.pop(code, None)
            else:
                self._borrowed[code] = (record, array)
        check(result, "MathSetData")

    @exclusive
    def set_data_record(self, code, record, owner):
        """``MathSetData`` with a ready ``KxdDataStruct``.

        For a borrowed code the instance keeps ``record`` and ``owner`` (the
        object whose memory the record points into) alive; the layer reads
        the record on every use, so its fields may be changed in between,
        as a C host may.
        """
        self._require_open()
        code = int(code)
        result = self._layer.MathSetData(self._handle, code, record)
        if code in BORROWED_DATA_CODES and result == ErrorCode.SUCCESS:
            self._borrowed[code] = (record, owner)
        check(result, "MathSetData")

    @exclusive
    def process(self, out, element_type=None):
        """``MathProcessData`` with ``out`` as the record it writes.

        Returns
        -------
        ErrorCode
            ``SUCCESS``, or ``DOMAIN`` (8003) when some elements were out of
            the operation's domain (a zero divisor, a logarithm or square
            root of a value not above 0): those elements are 0 and all others
            are written. 8003 is a result, not a failure, so it is returned.

        Raises
        ------
        KxError
            Every other non-zero code.
        """
        self._require_open()
        record = make_record(out, "out", element_type, writable=True)
        return self._process_record(record)

    @exclusive
    def process_record(self, record):
        """``MathProcessData`` on a ready ``KxdDataStruct``, as :meth:`process`.

        The caller keeps the record's buffer alive during the call.
        """
        self._require_open()
        return self._process_record(record)

    def _process_record(self, record):
        result = self._layer.MathProcessData(self._handle, record)
        if result == ErrorCode.DOMAIN:
            return ErrorCode.DOMAIN
        if result:
            raise KxError(result, "MathProcessData")
        return ErrorCode.SUCCESS

    @exclusive
    def reset(self):
        """``MathReset``: the frame counter back to 0, so the next frame starts a summing run."""
        self._require_open()
        check(self._layer.MathReset(self._handle), "MathReset")


def math_version():
    """``MathVerOfDLL``: (major, minor, release, build) of the math layer."""
    layer = _library.framecalc()
    parts = [ctypes.c_uint32() for _ in range(4)]
    check(layer.MathVerOfDLL(0, *[ctypes.byref(p) for p in parts]), "MathVerOfDLL")
    return tuple(p.value for p in parts)
