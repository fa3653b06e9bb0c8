"""One math instance per thread for the one-call functions, so a call costs
the entry points it needs and no MathCreate / MathDelete, and no instance
is ever shared by two threads."""

import threading

from ._structs import KxdDataStruct
from .math_instance import MathInstance

_local = threading.local()


class Scratch:
    """A thread's instance, its three records, and the process code and
    constants last given to it, so that unchanged settings are not sent
    again."""

    def __init__(self):
        self.math = MathInstance()
        self.handle = self.math.handle
        self.layer = self.math._layer
        self.records = (KxdDataStruct(zSize=1), KxdDataStruct(zSize=1), KxdDataStruct(zSize=1))
        self.process = None
        self.constants = (None, None)


def thread_scratch():
    scratch = getattr(_local, "scratch", None)
    if scratch is None or scratch.math.closed:
        # Its instance is deleted (MathInstance.__del__) when the thread ends.
        scratch = _local.scratch = Scratch()
    return scratch


def thread_instance():
    return thread_scratch().math
