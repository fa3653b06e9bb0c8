"""The one way a layer's result code becomes a Python result.

0 is success. 8003 (some elements outside an operation's domain, set to 0,
all others written) is a result: returned as ``ErrorCode.DOMAIN`` by the low
level, or turned into a :class:`DomainWarning` by the high level. Every
other code raises :class:`KxError`. ``MathCreate``'s 5010 (no free slot) is
retried once after a garbage collection, since instances caught in
reference cycles hold their slots until the collector runs, and after the
idle instances of the one-call functions are deleted.
"""

import ctypes
import gc
import sys
import warnings

from .codes import ErrorCode
from .errors import DomainWarning, KxError


def check(code, entry_point):
    """Success, or KxError for any non-zero code (8003 included)."""
    if code:
        raise KxError(code, entry_point)


def outcome(code, entry_point):
    """``SUCCESS`` or ``DOMAIN``; KxError for every other code."""
    if code == 0:
        return ErrorCode.SUCCESS
    if code == ErrorCode.DOMAIN:
        return ErrorCode.DOMAIN
    raise KxError(code, entry_point)


def _caller_level():
    """The stack level of the first caller outside this package, so a
    warning names the user's line whichever function they called."""
    frame, level = sys._getframe(1), 1
    while frame is not None and frame.f_globals.get("__name__", "").startswith("kxlayers"):
        frame, level = frame.f_back, level + 1
    return level


def warn_domain(operation):
    warnings.warn(f"{operation}: elements outside the domain were set to 0 (code 8003)", DomainWarning,
                  stacklevel=_caller_level())


# What frees slots the package itself holds (the idle instances of the
# one-call functions), for a create that found none.
_slot_releasers = []


def when_no_free_instance(release_slots):
    _slot_releasers.append(release_slots)


def create_instance(layer, tag, table_lock):
    """``MathCreate`` under ``table_lock``: the new handle. The collection
    runs outside the lock, since the instances it deletes take it too."""
    handle = ctypes.c_uint32()
    with table_lock:
        code = layer.MathCreate(0, tag, ctypes.byref(handle))
    if code == ErrorCode.NO_FREE_INSTANCE:
        gc.collect()
        for release_slots in _slot_releasers:
            release_slots()
        with table_lock:
            code = layer.MathCreate(0, tag, ctypes.byref(handle))
    check(code, "MathCreate")
    return handle.value
