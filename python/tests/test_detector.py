"""The detector layer through the instrument simulator built beside it
(two read-outs: SIM-1001 with two detectors, SIM-1002 with one)."""

import pytest

import kxlayers
from kxlayers import Detector, KxError, Variable


def test_the_configured_detectors_are_listed():
    devices = kxlayers.detector_devices()
    assert [(d.number, d.name, d.id, d.device_class) for d in devices] == [
        (1, "Simulated readout SIM-1001", 0x7000001, 7), (2, "Simulated readout SIM-1002", 0x7000002, 7)]
    assert kxlayers.detector_layer_version() == (3, 0, 10, 0)


def test_control_round_trip_and_a_read():
    with Detector(1) as det:
        assert det.serial_number() == "SIM-1001"
        det.set_hv(1, True, 1200.9)
        assert det.get_hv(1) == (True, 1200.0)
        det.set_gain(1, 2)
        assert det.get_gain(1) == (2.0, 100.0)
        det.exposure_ms = 50.7
        assert det.exposure_ms == 50.0
        det.average_reads = 4
        assert det.average_reads == 4
        det.set_detector_type(2, 2, True)
        assert det.get_detector_type(2) == (2, True)
        value, status = det.read(1)
        assert status == 0 and value > 0
        assert det.read(9)[1] != 0           # the instrument's answer, returned, not raised
        assert det.read_all() == 0


def test_variables():
    with Detector(2) as det:
        det.set_variable(Variable.EXPOSURE_MS, 250)
        assert det.get_variable(Variable.EXPOSURE_MS) == 250.0 == det.exposure_ms
        info = det.variable_info(Variable.AVERAGE_READS)
        assert info.supported and info.value_type in (3, 5) and info.name
        with pytest.raises(KxError) as caught:
            det.get_variable(3)
        assert (caught.value.code, caught.value.name) == (5006, "variable not supported")


@pytest.mark.parametrize("call, code", [
    (lambda det: det.set_hv(9, True, 100.0), 10001),
    (lambda det: det.set_detector_type(1, 3, False), 10002),
    (lambda det: det.set_exposure(0), 10000),
])
def test_layer_codes_raise(call, code):
    with Detector(1) as det, pytest.raises(KxError) as caught:
        call(det)
    assert caught.value.code == code


def test_opening_a_device_that_does_not_exist_raises_10005():
    with pytest.raises(KxError) as caught:
        Detector(5)
    assert caught.value.code == 10005 and caught.value.entry_point == "SPDCreate"


def test_a_closed_detector_refuses_calls():
    det = Detector(1)
    det.close()
    with pytest.raises(ValueError, match="closed"):
        det.read(1)


@pytest.mark.parametrize("call, words", [
    (lambda det: det.set_hv(2 ** 31, True, 100.0), "detector must be from -2147483648 to 2147483647"),
    (lambda det: det.set_average_reads(2.5), "count must be a whole number"),
])
def test_integers_that_do_not_fit_their_c_type_are_refused(call, words):
    with Detector(1) as det, pytest.raises(ValueError, match=words):
        call(det)


def test_the_layer_is_entered_by_one_thread_at_a_time(monkeypatch):
    # Its handle table and its instrument binding are unsynchronised: a
    # lookup scans every entry while SPDCreate writes one.
    import threading
    import time
    layer = kxlayers._library.sensorlink()
    inside, most = [0], [0]
    original = layer._raw["SPDVerOfDLL"]

    def slow(*args):
        inside[0] += 1
        most[0] = max(most[0], inside[0])
        time.sleep(0.02)
        inside[0] -= 1
        return original(*args)

    monkeypatch.setitem(layer._raw, "SPDVerOfDLL", slow)
    threads = [threading.Thread(target=kxlayers.detector_layer_version) for _ in range(4)]
    for thread in threads:
        thread.start()
    with Detector(2) as det:                     # SPDCreate among them
        det.serial_number()
    for thread in threads:
        thread.join()
    assert most[0] == 1
