"""One math instance per thread for the one-call functions, so a call costs
the entry points it needs and no MathCreate / MathDelete, and no instance
is ever shared by two threads at once.

The layer has 255 slots for the whole process, and a thread's instance
keeps its slot while the thread lives. So when a create finds no free slot,
the instances of threads that are not inside a call are deleted (their
threads make new ones at their next call): a pool of many threads, each
having made a call, never takes the slots away from the next instance.
"""

import threading
import weakref

from . import _call
from ._structs import KxdDataStruct
from .math_instance import MathInstance

_local = threading.local()
# Every scratch, of every thread, for close_idle.
_every = weakref.WeakSet()


class Scratch:
    """A thread's instance, its three records, and the process code and
    constants last given to it, so that unchanged settings are not sent
    again. ``lock`` is held while a call uses it; a new one is made held."""

    def __init__(self):
        self.lock = threading.Lock()
        self.lock.acquire()
        self.math = MathInstance()
        self.handle = self.math.handle
        self.layer = self.math._layer
        self.records = (KxdDataStruct(zSize=1), KxdDataStruct(zSize=1), KxdDataStruct(zSize=1))
        self.process = None
        self.constants = (None, None)
        _every.add(self)


def thread_scratch():
    """The thread's scratch, held until :func:`release`.

    A call can be entered again in the same thread while it is between its
    settings and its MathProcessData: by a signal handler, or by a finaliser
    the collector runs. That inner call gets an instance of its own, since
    in the thread's one it would change the process, the constants and the
    operands under the outer call's feet."""
    scratch = getattr(_local, "scratch", None)
    if scratch is not None and scratch.lock.acquire(False):
        if not scratch.math.closed:
            return scratch
        # Deleted while idle, for another create: this thread makes a new one.
        scratch.lock.release()
        scratch = None
    if scratch is None:
        # Its instance is deleted (MathInstance.__del__) when the thread ends.
        scratch = _local.scratch = Scratch()
        return scratch
    return Scratch()


def release(scratch):
    scratch.lock.release()


def thread_instance():
    scratch = thread_scratch()
    release(scratch)
    return scratch.math


def close_idle():
    """Delete the instances of every scratch no call is using, so that their
    slots are free for a create that found none."""
    for scratch in list(_every):
        if scratch.lock.acquire(False):
            try:
                if not scratch.math.closed:
                    scratch.math.close()
            finally:
                scratch.lock.release()


_call.when_no_free_instance(close_idle)
