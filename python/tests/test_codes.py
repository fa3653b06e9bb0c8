"""The Python names of the codes against the public headers they mirror."""

import re

import pytest

from conftest import REPO
from kxlayers import codes
from kxlayers._library import BAYER_EXPORT_NAMES

HEADERS = [REPO / "common/include/kx_common.h", REPO / "framecalc/include/framecalc.h",
           REPO / "sensorlink/include/sensorlink.h"]
PREFIXES = {"KXD_": codes.ElementType, "KXE_": codes.ErrorCode, "KX_PROCESS_": codes.Process,
            "KX_STEP_": codes.Step, "KX_ONLINE_": codes.OnlineFlag, "KX_CONSTANT_": codes.Constant,
            "KX_DATA_": codes.Data, "KX_BAYER_": codes.Bayer, "SPD_VARIABLE_": codes.Variable, "SPD_": codes.Spd}


def header_text():
    return "\n".join(path.read_text() for path in HEADERS)


def header_codes():
    """Every enumerator of the headers, by the Python class that mirrors it."""
    found = {prefix: {} for prefix in PREFIXES}
    for name, value in re.findall(r"\b([A-Z][A-Z0-9]*_[A-Z0-9_]+)\s*=\s*(0x[0-9A-Fa-f]+|-?\d+)\b", header_text()):
        # SPD_VARIABLE_INFO_FLAGS is a flag word, not a variable number.
        candidates = [p for p in sorted(PREFIXES, key=len, reverse=True) if name.startswith(p)]
        if name == "SPD_VARIABLE_INFO_FLAGS":
            candidates = ["SPD_"]
        assert candidates, f"{name} has no Python class"
        found[candidates[0]][name[len(candidates[0]):]] = int(value, 0)
    return found


@pytest.mark.parametrize("prefix", PREFIXES)
def test_every_named_code_matches_its_header(prefix):
    in_header = header_codes()[prefix]
    in_python = {name: int(member) for name, member in PREFIXES[prefix].__members__.items()}
    assert in_header, f"no {prefix} codes found in the headers"
    assert in_python == in_header


def test_error_texts_match_the_header_table():
    body = re.search(r"KxeDescribeError\(int32_t code\)\s*\{(.*?)\n\}", header_text(), re.S).group(1)
    table = {int(code): (name, meaning) for code, name, meaning in
             re.findall(r'case (\d+):\s*t\.name = "([^"]*)";\s*t\.meaning = "([^"]*)";', body)}
    default = re.search(r'default:\s*t\.name = "([^"]*)";\s*t\.meaning = "([^"]*)";', body).groups()
    assert table == codes.ERROR_TEXT
    assert default == codes.UNKNOWN_CODE_TEXT
    assert set(table) == {int(code) for code in codes.ErrorCode}


def test_bayer_export_names_are_those_the_layer_exports():
    exported = {line.strip() for line in (REPO / "tests/exports/framecalc.exports").read_text().splitlines()
                if line.strip() and not line.startswith("#")}
    msvc = {}
    for line in (REPO / "framecalc/windows/bayer_export_names.txt").read_text().splitlines():
        if line.strip() and not line.startswith("#"):
            gcc, x64, x86 = line.split()
            msvc[gcc] = (x64, x86)
    for gcc, x64, x86 in BAYER_EXPORT_NAMES.values():
        assert gcc in exported
        assert msvc[gcc] == (x64, x86)
    assert len(BAYER_EXPORT_NAMES) == len(msvc)
