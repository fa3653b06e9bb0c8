"""The single-image and two-image operations as calls of the thread's
instance, in pieces the layer's element count admits.

The layer counts a record's elements in 32 bits (at most 2^31 - 1), and
these operations pair element k of each record with element k of the
result, so a larger array is processed as consecutive pieces, each its own
``MathProcessData`` call, with the same result one call would give. An
operand with fewer elements than the result (a frame over a stack) repeats
along the result's leading axes.
"""

import struct

import numpy as np

from . import _call, _validate
from ._scratch import release, thread_scratch
from .codes import Constant, Data, ElementType, ErrorCode, Process
from .records import CODE_OF_DTYPE, data_pointer

_NAMES = {int(p): p.name.lower() for p in Process}
_CONSTANT_BITS = struct.Struct("=dd")
# Pieces of a large array: a power of two, so every piece but the last keeps
# the alignment of the array's start.
PIECE = 1 << 30
# A repeating operand smaller than this is tiled to about this many elements
# first, so a stack of small frames takes few calls.
_TILED_ELEMENTS = 1 << 20


class Operand:
    """An array as the layer reads it: its element code, count and size."""
    __slots__ = ("array", "name", "code", "count", "itemsize")

    def __init__(self, array, name, pixels=False, writable=False):
        if type(array) is not np.ndarray:
            _validate.ndarray(array, name)
        flags = array.flags
        if not (flags.c_contiguous and flags.aligned and (flags.writeable or not writable)):
            _validate.layout(array, name, writable)
        if pixels:
            _validate.pixel_array(array, name, "rgb24")
            self.code, self.count, self.itemsize = ElementType.RGB24, array.size // 3, 3
        else:
            code = CODE_OF_DTYPE.get(array.dtype)
            if code is None:
                _validate.numeric_array(array, name)
            self.code, self.count, self.itemsize = code, array.size, array.itemsize
        self.array, self.name = array, name


def _select(scratch, process, constants):
    # What the instance holds is forgotten before it is changed: a
    # KeyboardInterrupt is raised as soon as an entry point returns, and a
    # remembered value the layer no longer holds would keep the next call
    # from sending it again (that call would run the other process or constant).
    layer, handle = scratch.layer, scratch.handle
    if scratch.process != process:
        scratch.process = None
        _call.check(layer.MathSetProcess(handle, process, 1), "MathSetProcess")
        scratch.process = process
    # Compared as bytes: -0.0 and 0.0 give different sums, and NaN equals nothing.
    if constants is not None and scratch.constants != (packed := _CONSTANT_BITS.pack(*constants)):
        scratch.constants = None
        layer.MathSetConstant(handle, Constant.A, constants[0])
        layer.MathSetConstant(handle, Constant.B, constants[1])
        scratch.constants = packed


def _apart(out, operands):
    """The operands with each one that overlaps ``out`` other than element
    for element (``out=a[1:]`` with ``a[:-1]``, a wider ``out`` viewing the
    input, a frame of ``out`` repeated over it) replaced by a copy: the
    layer writes element k before it reads element k + 1, so it would read
    results in place of the input. ``out`` that is the operand itself, at
    the same address with the same element size, stays in place."""
    out_start = data_pointer(out.array)
    out_end = out_start + out.array.nbytes
    apart = None
    for index, operand in enumerate(operands):
        start = data_pointer(operand.array)
        if start < out_end and out_start < start + operand.array.nbytes and not (
                start == out_start and operand.itemsize == out.itemsize and operand.count == out.count):
            if apart is None:
                apart = list(operands)
            copy = object.__new__(Operand)
            copy.array = operand.array.copy()
            copy.name, copy.code, copy.count, copy.itemsize = operand.name, operand.code, operand.count, \
                operand.itemsize
            apart[index] = copy
    return operands if apart is None else apart


def run(process, out, operands, constants=None):
    """``out`` = process(operands), element by element. Each operand holds
    as many elements as ``out``, or (repeating) a divisor of that count,
    which the caller has checked is a trailing part of the shape."""
    operands = _apart(out, operands)
    scratch = thread_scratch()
    try:
        _select(scratch, process, constants)
        total = out.count
        if total <= _validate.COUNT_LIMIT and operands[0].count == total and operands[-1].count == total:
            return _one_call(scratch, process, out, operands)
        operands = [_tiled(operand, total) if operand.count < total else operand for operand in operands]
        return _pieces(scratch, process, out, operands, total)
    finally:
        release(scratch)


def one_call(process, out, operands, constants=None):
    """One call with the records' true counts, for the layer to refuse
    counts that differ (8004) or are 0 (8000)."""
    operands = _apart(out, operands)
    scratch = thread_scratch()
    try:
        _select(scratch, process, constants)
        return _one_call(scratch, process, out, operands)
    finally:
        release(scratch)


def _fill(record, operand, offset, count):
    record.data = data_pointer(operand.array) + offset * operand.itemsize
    record.xSize = count
    record.ySize = 1
    record.type = operand.code


def _one_call(scratch, process, out, operands):
    layer, handle, records = scratch.layer, scratch.handle, scratch.records
    _fill(records[0], operands[0], 0, operands[0].count)
    if len(operands) > 1:
        _fill(records[1], operands[1], 0, operands[1].count)
    _fill(records[2], out, 0, out.count)
    # Operand pointers are set again before every use of this instance, so
    # the stale ones the layer keeps after the call are never read.
    layer.MathSetData(handle, Data.OPERAND0, records[0])
    if len(operands) > 1:
        layer.MathSetData(handle, Data.OPERAND1, records[1])
    if _call.outcome(layer.MathProcessData(handle, records[2]), "MathProcessData") == ErrorCode.DOMAIN:
        _call.warn_domain(_NAMES[process])
    return out.array


def _tiled(operand, total):
    """A repeating operand of few elements repeated into a buffer of about
    _TILED_ELEMENTS: still repeating, so any prefix of a repeat is right."""
    if operand.count >= _TILED_ELEMENTS or operand.count == 0:
        return operand
    factor = min(total // operand.count, _TILED_ELEMENTS // operand.count)
    if factor <= 1:
        return operand
    tiled = object.__new__(Operand)
    tiled.array = np.tile(operand.array.reshape(-1), factor)
    tiled.name, tiled.code, tiled.itemsize = operand.name, operand.code, operand.itemsize
    tiled.count = operand.count * factor
    return tiled


def _pieces(scratch, process, out, operands, total):
    layer, handle, records = scratch.layer, scratch.handle, scratch.records
    period = min(operand.count for operand in operands + [out])
    piece = min(period, PIECE) if period > _validate.COUNT_LIMIT else period
    domain = False
    for block in range(0, total, period):
        block_length = min(period, total - block)
        for start in range(0, block_length, piece):
            count = min(piece, block_length - start)
            for record, operand in zip(records, operands):
                _fill(record, operand, start if operand.count < total else block + start, count)
            _fill(records[2], out, block + start, count)
            layer.MathSetData(handle, Data.OPERAND0, records[0])
            if len(operands) > 1:
                layer.MathSetData(handle, Data.OPERAND1, records[1])
            result = _call.outcome(layer.MathProcessData(handle, records[2]), "MathProcessData")
            domain = domain or result == ErrorCode.DOMAIN
    if domain:
        _call.warn_domain(_NAMES[process])
    return out.array
