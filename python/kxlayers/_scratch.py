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
        self.busy = False


def thread_scratch():
    """The thread's scratch, marked busy until :func:`release`.

    A call can be entered again in the same thread while it is between its
    settings and its MathProcessData: by a signal handler, or by a finaliser
    the collector runs. That inner call gets an instance of its own, since
    in the thread's one it would change the process, the constants and the
    operands under the outer call's feet."""
    scratch = getattr(_local, "scratch", None)
    if scratch is None or scratch.math.closed:
        # Its instance is deleted (MathInstance.__del__) when the thread ends.
        scratch = _local.scratch = Scratch()
    if scratch.busy:
        scratch = Scratch()
    scratch.busy = True
    return scratch


def release(scratch):
    scratch.busy = False


def thread_instance():
    scratch = thread_scratch()
    release(scratch)
    return scratch.math
