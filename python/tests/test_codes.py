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
            "KX_DATA_": codes.Data, "KX_BAYER_": codes.Bayer, "SPD_VARIABLE_": codes.Variable}


def header_text():
    return "\n".join(path.read_text() for path in HEADERS)


def header_codes():
    found = {prefix: {} for prefix in PREFIXES}
    for name, value in re.findall(r"^\s*([A-Z][A-Z0-9_]+)\s*=\s*(0x[0-9A-Fa-f]+|-?\d+)\s*,?", header_text(), re.M):
        for prefix in sorted(PREFIXES, key=len, reverse=True):
            if name.startswith(prefix):
                found[prefix][name[len(prefix):]] = int(value, 0)
                break
    return found


@pytest.mark.parametrize("prefix", PREFIXES)
def test_every_named_code_matches_its_header(prefix):
    in_header = header_codes()[prefix]
    in_python = {member.name: int(member.value) for member in PREFIXES[prefix]}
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
