"""The math layer called as a C host calls it, declared here independently
of the package, so a wrong binding in the package cannot hide in both."""

import ctypes
from ctypes import POINTER, c_double, c_int16, c_int32, c_uint16, c_uint32

import numpy as np

import kxlayers._library as library

TYPE_CODE = {np.int8: 1, np.int16: 2, np.int32: 3, np.float32: 4, np.float64: 5, np.uint8: 6, np.uint16: 7,
             np.uint32: 8}
TYPE_CODE = {np.dtype(k): v for k, v in TYPE_CODE.items()}
RGB24_CODE, C24_CODE = 11, 15


class Record(ctypes.Structure):
    _fields_ = [("data", ctypes.c_void_p), ("xSize", c_uint32), ("ySize", c_uint32), ("type", c_uint32),
                ("zSize", c_uint32), ("r1", c_uint32), ("r2", c_uint32), ("r3", c_uint32), ("r4", c_uint32)]


def record(array, columns, rows, code=None):
    return Record(array.ctypes.data, columns, rows, TYPE_CODE[array.dtype] if code is None else code, 1)


def flat_record(array, code=None):
    """All of the array as one row."""
    count = array.size // 3 if code in (RGB24_CODE, C24_CODE) else array.size
    return record(array, count, 1, code)


class RawMath:
    def __init__(self):
        self.dll = ctypes.CDLL(library.find_library("framecalc"))
        rec = POINTER(Record)
        for name, args in {"MathCreate": [c_uint32, c_uint32, POINTER(c_uint32)], "MathDelete": [c_uint32],
                           "MathReset": [c_uint32], "MathSetProcess": [c_uint32, c_int32, c_uint32],
                           "MathSetConstant": [c_uint32, c_int32, c_double],
                           "MathSetData": [c_uint32, c_int32, rec], "MathProcessData": [c_uint32, rec],
                           "MathBayerSimple": [rec, rec, c_uint16]}.items():
            function = getattr(self.dll, name)
            function.argtypes, function.restype = args, c_int32
            setattr(self, name, function)
        typed = [rec, rec, c_uint16, c_double, c_double, c_double, c_int32, c_int32, c_int32, c_int16, c_uint16]
        for name, mangled in {"U8": "_Z22MathBayerInterpolateU8P13KxdDataStructS0_tdddiiist",
                              "U16": "_Z23MathBayerInterpolateU16P13KxdDataStructS0_tdddiiist",
                              "I16": "_Z23MathBayerInterpolateI16P13KxdDataStructS0_tdddiiist",
                              "U32": "_Z23MathBayerInterpolateU32P13KxdDataStructS0_tdddiiist",
                              "I32": "_Z23MathBayerInterpolateI32P13KxdDataStructS0_tdddiiist"}.items():
            function = getattr(self.dll, mangled)
            function.argtypes, function.restype = typed, c_int32
            setattr(self, "BayerInterpolate" + name, function)
        self.Devevoze = self.dll._Z31MathBayerInterpolateU16DevevozeP13KxdDataStructS0_t
        self.Devevoze.argtypes, self.Devevoze.restype = [rec, rec, c_uint16], c_int32
        self.U8xxx = self.dll._Z25MathBayerInterpolateU8xxxP13KxdDataStructS0_
        self.U8xxx.argtypes, self.U8xxx.restype = [rec, rec], c_int32
        self.Strided = self.dll._Z20MathBayerInterpolateP12tagRGBTRIPLEjjPtjjt
        self.Strided.argtypes = [ctypes.c_void_p, c_uint32, c_uint32, ctypes.c_void_p, c_uint32, c_uint32, c_uint16]
        self.Strided.restype = c_int32

    def create(self):
        handle = c_uint32()
        assert self.MathCreate(0, 0, ctypes.byref(handle)) == 0
        return handle.value

    def single_image(self, process, src, out, a=0.0, b=0.0, out_code=None):
        h = self.create()
        try:
            self.MathSetProcess(h, process, 1)
            self.MathSetConstant(h, 2, a)
            self.MathSetConstant(h, 3, b)
            s = flat_record(src)
            self.MathSetData(h, 0, s)
            return self.MathProcessData(h, flat_record(out, out_code))
        finally:
            self.MathDelete(h)

    def two_image(self, process, a, b, out):
        h = self.create()
        try:
            self.MathSetProcess(h, process, 1)
            ra, rb = flat_record(a), flat_record(b)
            self.MathSetData(h, 0, ra)
            self.MathSetData(h, 1, rb)
            return self.MathProcessData(h, flat_record(out))
        finally:
            self.MathDelete(h)

    def online_frames(self, frames, out_shape, out_dtype, steps=(), data=(), constants=(), input_code=None):
        """Frame by frame: one output per frame (a copy of the output after each call)."""
        h = self.create()
        keep = []
        try:
            for code, array in data:
                r = record(array, array.shape[-1], array.shape[0])
                keep.append(r)
                assert self.MathSetData(h, code, r) == 0
            for code, value in constants:
                self.MathSetConstant(h, code, value)
            for step in steps:
                assert self.MathSetProcess(h, step, 1) == 0
            self.MathSetProcess(h, 9000, 1)
            out = np.zeros(out_shape, out_dtype)
            results = []
            for frame in frames:
                rows, columns = frame.shape[0], frame.shape[1]
                code = input_code if input_code is not None else TYPE_CODE[frame.dtype]
                fr = record(frame, columns, rows, code)
                assert self.MathSetData(h, 9004, fr) == 0
                orec = record(out, out_shape[1], out_shape[0])
                results.append((self.MathProcessData(h, orec), out.copy()))
            return results
        finally:
            self.MathDelete(h)
