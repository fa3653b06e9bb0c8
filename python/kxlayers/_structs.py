"""The C records that cross the boundary, field for field as the headers
declare them (natural alignment, no packing)."""

import ctypes


class KxdDataStruct(ctypes.Structure):
    _fields_ = [
        ("data", ctypes.c_void_p),
        ("xSize", ctypes.c_uint32),
        ("ySize", ctypes.c_uint32),
        ("type", ctypes.c_uint32),
        ("zSize", ctypes.c_uint32),
        ("reserved1", ctypes.c_uint32),
        ("reserved2", ctypes.c_uint32),
        ("reserved3", ctypes.c_uint32),
        ("reserved4", ctypes.c_uint32),
    ]


class SPDVariableInfo(ctypes.Structure):
    _fields_ = [
        ("supported", ctypes.c_uint8),
        ("value", ctypes.c_double),
        ("defaultValue", ctypes.c_double),
        ("valueType", ctypes.c_int32),
        ("hostField5", ctypes.c_int32),
        ("minimum", ctypes.c_double),
        ("maximum", ctypes.c_double),
        ("increment", ctypes.c_double),
        ("name", ctypes.c_char * 40),
        ("description", ctypes.c_char * 132),
        ("hostField11", ctypes.c_int32),
        ("flags", ctypes.c_uint32),
    ]


class RGBTRIPLE(ctypes.Structure):
    _fields_ = [("rgbtBlue", ctypes.c_uint8), ("rgbtGreen", ctypes.c_uint8), ("rgbtRed", ctypes.c_uint8)]
