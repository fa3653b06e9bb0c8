"""Every check of an argument: the one place that raises TypeError or
ValueError about what a caller passed.

Nothing here remembers an array: each call looks at the array as it is now
(an array can be resized, reshaped or re-typed in place between calls).
"""

import collections.abc
import math
import numbers
import operator

import numpy as np

from .codes import Bayer, Constant, Data, Process, Step

# The layer counts a record's elements as xSize x ySize formed in 32 bits and
# read as signed, so a record describes at most 2^31 - 1 elements.
COUNT_LIMIT = 2 ** 31 - 1
# xSize, ySize and MathBayerInterpolate's row stride are unsigned 32-bit.
SIZE_LIMIT = 2 ** 32 - 1

NUMERIC_DTYPES = tuple(np.dtype(t) for t in (np.int8, np.int16, np.int32, np.float32, np.float64, np.uint8, np.uint16,
                                             np.uint32))
DTYPE_NAMES = "int8, int16, int32, float32, float64, uint8, uint16, uint32"

ONLINE_INPUT_DTYPES = tuple(np.dtype(t) for t in (np.uint16, np.int16, np.uint32, np.int32, np.uint8))

# kxhost's --type names. "i8" and "u8" are not among them: numpy reads them
# as the 64-bit integers, so taking them as kxhost's 8-bit types would
# quietly narrow a numpy user's results; they are refused with both meanings.
_KXHOST_TYPE_NAMES = {"i16": np.int16, "u16": np.uint16, "i32": np.int32, "u32": np.uint32, "f32": np.float32,
                      "f64": np.float64}
_AMBIGUOUS_TYPE_NAMES = {"i8": "int8", "u8": "uint8"}

# What to pass instead of a dtype the layer has no element type for.
_INSTEAD = {"i": "int32 (values within +-2^31) or float64", "u": "uint32 or float64", "f": "float32 or float64",
            "b": "uint8", "c": "two real arrays", "M": "int32 or float64", "m": "int32 or float64"}

# Process codes each entry accepts; anything else never reaches the layer.
SINGLE_IMAGE_CODES = frozenset({Process.CLAMP, Process.BAND, Process.ADD_CONSTANT, Process.SUBTRACT_CONSTANT,
                                Process.MULTIPLY_CONSTANT, Process.DIVIDE_CONSTANT, Process.LOG10, Process.LN,
                                Process.SQRT, Process.RECIPROCAL, Process.CONVERT})
TWO_IMAGE_CODES = frozenset({Process.ADD, Process.SUBTRACT, Process.DIVIDE, Process.MULTIPLY})
# MathSetProcess: the layer's own table (the inert codes included, as a C host may select them).
SET_PROCESS_CODES = frozenset(p for p in Process if p != Process.NONE) | frozenset(Step)
SET_CONSTANT_CODES = frozenset(Constant)
SET_DATA_CODES = frozenset(Data)
_CODE_TYPES = frozenset({int, Process, Step, Constant, Data})


def _type_name(value):
    return type(value).__name__


def ndarray(value, name, hint=""):
    if not isinstance(value, np.ndarray):
        if not hint and (hasattr(value, "__array__") or hasattr(value, "__array_interface__")
                         or isinstance(value, (memoryview, bytearray, list, tuple))):
            # Taken as it is, it would be a copy the caller never sees (an out
            # never written); the caller decides, and sees what np.asarray makes.
            hint = f" (np.asarray({name}) makes one, without a copy where it can)"
        raise TypeError(f"{name} must be a numpy array, not {_type_name(value)}{hint}")
    if isinstance(value, np.ma.MaskedArray):
        # The layer reads the data under the mask too: the mask would be dropped quietly.
        raise TypeError(f"{name} is a masked array, and the layer has no mask: pass {name}.filled(value) "
                        f"(or {name}.data to use the masked elements as they are)")
    return value


def layout(array, name, writable=False):
    """Refuse what the layer could only read through a copy."""
    flags = array.flags
    if not flags.c_contiguous:
        raise ValueError(f"{name} must be C-contiguous (the layer reads it by pointer); "
                         f"pass np.ascontiguousarray({name}) to copy it")
    if not flags.aligned:
        raise ValueError(f"{name} must be aligned to its element size; pass a copy of it")
    if writable and not flags.writeable:
        raise ValueError(f"{name} is read-only, and the layer writes into it")


def unsupported_dtype(dtype, name):
    dtype = np.dtype(dtype)
    if not dtype.isnative and dtype.newbyteorder("=") in NUMERIC_DTYPES:
        # A FITS file or another machine's archive: the same type in the
        # other byte order, not a type to widen to.
        native = dtype.newbyteorder("=")
        return TypeError(f"{name} has dtype {dtype}, {native} in the other byte order, which the layer would read "
                         f"as other values: pass {name}.astype(np.{native}) for this machine's order")
    instead = _INSTEAD.get(dtype.kind, DTYPE_NAMES)
    return TypeError(f"{name} has dtype {dtype}, for which the layer has no element type: pass "
                     f"{name}.astype(...) with {instead} (the layer's types are {DTYPE_NAMES})")


def numeric_array(array, name, accepted=NUMERIC_DTYPES):
    if array.dtype not in accepted:
        if accepted is NUMERIC_DTYPES:
            raise unsupported_dtype(array.dtype, name)
        names = ", ".join(str(d) for d in accepted)
        raise TypeError(f"{name} must have dtype {names}, not {array.dtype}")


def dtype_argument(dtype, name="dtype", pixels=("rgb24",)):
    """A dtype argument: one of the eight numeric dtypes (numpy's names or
    kxhost's "u16", "f32", ...), or a pixel kind of ``pixels``."""
    if dtype is None:
        # numpy reads None as float64: a missing setting would pick the arithmetic quietly.
        raise TypeError(f"{name}=None names no element type; pass one of {DTYPE_NAMES}"
                        + (", kxlayers.RGB24" if pixels else ""))
    if isinstance(dtype, str):
        if dtype in pixels:
            return dtype
        if dtype in _KXHOST_TYPE_NAMES:
            return np.dtype(_KXHOST_TYPE_NAMES[dtype])
        if dtype in _AMBIGUOUS_TYPE_NAMES:
            eight = _AMBIGUOUS_TYPE_NAMES[dtype]
            raise TypeError(f"{name}={dtype!r} is ambiguous: numpy reads it as {np.dtype(dtype)}, for which the "
                            f"layer has no element type, and kxhost as {eight}; pass {name}=np.{eight} or "
                            f"{name}={eight!r} for the 8-bit type")
    try:
        resolved = np.dtype(dtype)
    except TypeError:
        raise TypeError(f"{name}={dtype!r} is not a dtype; pass one of {DTYPE_NAMES}"
                        + (", kxlayers.RGB24" if pixels else "")) from None
    if resolved not in NUMERIC_DTYPES:
        spelled = f"{name}={getattr(dtype, '__name__', dtype)!s}"
        if not resolved.isnative and resolved.newbyteorder("=") in NUMERIC_DTYPES:
            native = resolved.newbyteorder("=")
            raise TypeError(f"{spelled} is {native} in the other byte order; the layer writes this machine's: pass "
                            f"{name}=np.{native} (and .astype('{resolved.str}') the result if a file needs it)")
        instead = _INSTEAD.get(resolved.kind, DTYPE_NAMES)
        raise TypeError(f"{spelled} means {resolved}, for which the layer has no element type: pass {instead} "
                        f"(the layer's types are {DTYPE_NAMES})")
    return resolved


def integer(value, name, low, high):
    """An integer argument in low..high, the range of its C type or of what
    it means; whole floats are taken, nothing is wrapped."""
    if isinstance(value, (bool, np.bool_, np.datetime64, np.timedelta64)):
        raise TypeError(f"{name} must be an integer, not {value!r}")
    try:
        number = operator.index(value)
    except TypeError:
        if not isinstance(value, numbers.Real):
            raise TypeError(f"{name} must be an integer, not {_type_name(value)}") from None
        if not (math.isfinite(value) and float(value).is_integer()):
            raise ValueError(f"{name} must be a whole number from {low} to {high}, not {value!r}") from None
        number = int(value)
    if not low <= number <= high:
        raise ValueError(f"{name} must be from {low} to {high}, not {number}")
    return number


def tag(value):
    """MathCreate's tag: OR-ed into the handle, whose low 8 bits name the
    slot, so a tag with any of them set would make a handle of another slot."""
    number = integer(value, "tag", 0, 2 ** 32 - 1)
    if number & 0xFF:
        raise ValueError(f"tag {number:#x} sets low bits of the handle, which name the slot: the handle would "
                         f"name another instance; pass a tag whose low 8 bits are 0 (such as 0x3000000)")
    return number


def flag(value, name):
    """A switch: True or False (numpy's bools, 0 and 1 too). Anything else,
    a string "false" read from a settings file above all, is refused rather
    than taken by its truth."""
    if isinstance(value, (bool, np.bool_)):
        return bool(value)
    try:
        number = operator.index(value)
    except TypeError:
        number = None
    if number not in (0, 1):
        raise TypeError(f"{name} must be True or False, not {value!r}")
    return bool(number)


def real(value, name):
    """A floating-point argument (a C double): any real number, NaN and infinities included."""
    if isinstance(value, np.ndarray) and value.ndim == 0:
        value = value[()]
    # numpy's times count as integers, but their unit would be dropped.
    if isinstance(value, (bool, np.bool_, np.datetime64, np.timedelta64)) or not isinstance(value, numbers.Real):
        raise TypeError(f"{name} must be a real number, not {_type_name(value)}")
    try:
        number = float(value)
    except OverflowError:
        number = math.inf
    # A Python integer past the range fails to convert; a long double past it
    # becomes an infinity without a word: both are refused alike.
    if math.isinf(number) and not (isinstance(value, (float, np.floating)) and np.isinf(value)):
        raise ValueError(f"{name} = {value!s} is beyond the range of a double")
    return number


def _in_order(values, name, what):
    """The items of a sequence argument; a set or a mapping has no order of
    its own (a dict would give its keys), so it is refused."""
    if isinstance(values, (collections.abc.Set, collections.abc.Mapping)):
        raise TypeError(f"{name} must be {what} in order (a tuple, a list, an array), not {_type_name(values)}")
    try:
        return list(values)
    except TypeError:
        raise TypeError(f"{name} must be {what}, not {_type_name(values)}") from None


def reals(values, name, count):
    items = _in_order(values, name, f"{count} real numbers")
    if len(items) != count:
        raise ValueError(f"{name} must be {count} numbers, not {len(items)}")
    return tuple(real(v, f"{name}[{k}]") for k, v in enumerate(items))


def integers(values, name, count, low, high):
    items = _in_order(values, name, f"{count} integers")
    if len(items) != count:
        raise ValueError(f"{name} must be {count} integers, not {len(items)}")
    return tuple(integer(v, f"{name}[{k}]", low, high) for k, v in enumerate(items))


def code(value, name, accepted, what):
    """A process, constant or data code from the table of the entry taking it."""
    if type(value) in _CODE_TYPES and value in accepted:
        return int(value)
    number = None
    if not isinstance(value, (bool, np.bool_)):
        try:
            number = operator.index(value)
        except TypeError:
            pass
    if number not in accepted:
        if len(accepted) <= 12:
            listed = ", ".join(f"{c.name} ({int(c)})" for c in sorted(accepted))
        else:
            listed = "see kxlayers.Process and kxlayers.Step"
        raise ValueError(f"{name} {value!r} is not a code {what} takes ({listed})")
    return number


def pattern(value, name="pattern"):
    if isinstance(value, (bool, np.bool_)) or not isinstance(value, (numbers.Integral, Bayer)) \
            or not 1 <= int(value) <= 4:
        raise ValueError(f"{name} must be Bayer.RGGB (1), GBRG (2), BGGR (3) or GRBG (4), not {value!r}")
    return int(value)


def shift(value, name="shift"):
    # The layer's argument is unsigned 16-bit and shifts by its value mod 32.
    return integer(value, name, 0, 0xFFFF)


def choice(value, name, options):
    if not isinstance(value, collections.abc.Hashable) or value not in options:
        spelled = ", ".join(repr(o) for o in options)
        raise ValueError(f"{name} must be one of {spelled}, not {value!r}")
    return options[value]


def element_count(shape):
    return math.prod(shape)


def count_within_limit(count, name, what):
    if count > COUNT_LIMIT:
        raise ValueError(f"{name} holds {count} elements; {what} holds at most 2^31 - 1 ({COUNT_LIMIT}), "
                         f"the layer's element count")


def side_within_limit(side, name, what):
    if side > SIZE_LIMIT:
        raise ValueError(f"{name} has a side of {side}; {what} takes at most 2^32 - 1 ({SIZE_LIMIT})")


def bayer_output(out, name, pixels):
    if out.nbytes < 3 * pixels:
        raise ValueError(f"{name} holds {out.nbytes} bytes; the typed interpolation of operand 0 writes "
                         f"{pixels} pixels of 3 bytes")


def halving_buffers(out, out_pixels, source, source_samples):
    """Process 2000 reads operand 0 as unsigned 16-bit samples and writes
    the output record's pixels as 3 bytes each, whatever either declares."""
    if source.nbytes < 2 * source_samples:
        raise ValueError(f"operand 0 holds {source.nbytes} bytes; the halving (process 2000) reads its "
                         f"{source_samples} elements as 16-bit samples: pass uint16 samples")
    if out.nbytes < 3 * out_pixels:
        raise ValueError(f"out holds {out.nbytes} bytes; the halving (process 2000) writes its {out_pixels} "
                         f"elements as pixels of 3 bytes: pass element_type=RGB24")


def pixel_array(array, name, kind):
    if array.dtype != np.uint8 or array.ndim < 2 or array.shape[-1] != 3:
        raise TypeError(f"{name} must be a uint8 array of shape (rows, columns, 3) for {kind.upper()} pixels, "
                        f"not {array.dtype} {array.shape}")


def image_axes(shape, name):
    if len(shape) == 0:
        raise ValueError(f"{name} must have at least one image axis")
    if len(shape) > 3:
        raise ValueError(f"{name} must have 1 to 3 image axes, not shape {shape}")


def same_count(name, count, other_name, other_count):
    if count != other_count:
        raise ValueError(f"{name} holds {count} elements and {other_name} {other_count}: they must be equal")


def frame(shape, dtype, name, colour_copy):
    """A camera frame of the online pipeline, by its shape and dtype:
    (rows, columns) of an input type, or (rows, columns, 3) uint8 pixels
    (C24, or RGB24 for a colour copy). Returns True for pixels."""
    if len(shape) == 3 and dtype == np.uint8 and shape[2] == 3:
        pixels = True
    elif len(shape) != 2:
        raise ValueError(f"{name} must be a frame of shape (rows, columns) or (rows, columns, 3), not {shape}")
    elif dtype not in ONLINE_INPUT_DTYPES:
        names = ", ".join(str(d) for d in ONLINE_INPUT_DTYPES)
        raise TypeError(f"{name} must have dtype {names} (or be (rows, columns, 3) uint8 pixels), not {dtype}")
    else:
        pixels = False
    if colour_copy and not pixels:
        raise TypeError(f"{name} must be (rows, columns, 3) uint8 RGB24 pixels for an RGB24 pipeline, "
                        f"not {dtype} {shape}")
    count_within_limit(shape[0] * shape[1], name, "a frame of the online pipeline")
    return pixels


def output(out, name, shape, dtype):
    ndarray(out, name)
    layout(out, name, writable=True)
    if out.dtype != dtype:
        raise TypeError(f"{name} must have the pipeline's dtype {dtype}, not {out.dtype}")
    if out.shape != shape:
        raise ValueError(f"{name} must have shape {shape}, not {out.shape}")


def run_sum_changed(out, shape, dtype):
    """The array a summing run returned and adds into, changed by its caller."""
    if not out.flags.writeable:
        what = "was made read-only"
    elif out.shape != shape or out.dtype != dtype or not out.flags.c_contiguous:
        what = f"was changed in place to {out.dtype} {out.shape}"
    else:
        what = "was resized in place (its old sum is gone)"
    raise ValueError(f"the running sum this pipeline returned ({dtype} {shape}) {what}, so the rest of the run "
                     f"cannot be added into it: call reset() to start a new run, or pass out= of your own")


def frame_apart_from_sum(sum_start, sum_bytes, frame_start, frame_bytes):
    if sum_start < frame_start + frame_bytes and frame_start < sum_start + sum_bytes and not (
            sum_start == frame_start and sum_bytes == frame_bytes):
        raise ValueError("frame overlaps the running sum this pipeline returned without being the same memory: "
                         "the pipeline would add its own results; pass a frame of its own memory")


def apart(out_start, out_bytes, in_start, in_bytes, name, input_name, same_memory_taken=True):
    """``out`` either is the input's own memory or lies apart from it: the
    pipeline writes an element of the output before it reads the input's
    later ones. ``same_memory_taken`` false: apart only (a stack whose
    frames are laid out unlike the results can share its bytes with them)."""
    if out_start < in_start + in_bytes and in_start < out_start + out_bytes and not (
            same_memory_taken and out_start == in_start and out_bytes == in_bytes):
        if same_memory_taken:
            raise ValueError(f"{name} overlaps {input_name} without being the same memory: the pipeline would read "
                             f"its own results; pass a separate {name} (or {name}={input_name} itself)")
        raise ValueError(f"{name} overlaps {input_name} without each result lying on its own frame's memory: the "
                         f"pipeline would read its own results; pass a separate {name}")


def reference(array, name, frame_shape, allow_reshape, turned):
    """A reference frame against the frames it corrects, as kxhost checks
    it: the (turned) frame's shape, or with allow_reshape at least as many
    elements, paired in memory order."""
    if array.shape == tuple(frame_shape):
        return
    frames = f"{frame_shape[0]} x {frame_shape[1]}" + (" after the quarter turn" if turned else "")
    shape = " x ".join(str(s) for s in array.shape)
    if not allow_reshape:
        raise ValueError(f"{name} is {shape}, the frames are {frames} (rows x columns); "
                         f"allow_reshape=True pairs the elements in memory order")
    needed = frame_shape[0] * frame_shape[1]
    if array.size < needed:
        raise ValueError(f"{name} holds {array.size} elements, fewer than the {needed} of a frame ({frames})")


def references_agree(references):
    """References given together must agree in shape (unless reshaping is allowed)."""
    shapes = {name: array.shape for name, array in references.items() if array is not None}
    if len(set(shapes.values())) > 1:
        listed = ", ".join(f"{name} {shape}" for name, shape in shapes.items())
        raise ValueError(f"the reference frames differ in shape ({listed}); each must have the frames' shape, "
                         f"or pass allow_reshape=True to pair elements in memory order")


def reference_array(array, name):
    ndarray(array, name)
    numeric_array(array, name)
    if array.ndim == 0:
        raise ValueError(f"{name} must be a frame of shape (rows, columns), not a 0-d array")
    count_within_limit(array.size, name, "a reference frame")
    if array.size == 0:
        raise ValueError(f"{name} holds no elements")


def alias(name, value, alias_name, alias_value, default):
    """kxhost's spelling of an option beside ours: either one, not both."""
    if alias_value is None:
        return value
    if not (value is default or (isinstance(value, (str, int)) and value == default)):
        raise TypeError(f"{name} and {alias_name} are the same option: pass one of them")
    return alias_value


def out_dtype_agrees(out, dtype):
    if dtype != out.dtype:
        raise TypeError(f"out has dtype {out.dtype}, but dtype={dtype} was asked for")


def result_type_named(operation):
    raise TypeError(f"{operation} needs dtype= or out= to name the result's element type")


def mosaic(array, name, accepted):
    ndarray(array, name)
    layout(array, name)
    if array.ndim != 2:
        raise ValueError(f"{name} must be a (rows, columns) array, not shape {array.shape}")
    numeric_array(array, name, accepted)


def pixel_output(out, shape, what=""):
    ndarray(out, "out")
    layout(out, "out", writable=True)
    if out.dtype != np.uint8 or out.shape != shape:
        raise ValueError(f"out must be a uint8 array of shape {shape}{what}, not {out.dtype} {out.shape}")


def pixels_apart(out, mosaic):
    # Each pixel is made from neighbouring samples, and written as it is made.
    if np.may_share_memory(out, mosaic):
        raise ValueError("out overlaps the mosaic: the interpolation would read pixels it has written; pass a "
                         "separate out")


def fixed_layout_options(method, given, crop_border):
    if given:
        raise ValueError(f"method={method!r} takes no {', '.join(given)}: it reads the fixed G R / B G layout "
                         f"without gains or offsets (use method='interpolate')")
    if method == "simple" and crop_border:
        raise ValueError("crop_border is for the full-size methods; method='simple' halves the frame")


def integer_samples(dtype, name):
    # The shift is picked from the largest sample as an integer: a NaN, a
    # complex or a structured maximum has none, a float or a bool one the
    # demosaicing functions would never take.
    if dtype.kind not in "iu":
        raise TypeError(f"{name} has dtype {dtype}: the shift is picked for integer samples (those the "
                        f"demosaicing functions take: uint8, uint16, int16, uint32, int32)")


def no_shift_for_bytes(shift_value):
    if shift_value:
        raise ValueError("8-bit fixed-pattern demosaicing takes no shift")


def strided_samples(samples):
    """A uint16 frame with adjacent columns and rows any whole number of
    samples apart; returns the row stride in samples, checked in full
    (Python integers: never cut to 32 bits)."""
    ndarray(samples, "samples")
    if samples.dtype != np.uint16 or samples.ndim != 2:
        raise TypeError(f"samples must be a uint16 (rows, columns) array, not {samples.dtype} {samples.shape}")
    row_stride, column_stride = samples.strides
    if column_stride != 2 or row_stride < 2 * samples.shape[1] or row_stride % 2 or not samples.flags.aligned:
        raise ValueError("samples must have adjacent columns and rows a whole number of samples apart, "
                         "at least a row long")
    side_within_limit(row_stride // 2, "samples' row stride (in samples)", "MathBayerInterpolate")
    side_within_limit(max(samples.shape), "samples", "MathBayerInterpolate")
    return row_stride // 2


def unmasked_block(block):
    if isinstance(block, np.ma.MaskedArray):
        raise TypeError("a block of the stack is a masked array, though the dask array says ndarray, and the layer "
                        "has no mask: fill it first (stack.map_blocks(np.ma.filled, value))")


def block_shape(shape, chunk_shape):
    if shape != chunk_shape:
        raise ValueError(f"a block of the stack has shape {shape}, though its chunk of the dask array is "
                         f"{chunk_shape}: the function that made the stack (from_delayed, map_blocks) declared other "
                         f"chunks than it returns")


def stack(array, name="stack"):
    ndarray(array, name)
    if array.ndim not in (3, 4):
        raise ValueError(f"{name} must be (frames, rows, columns) or (frames, rows, columns, 3), "
                         f"not shape {array.shape}")


def frame_shaped_reference(array, name):
    if array.ndim != 2:
        raise ValueError(f"{name} must be a (rows, columns) frame, not shape {array.shape}; "
                         f"allow_reshape=True pairs other shapes in memory order")


def not_combined(message):
    raise ValueError(message)
