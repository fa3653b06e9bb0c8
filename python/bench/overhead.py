"""Time per call through kxlayers beside the same entry point calls made from C.

usage: python3 python/bench/overhead.py [BUILD_DIR]   (default build/release)

Two operations, at 256 x 256 and 2048 x 2048:

- online: ``OnlinePipeline.process(frame, out)`` (dark and flat field,
  uint16 in, float32 out) beside a C loop of ``MathProcessData``;
- subtract: ``kxlayers.subtract(a, b, out=out)`` (uint16 - uint16 into
  float32) beside a C loop that sets both operands and calls
  ``MathProcessData``, as a host does for a one-off operation.

The C loops run in this process (``libkx_call_timer``) on the same buffers,
alternating with the Python loops in short rounds, so both see the same
caches and the same load from other processes; the medians are printed.
"""

import ctypes
import os
import pathlib
import statistics
import sys
import time

import numpy as np

ROOT = pathlib.Path(__file__).resolve().parents[2]
build = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else ROOT / "build" / "release"
os.environ.setdefault("KXLAYERS_LIBRARY_DIR", str(build / "lib"))
sys.path.insert(0, str(ROOT / "python"))
import kxlayers  # noqa: E402
from kxlayers import Data, MathInstance, Process  # noqa: E402
from kxlayers.records import make_record  # noqa: E402

SIZES = [(256, 256), (2048, 2048)]
ROUNDS = 41


def load_timer():
    timer = ctypes.CDLL(str(build / "lib" / "libkx_call_timer.so"))
    rec = ctypes.POINTER(kxlayers._structs.KxdDataStruct)
    timer.kxTimeProcess.argtypes = [ctypes.c_uint32, rec, ctypes.c_long]
    timer.kxTimeTwoImage.argtypes = [ctypes.c_uint32, rec, rec, rec, ctypes.c_long]
    timer.kxTimeProcess.restype = timer.kxTimeTwoImage.restype = ctypes.c_double
    return timer


def python_loop(call, calls):
    start = time.perf_counter_ns()
    for _ in range(calls):
        call()
    return (time.perf_counter_ns() - start) / calls


def measure(rows, columns, timer):
    n = rows * columns
    frame = (np.arange(n, dtype=np.uint64) * 7919 % 4096).astype(np.uint16).reshape(rows, columns)
    second = (1000 + np.arange(n) % 3000).astype(np.uint16).reshape(rows, columns)
    out = np.empty((rows, columns), np.float32)
    calls = max(5, int(3e6 / n))      # rounds of a few milliseconds
    results = {}
    with kxlayers.OnlinePipeline(dtype=np.float32, dark=frame, flat=second) as pipe, MathInstance() as math:
        pipe.process(frame, out)
        math.set_process(Process.SUBTRACT)
        a, b, o = make_record(frame, "a"), make_record(second, "b"), make_record(out, "out")
        math.set_data(Data.OPERAND0, frame)
        kxlayers.subtract(frame, second, out=out)
        cases = {
            "online dark+flat u16->f32": (lambda: timer.kxTimeProcess(pipe._math.handle, pipe._out_record, calls),
                                          lambda: pipe.process(frame, out)),
            "subtract u16-u16->f32": (lambda: timer.kxTimeTwoImage(math.handle, a, b, o, calls),
                                      lambda: kxlayers.subtract(frame, second, out=out)),
        }
        for label, (c_loop, python_call) in cases.items():
            c_ns, py_ns = [], []
            for _ in range(ROUNDS):
                c_ns.append(c_loop())
                py_ns.append(python_loop(python_call, calls))
            results[label] = (statistics.median(c_ns) / 1e3, statistics.median(py_ns) / 1e3)
    return results


def main():
    timer = load_timer()
    print(f"{'operation':<27}{'frame':>10}{'C us':>11}{'Python us':>11}{'added us':>10}{'added':>8}")
    for rows, columns in SIZES:
        for label, (c_us, py_us) in measure(rows, columns, timer).items():
            print(f"{label:<27}{f'{rows}x{columns}':>10}{c_us:>11.2f}{py_us:>11.2f}{py_us - c_us:>10.2f}"
                  f"{(py_us - c_us) / c_us:>8.1%}")


if __name__ == "__main__":
    main()
