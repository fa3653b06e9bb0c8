"""The math layer's entry points, one to one."""

import ctypes
import functools
import os
import threading

from . import _call, _library, _validate
from .codes import Data, Process, Step
from .records import fill_record, make_record

# Records the layer keeps a pointer to; all other data codes are copied at once.
BORROWED_DATA_CODES = frozenset({Data.OPERAND0, Data.OPERAND1, Data.ONLINE_INPUT})
_STEP_CODES = frozenset(int(s) for s in Step)
_PRE_STEP_CODES = frozenset({Step.FLIP_VERTICAL, Step.FLIP_HORIZONTAL, Step.ROTATE90})

# MathCreate claims a slot of one table shared by the whole process without a
# lock of its own: two threads creating at once could claim the same slot.
# Re-entrant, because the collector may delete an unreachable instance
# (``__del__``) in the middle of a create in this same thread, and so may a
# signal handler's own calls.
_table_lock = threading.RLock()


def _take_locks():
    # In the order a thread can nest them: a collection during the first
    # load or during a detector call may delete an instance, which takes
    # the table's lock.
    _library._lock.acquire()
    _library._sensorlink_lock.acquire()
    _table_lock.acquire()


def _give_locks_back():
    _table_lock.release()
    _library._sensorlink_lock.release()
    _library._lock.release()


def _new_locks():
    global _table_lock
    _table_lock = threading.RLock()
    _library._sensorlink_lock = threading.RLock()
    _library._lock = threading.RLock()


# A fork copies only the forking thread: a lock another thread held at that
# moment would stay taken in the child for ever, and the child's first load
# or create, or the deletion of the other threads' instances as the child
# drops those threads, would wait on it. So the forking thread takes the
# locks across the fork (waiting for a load or a create in progress), and
# the child starts with new ones.
if hasattr(os, "register_at_fork"):
    os.register_at_fork(before=_take_locks, after_in_parent=_give_locks_back, after_in_child=_new_locks)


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
        OR-ed into the handle, as ``MathCreate`` does (such as the device
        identifier 0x3000000). The handle's low 8 bits name the slot, so a
        tag with any of them set is refused: its handle would name another
        instance's slot.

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
        # data code -> (record, array, element type, name): what the layer
        # holds a pointer to. The record is filled afresh from the array
        # before every MathProcessData, so an array resized or re-typed in
        # place since set_data is described as it is, or refused.
        self._borrowed = {}
        self._process_code = int(Process.NONE)
        self._pre_steps = set()     # the flips and the turn switched on: they write the online input
        tag = _validate.tag(tag)
        self._layer = _library.framecalc()
        self._handle = _call.create_instance(self._layer, tag, _table_lock)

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

    def __reduce__(self):
        # A copy would hold the same handle, and closing it would delete the
        # slot another instance may have taken since.
        raise TypeError("a MathInstance is a slot of this process's math layer and cannot be copied or pickled: "
                        "make another (an OnlinePipeline pickles as its settings)")

    def __repr__(self):
        state = "closed" if self._handle is None else f"handle={self._handle:#x}"
        return f"<MathInstance {state}>"

    @exclusive
    def set_process(self, code, on=True):
        """``MathSetProcess``: select a process code, or switch an online step (``Step``) on or off.

        Raises
        ------
        ValueError
            For a code outside the layer's table (which would answer 8005).
        """
        self._require_open()
        code = _validate.code(code, "process code", _validate.SET_PROCESS_CODES, "MathSetProcess")
        on = _validate.flag(on, "on")
        # What the checks of process() go by is changed before the call, and
        # put back only when the layer refuses: a KeyboardInterrupt raised as
        # the call returns must not leave them checking for the old process
        # (a Bayer process's output size unchecked).
        previous = self._process_code, set(self._pre_steps)
        # Switching a step also selects online processing.
        self._process_code = int(Process.ONLINE) if code in _STEP_CODES else code
        if code in _PRE_STEP_CODES:
            (self._pre_steps.add if on else self._pre_steps.discard)(code)
        result = self._layer.MathSetProcess(self._handle, code, 1 if on else 0)
        if result:
            self._process_code, self._pre_steps = previous
        _call.check(result, "MathSetProcess")

    @exclusive
    def set_constant(self, code, value):
        """``MathSetConstant``: store a numbered constant (``Constant``).

        Raises
        ------
        ValueError
            For a code the layer has no constant for (it would ignore it).
        TypeError
            For a value that is not a real number.
        """
        self._require_open()
        code = _validate.code(code, "constant code", _validate.SET_CONSTANT_CODES, "MathSetConstant")
        _call.check(self._layer.MathSetConstant(self._handle, code, _validate.real(value, "value")),
                    "MathSetConstant")

    @exclusive
    def set_data(self, code, array, element_type=None, name="array"):
        """``MathSetData``: hand over a numbered record (``Data``).

        Operands 0 and 1 and the online input are borrowed: the layer keeps a
        pointer to the array's memory, so this instance keeps the array (and
        its record) alive until the code is set again or the instance is
        closed. Deleting your own name for the array is therefore safe.
        Writing into it changes what the layer reads, as in C; an array
        resized or reshaped in place is described afresh (or refused) by the
        next :meth:`process`. The reference frames (dark, gain, log factor)
        are copied at once.

        Parameters
        ----------
        code : Data or int
        array : numpy.ndarray or None
            C-contiguous. ``None`` passes a null record (the layer accepts
            that for the operands only).
        element_type : RGB24, C24 or dtype, optional
            The element type of the record; by default the array's dtype.
            Needed for ``uint8`` arrays of 3-byte pixels.
        name : str
            The name refusals give the array.

        Raises
        ------
        TypeError, ValueError
            For an array that cannot be passed by pointer, or a code the
            layer has no data for.
        KxError
            The layer's code: 8006 for an online input of another type, 8000
            or 8001 for a reference frame it cannot convert.
        """
        self._require_open()
        code = _validate.code(code, "data code", _validate.SET_DATA_CODES, "MathSetData")
        record = None if array is None else make_record(array, name, element_type)
        self._borrow(code, None if record is None else (record, array, element_type, name), record)

    @exclusive
    def set_data_record(self, code, record, owner):
        """``MathSetData`` with a ready ``KxdDataStruct``.

        For a borrowed code the instance keeps ``record`` and ``owner`` (the
        object whose memory the record points into) alive; the layer reads
        the record on every use, so its fields may be changed in between,
        as a C host may. The record is passed as it is: this is the one
        path whose memory the package cannot check.
        """
        self._require_open()
        code = _validate.code(code, "data code", _validate.SET_DATA_CODES, "MathSetData")
        self._borrow(code, (record, owner, None, None), record)

    def _borrow(self, code, entry, record):
        """``MathSetData``. For a borrowed code the new record and its array
        are kept alive from before the call, and the old ones dropped, unless
        the layer refuses: were the call to end in a KeyboardInterrupt just
        as it returns, the layer would point at memory nothing keeps alive."""
        borrowed = code in BORROWED_DATA_CODES
        if borrowed:
            previous = self._borrowed.pop(code, None)
            if entry is not None:
                self._borrowed[code] = entry
        result = self._layer.MathSetData(self._handle, code, record)
        if borrowed and result:
            self._borrowed.pop(code, None)
            if previous is not None:
                self._borrowed[code] = previous
        _call.check(result, "MathSetData")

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
        ValueError
            For a borrowed array that can no longer be passed (changed in
            place since :meth:`set_data`), or an ``out`` too small for the
            pixels the typed Bayer interpolation (2001) writes.
        """
        self._require_open()
        record = make_record(out, "out", element_type, writable=True)
        self._refresh_borrowed()
        if self._process_code == Process.BAYER_INTERPOLATE:
            self._check_bayer_output(out)
        elif self._process_code == Process.BAYER_SIMPLE:
            self._check_halving(out, record)
        return _call.outcome(self._layer.MathProcessData(self._handle, record), "MathProcessData")

    @exclusive
    def process_record(self, record):
        """``MathProcessData`` on a ready ``KxdDataStruct``, as :meth:`process`.

        The record is the caller's own: it is passed as it is, and its
        buffer must hold what it declares.
        """
        self._require_open()
        self._refresh_borrowed()
        return _call.outcome(self._layer.MathProcessData(self._handle, record), "MathProcessData")

    def _refresh_borrowed(self):
        for code, (record, array, element_type, name) in self._borrowed.items():
            if name is None:
                continue
            online_input = code == Data.ONLINE_INPUT
            if online_input and element_type is None:
                # The type was accepted by MathSetData; an in-place re-type may not be.
                _validate.ndarray(array, name)
                _validate.numeric_array(array, name, _validate.ONLINE_INPUT_DTYPES)
            # The pre-steps rearrange the online input in place.
            writes = online_input and self._process_code == Process.ONLINE and bool(self._pre_steps)
            fill_record(record, array, name, element_type, writable=writes)

    def _check_bayer_output(self, out):
        # The typed interpolation writes operand 0's rows x columns pixels
        # into the output's memory without looking at its sizes.
        borrowed = self._borrowed.get(Data.OPERAND0)
        if borrowed is not None:
            source = borrowed[0]
            _validate.bayer_output(out, "out", source.xSize * source.ySize)

    def _check_halving(self, out, record):
        borrowed = self._borrowed.get(Data.OPERAND0)
        if borrowed is not None:
            source_record, source = borrowed[0], borrowed[1]
            _validate.halving_buffers(out, record.xSize * record.ySize, source,
                                      source_record.xSize * source_record.ySize)

    @exclusive
    def reset(self):
        """``MathReset``: the frame counter back to 0, so the next frame starts a summing run."""
        self._require_open()
        _call.check(self._layer.MathReset(self._handle), "MathReset")


def math_version():
    """``MathVerOfDLL``: (major, minor, release, build) of the math layer."""
    layer = _library.framecalc()
    parts = [ctypes.c_uint32() for _ in range(4)]
    _call.check(layer.MathVerOfDLL(0, *[ctypes.byref(p) for p in parts]), "MathVerOfDLL")
    return tuple(p.value for p in parts)
