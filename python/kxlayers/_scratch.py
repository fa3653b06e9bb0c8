"""One math instance per thread for the one-call functions, so a call costs
the entry points it needs and no MathCreate / MathDelete, and no instance
is ever shared by two threads."""

import threading

from .math_instance import MathInstance

_local = threading.local()


def thread_instance():
    instance = getattr(_local, "instance", None)
    if instance is None or instance.closed:
        # Closed (MathDelete) by MathInstance.__del__ when the thread ends.
        instance = _local.instance = MathInstance()
    return instance
