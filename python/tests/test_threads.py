"""Calls run without the GIL, so instances process in parallel threads."""

import os
import signal
import sys
import threading
import time

import numpy as np
import pytest

import kxlayers
from kxlayers import Data, MathInstance, OnlinePipeline, Process
from kxlayers.records import make_record


def test_other_python_threads_run_while_a_call_is_inside_the_layer():
    # With forced GIL switches out of the way, the counting thread can run
    # during the one MathProcessData call only if the call released the GIL.
    frame = np.random.default_rng(1).integers(1, 60000, (2048, 2048), dtype=np.uint16)
    out = np.empty((2048, 2048), np.float64)
    counter, done = [0], threading.Event()

    def count():
        while not done.is_set():
            counter[0] += 1
            time.sleep(0)              # gives the GIL back, so the main thread is never starved

    interval = sys.getswitchinterval()
    with MathInstance() as math:
        math.set_process(Process.LOG10)
        math.set_data(Data.OPERAND0, frame)
        out_record = make_record(out, "out")
        sys.setswitchinterval(1000.0)
        counting = threading.Thread(target=count)
        try:
            counting.start()
            while counter[0] == 0:     # let it start: this wait gives up the GIL
                done.wait(0.001)
            before = counter[0]
            math.process_record(out_record)
            during = counter[0] - before
        finally:
            done.set()
            sys.setswitchinterval(interval)
            counting.join()
    assert during > 0


def test_separate_pipelines_in_parallel_threads_give_the_serial_results():
    rng = np.random.default_rng(2)
    dark = rng.integers(0, 200, (64, 48)).astype(np.uint16)
    flat = rng.integers(500, 5000, (64, 48)).astype(np.uint16)
    stacks = [rng.integers(0, 65535, (12, 64, 48), dtype=np.uint16) for _ in range(6)]
    settings = dict(dtype=np.float32, dark=dark, flat=flat, sum_frames=3)

    def corrected(stack):
        with OnlinePipeline(**settings) as pipe:
            return pipe.run(stack.copy())

    serial = [corrected(stack) for stack in stacks]
    parallel = [None] * len(stacks)
    barrier = threading.Barrier(len(stacks))

    def work(index):
        barrier.wait()
        for _ in range(20):
            parallel[index] = corrected(stacks[index])

    threads = [threading.Thread(target=work, args=(i,)) for i in range(len(stacks))]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert all(np.array_equal(p, s) for p, s in zip(parallel, serial))


def test_the_one_call_functions_use_one_instance_per_thread():
    handles = {}
    all_running = threading.Barrier(4)

    def work(name):
        kxlayers.add_constant(np.ones(4), 1.0)
        handles[name] = kxlayers._scratch.thread_instance().handle
        all_running.wait()             # a thread's instance is deleted when the thread ends

    threads = [threading.Thread(target=work, args=(i,)) for i in range(4)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert len(set(handles.values())) == 4


def test_more_live_threads_than_slots_each_make_calls_and_leave_slots_for_pipelines():
    # A pool of 300 threads, alive between calls: their idle instances give
    # their slots to the next thread's call and to the pipelines made meanwhile.
    threads, between = 300, threading.Barrier(301)
    results, errors = [], []

    def work():
        for _ in range(2):
            try:
                results.append(kxlayers.add_constant(np.ones(4), 1.0).tolist())
            except Exception as error:     # noqa: BLE001 (reported below)
                errors.append(error)
            between.wait(60)

    pool = [threading.Thread(target=work) for _ in range(threads)]
    for thread in pool:
        thread.start()
    between.wait(60)
    pipelines = [OnlinePipeline(dtype=np.float32) for _ in range(100)]
    between.wait(60)
    for thread in pool:
        thread.join()
    for pipeline in pipelines:
        pipeline.close()
    assert not errors and results == [[2.0] * 4] * (2 * threads)


def test_a_pipeline_busy_in_one_thread_refuses_a_second_thread():
    stack = np.random.default_rng(4).integers(1, 4000, (400, 256, 256), dtype=np.uint16)
    refused, started = [], threading.Event()
    with OnlinePipeline(dtype=np.float32, log_factor=np.ones((256, 256))) as pipe:
        def other():
            started.wait()
            while running.is_alive():
                try:
                    pipe.process(np.ones((256, 256), np.uint16))
                except RuntimeError as error:
                    refused.append(error)
                    return

        def first():
            started.set()
            pipe.run(stack)

        running = threading.Thread(target=first)
        second = threading.Thread(target=other)
        second.start()
        running.start()
        running.join()
        second.join()
        assert refused and "another thread" in str(refused[0])
        pipe.process(np.ones((256, 256), np.uint16))    # free again afterwards


def _reentered(monkeypatch, target, name, inner):
    """Run ``inner`` once from inside ``target.name``, as a signal handler or
    a finaliser run by the collector would, in this same thread."""
    original, pending = getattr(target, name), [inner]

    def wrapped(*args):
        while pending:
            pending.pop()()
        return original(*args)

    monkeypatch.setattr(target, name, wrapped)


def test_a_call_entered_again_in_its_own_thread_keeps_its_own_settings(monkeypatch):
    # Between the outer call's settings and its MathProcessData, a nested
    # call selects another process, constants and operands.
    nested = []
    _reentered(monkeypatch, kxlayers._elementwise, "_fill",
               lambda: nested.append(kxlayers.multiply_constant(np.ones(7), 3.0)))
    image = np.arange(10, dtype=np.float64)
    assert kxlayers.add_constant(image, 1.0).tolist() == (image + 1).tolist()
    assert nested[0].tolist() == [3.0] * 7


def test_an_instance_deleted_during_a_create_in_the_same_thread_does_not_deadlock(monkeypatch):
    layer = kxlayers._library.framecalc()
    doomed = [MathInstance()]
    _reentered(monkeypatch, layer, "MathCreate", lambda: doomed.pop().close())
    created = []
    worker = threading.Thread(target=lambda: created.append(MathInstance()), daemon=True)
    worker.start()
    worker.join(30)
    assert not worker.is_alive() and not created[0].closed
    created[0].close()


@pytest.mark.skipif(not hasattr(os, "fork"), reason="no fork on this platform")
def test_a_child_forked_while_another_thread_creates_an_instance_can_create_its_own():
    holding = threading.Event()

    def create_slowly():
        kxlayers.add_constant(np.ones(3), 1.0)    # an instance of this thread, deleted in the child
        with kxlayers.math_instance._table_lock:  # held as a create in progress holds it
            holding.set()
            time.sleep(0.3)

    other = threading.Thread(target=create_slowly)
    other.start()
    holding.wait()
    child = os.fork()
    if child == 0:
        ok = False
        try:
            with MathInstance():
                ok = kxlayers.add_constant(np.ones(3), 1.0).tolist() == [2.0] * 3
        finally:
            os._exit(0 if ok else 1)
    other.join()
    deadline = time.monotonic() + 30
    while (finished := os.waitpid(child, os.WNOHANG))[0] == 0 and time.monotonic() < deadline:
        time.sleep(0.01)
    if finished[0] == 0:
        os.kill(child, signal.SIGKILL)
        os.waitpid(child, 0)
    assert finished[0] == child and os.waitstatus_to_exitcode(finished[1]) == 0
