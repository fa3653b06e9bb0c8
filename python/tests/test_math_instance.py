"""The low level: instance lifetime, the error mapping, borrowed arrays and
what is refused before it reaches the layer."""

import gc
import os
import pathlib
import shutil
import subprocess
import sys
import warnings

import numpy as np
import pytest

import kxlayers
from kxlayers import Constant, Data, ErrorCode, KxError, MathInstance, Process, Step


def test_devices_and_version():
    assert kxlayers.math_devices() == [kxlayers.Device(1, "General and Online Math", 0x3000000, 6, 0)]
    assert kxlayers.math_version() == (3, 1, 1, 0)


def test_all_slots_taken_raises_5010_and_closing_frees_them():
    instances = []
    try:
        with pytest.raises(KxError) as caught:
            for _ in range(256):
                instances.append(MathInstance())
        assert (caught.value.code, caught.value.name, caught.value.meaning) == (
            5010, "no free instance", "no free math instance")
        assert caught.value.entry_point == "MathCreate"
        freed = instances.pop(17)
        slot = freed.handle & 0xFF
        freed.close()
        with MathInstance() as again:
            assert again.handle & 0xFF == slot
    finally:
        for instance in instances:
            instance.close()


def test_a_dropped_instance_gives_its_slot_back():
    slot = MathInstance().handle & 0xFF   # unreferenced at once
    gc.collect()
    with MathInstance() as math:
        assert math.handle & 0xFF == slot


def test_tag_is_ored_into_the_handle():
    with MathInstance(tag=0x3000000) as math:
        assert math.handle & ~0xFF == 0x3000000


@pytest.mark.parametrize("call, code", [
    (lambda m: m.process(np.zeros(3, np.int16)), 8005),                         # no process chosen yet
    (lambda m: m.set_data(Data.ONLINE_INPUT, np.zeros(3, np.float32)), 8006),
    (lambda m: m.set_data(Data.FLAT_BY_MEAN, np.zeros((2, 3), np.uint8), kxlayers.RGB24), 8001),
])
def test_non_zero_codes_raise_kxerror_with_name_and_meaning(call, code):
    with MathInstance() as math, pytest.raises(KxError) as caught:
        call(math)
    assert caught.value.code == code
    assert caught.value.name == kxlayers.describe_error(code)[0]
    assert str(code) in str(caught.value) and caught.value.meaning in str(caught.value)


def test_zero_divisors_are_a_returned_flag_not_an_exception():
    a, b = np.array([6, 1, 4], np.int32), np.array([3, 0, 2], np.int32)
    out = np.full(3, 99, np.int32)
    with MathInstance() as math, warnings.catch_warnings():
        warnings.simplefilter("error")   # the low level warns of nothing
        math.set_process(Process.DIVIDE)
        math.set_data(Data.OPERAND0, a)
        math.set_data(Data.OPERAND1, b)
        assert math.process(out) is ErrorCode.DOMAIN
        assert out.tolist() == [2, 0, 2]
        b[1] = 1
        assert math.process(out) is ErrorCode.SUCCESS


def test_borrowed_arrays_outlive_their_python_names():
    with MathInstance() as math:
        math.set_process(Process.ADD)
        math.set_data(Data.OPERAND0, np.arange(1000, dtype=np.float64))
        math.set_data(Data.OPERAND1, np.full(1000, 0.5))
        gc.collect()
        # Allocations of the same size would reuse freed buffers if they were freed.
        clobber = [np.full(1000, -7.0) for _ in range(20)]
        out = np.empty(1000)
        math.process(out)
        assert np.array_equal(out, np.arange(1000) + 0.5)
        del clobber


def test_the_online_input_is_kept_alive_and_replacing_it_releases_the_old_one():
    import weakref

    class Frame(np.ndarray):
        pass

    frame = np.arange(6, dtype=np.uint16).reshape(2, 3).view(Frame)
    watch = weakref.ref(frame)
    with MathInstance() as math:
        math.set_process(Process.ONLINE)
        math.set_data(Data.ONLINE_INPUT, frame)
        del frame
        gc.collect()
        assert watch() is not None
        out = np.empty((2, 3), np.uint16)
        math.process(out)
        assert out.tolist() == [[0, 1, 2], [3, 4, 5]]
        # A refused online input keeps the previous one, in the layer and here.
        with pytest.raises(KxError):
            math.set_data(Data.ONLINE_INPUT, np.zeros((2, 3), np.float64))
        gc.collect()
        assert watch() is not None
        math.set_data(Data.ONLINE_INPUT, np.zeros((2, 3), np.uint16))
        gc.collect()
        assert watch() is None


def test_reference_frames_are_copied_at_once():
    dark = np.array([[1, 2, 3]], np.uint16)
    frame = np.array([[10, 20, 30]], np.uint16)
    out = np.empty((1, 3), np.int32)
    with MathInstance() as math:
        math.set_data(Data.DARK, dark)
        dark[:] = 0
        math.set_process(Step.DARK)
        math.set_data(Data.ONLINE_INPUT, frame)
        math.process(out)
    assert out.tolist() == [[9, 18, 27]]


def test_closed_instance_refuses_calls():
    math = MathInstance()
    math.close()
    math.close()
    with pytest.raises(ValueError, match="closed"):
        math.set_constant(Constant.A, 1.0)


base = np.zeros((4, 6), np.int16)


@pytest.mark.parametrize("array, error, words", [
    ([1, 2, 3], TypeError, "numpy array"),
    (base[:, ::2], ValueError, "C-contiguous"),
    (base.T, ValueError, "C-contiguous"),
    (np.zeros(3, np.int64), TypeError, "int64"),
    (np.zeros(3, np.complex64), TypeError, "complex64"),
    (np.frombuffer(bytearray(9), np.int16, 4, offset=1), ValueError, "aligned"),
])
def test_arrays_that_need_a_copy_are_refused_naming_the_argument(array, error, words):
    with MathInstance() as math, pytest.raises(error, match=words) as caught:
        math.set_data(Data.OPERAND0, array)
    assert "array" in str(caught.value)


def test_read_only_output_is_refused():
    out = np.zeros(3, np.int16)
    out.flags.writeable = False
    with MathInstance() as math, pytest.raises(ValueError, match="out is read-only"):
        math.set_process(Process.CONVERT)
        math.set_data(Data.OPERAND0, np.zeros(3, np.int16))
        math.process(out)


def test_the_library_directory_cannot_change_once_a_layer_is_loaded(tmp_path, monkeypatch):
    kxlayers.math_devices()
    with pytest.raises(RuntimeError, match="already loaded"):
        kxlayers.set_library_dir(tmp_path)
    # The same directory, spelt relative to here and with a trailing slash, is no change.
    loaded_from = os.path.dirname(kxlayers._library.framecalc().path)
    monkeypatch.chdir(os.path.dirname(loaded_from))
    kxlayers.set_library_dir(os.path.basename(loaded_from) + os.sep)


def test_a_relative_library_directory_is_the_one_named_before_a_chdir(tmp_path):
    # A fresh interpreter, whose layers load at first use, after the chdir.
    loaded = kxlayers._library.framecalc().path
    script = ("import os, sys, kxlayers, numpy as np; kxlayers.set_library_dir('.'); "
              f"os.chdir({str(tmp_path)!r}); assert kxlayers.add_constant(np.ones(2), 1.0).tolist() == [2.0, 2.0]; "
              "print(kxlayers._library.framecalc().path)")
    environment = dict(os.environ, PYTHONPATH=os.path.dirname(os.path.dirname(kxlayers.__file__)))
    environment.pop("KXLAYERS_LIBRARY_DIR", None)
    done = subprocess.run([sys.executable, "-c", script], cwd=os.path.dirname(loaded), env=environment,
                          capture_output=True, text=True, timeout=60)
    assert done.returncode == 0, done.stderr
    assert os.path.realpath(done.stdout.strip()) == os.path.realpath(loaded)


def _layer_file(name):
    return os.path.join(os.path.dirname(kxlayers._library.framecalc().path), name)


def _another_architecture(folder):
    # The very layer with another machine in its ELF header (ARM's 0x28).
    data = bytearray(pathlib.Path(_layer_file("libframecalc.so.3")).read_bytes())
    data[18:20] = (0x28).to_bytes(2, "little")
    (folder / "libframecalc.so.3").write_bytes(bytes(data))


def _another_library(folder):
    shutil.copy(_layer_file("libsensorlink.so.3"), folder / "libframecalc.so.3")


# Each case: what the searched directory holds (or what the package is told
# it drives), and what the one exception says.
@pytest.mark.parametrize("setup, script, words", [
    (None, "library.INTERFACE = 2", ["is version 3.", "this package drives version 2.x"]),
    (_another_architecture, "", ["libframecalc.so.3 is there but cannot be loaded", "another architecture"]),
    (_another_library, "", ["exports no MathCreate: it is not a build of this layer"]),
], ids=["interface", "architecture", "another_library"])
@pytest.mark.skipif(not sys.platform.startswith("linux"), reason="ELF files and their loader")
def test_a_layer_that_cannot_be_driven_is_refused_when_loaded_with_the_package_exception(setup, script, words,
                                                                                          tmp_path):
    folder = tmp_path / "lib"
    folder.mkdir()
    if setup is not None:
        setup(folder)
    program = ("import kxlayers, kxlayers._library as library\n" + script + "\n"
               "try:\n    kxlayers.math_devices()\nexcept kxlayers.LayerLoadError as error:\n"
               "    assert isinstance(error, OSError) and error.__cause__ is None\n    print(error)")
    environment = dict(os.environ, PYTHONPATH=os.path.dirname(os.path.dirname(kxlayers.__file__)),
                       KXLAYERS_LIBRARY_DIR=os.path.dirname(kxlayers._library.framecalc().path) if setup is None
                       else str(folder))
    done = subprocess.run([sys.executable, "-c", program], env=environment, capture_output=True, text=True,
                          timeout=60)
    assert done.returncode == 0, done.stderr
    assert all(w in done.stdout for w in words), done.stdout
