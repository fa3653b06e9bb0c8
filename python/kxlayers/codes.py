"""The layers' numbered codes under the names of the public C headers.

Each class mirrors one C enumeration with its prefix dropped:
``ElementType`` is ``KXD_*``, ``ErrorCode`` is ``KXE_*``, ``Process`` is
``KX_PROCESS_*``, ``Step`` is ``KX_STEP_*``, ``OnlineFlag`` is
``KX_ONLINE_*``, ``Constant`` is ``KX_CONSTANT_*``, ``Data`` is
``KX_DATA_*``, ``Bayer`` is ``KX_BAYER_*``, ``Variable`` is the variable
numbers ``SPD_VARIABLE_*`` and ``Spd`` the detector layer's other ``SPD_*``
numbers. The test suite reads the headers and compares, so a code
added or renumbered there cannot drift from here.

Examples
--------
>>> from kxlayers.codes import Process, ErrorCode
>>> int(Process.DIVIDE), ErrorCode(8003).name
(3, 'DOMAIN')
"""

from enum import IntEnum, IntFlag


class ElementType(IntEnum):
    I8 = 1
    I16 = 2
    I32 = 3
    F32 = 4
    F64 = 5
    U8 = 6
    U16 = 7
    U32 = 8
    RGB24 = 11
    C24 = 15


class ErrorCode(IntEnum):
    SUCCESS = 0
    VARIABLE_NOT_SUPPORTED = 5006
    NO_FREE_INSTANCE = 5010
    STATISTIC_TYPE = 5020
    NO_NAME_BUFFER = 6003
    NO_SUCH_DEVICE = 6005
    NO_DATA = 8000
    TYPE_NOT_SUPPORTED = 8001
    STEPS_CANNOT_COMBINE = 8002
    DOMAIN = 8003
    COUNT_MISMATCH = 8004
    PROCESS_NOT_SUPPORTED = 8005
    ONLINE_TYPE_NOT_SUPPORTED = 8006
    INSTRUMENT_CALL_FAILED = 10000
    DETECTOR_NOT_VALID = 10001
    DETECTOR_TYPE_RANGE = 10002
    BIPOLAR_NOT_SET = 10003
    UNIPOLAR_NOT_SET = 10004
    NO_INSTRUMENT = 10005
    READOUT_NOT_OPENED = 10006


class Process(IntEnum):
    NONE = 0
    ADD = 1
    SUBTRACT = 2
    DIVIDE = 3
    MULTIPLY = 4
    INERT_5 = 5
    INERT_6 = 6
    INERT_8 = 8
    INERT_9 = 9
    CLAMP = 256
    BAND = 500
    ADD_CONSTANT = 501
    SUBTRACT_CONSTANT = 502
    MULTIPLY_CONSTANT = 503
    DIVIDE_CONSTANT = 504
    LOG10 = 505
    LN = 506
    SQRT = 507
    RECIPROCAL = 508
    CONVERT = 509
    BAYER_SIMPLE = 2000
    BAYER_INTERPOLATE = 2001
    INERT_2002 = 2002
    ONLINE = 9000


class Step(IntEnum):
    DARK = 9001
    GAIN = 9002
    SUM = 9003
    ROTATE90 = 9004
    FLIP_VERTICAL = 9005
    FLIP_HORIZONTAL = 9006
    LOG = 9007
    THRESHOLD = 9008
    CLIP = 9009


class OnlineFlag(IntFlag):
    DARK = 0x001
    GAIN = 0x002
    SUM = 0x004
    THRESHOLD = 0x008
    LOG = 0x010
    FLIP_VERTICAL = 0x020
    ROTATE90 = 0x040
    FLIP_HORIZONTAL = 0x080
    CLIP = 0x100


class Constant(IntEnum):
    A = 2
    B = 3
    A_4 = 4
    B_5 = 5
    A_6 = 6
    B_7 = 7
    A_2000 = 2000
    A_2001 = 2001
    A_2002 = 2002
    FRAME_COUNT = 9002
    RED_GAIN = 9009
    GREEN_GAIN = 9010
    BLUE_GAIN = 9011
    RED_OFFSET = 9012
    GREEN_OFFSET = 9013
    BLUE_OFFSET = 9014
    BAYER_RESERVED = 9015
    BAYER_PATTERN = 9016


class Data(IntEnum):
    OPERAND0 = 0
    OPERAND1 = 1
    DARK = 9000
    RECIPROCAL = 9001
    LOG_FACTOR = 9003
    ONLINE_INPUT = 9004
    FLAT_BY_MEAN = 9005
    FLAT_BY_MAXIMUM = 9006
    FLAT_BY_MAXIMUM_2 = 9007


class Bayer(IntEnum):
    RGGB = 1
    GBRG = 2
    BGGR = 3
    GRBG = 4


class Variable(IntEnum):
    AVERAGE_READS = 1
    EXPOSURE_MS = 2


class Spd(IntEnum):
    """The detector layer's other numbers (``SPD_*``)."""
    VARIABLE_INFO_FLAGS = 0x4EF
    HANDLE_DEVICE_MASK = 0xFF
    HANDLE_OPENED_BIT = 0x8000
    DEVICE_COUNT_MAX = 16
    DEVICE_NAME_SIZE = 255
    DEVICE_ID_BASE = 0x7000000
    DEVICE_CLASS = 7


# Name and meaning of every code, as KxeDescribeError in kx_common.h gives them.
ERROR_TEXT = {
    0: ("success", "success"),
    5006: ("variable not supported", "variable number not supported"),
    5010: ("no free instance", "no free math instance"),
    5020: ("statistic type", "element type not supported by a statistic"),
    6003: ("no name buffer", "no buffer for the device name"),
    6005: ("no such device", "no such configured device"),
    8000: ("no data", "no data"),
    8001: ("type not supported", "element type not supported"),
    8002: ("steps cannot combine", "online steps cannot be combined"),
    8003: ("domain", "value outside the domain of the operation"),
    8004: ("count mismatch", "element counts differ"),
    8005: ("process not supported", "process code not supported"),
    8006: ("online type", "element type not supported for the online input"),
    10000: ("instrument call failed", "instrument library call failed"),
    10001: ("detector not valid", "detector number not valid"),
    10002: ("detector type range", "detector type out of range"),
    10003: ("bipolar not set", "bipolar mode not set"),
    10004: ("unipolar not set", "unipolar mode not set"),
    10005: ("no instrument", "no instrument found"),
    10006: ("readout not opened", "readout not opened"),
}
UNKNOWN_CODE_TEXT = ("unknown code", "not a code of this interface")


def describe_error(code):
    """Name and meaning of a layer's result code, as ``KxeDescribeError``.

    Examples
    --------
    >>> describe_error(8004)
    ('count mismatch', 'element counts differ')
    >>> describe_error(1)
    ('unknown code', 'not a code of this interface')
    """
    return ERROR_TEXT.get(int(code), UNKNOWN_CODE_TEXT)
