"""Fails when a name of the public headers has no description in Doxygen's
XML output. Doxygen itself warns about undocumented functions, records and
fields but not about enumerators; this check covers every kind alike.

usage: check_documented.py XML_DIR
"""

import glob
import os
import sys
import xml.etree.ElementTree as ElementTree


def described(element):
    text = "".join(
        "".join(part.itertext()) for part in (element.find("briefdescription"), element.find("detaileddescription"))
        if part is not None)
    return bool(text.strip())


def undocumented(xml_dir):
    missing = set()
    for path in sorted(glob.glob(os.path.join(xml_dir, "*.xml"))):
        root = ElementTree.parse(path).getroot()
        for compound in root.iter("compounddef"):
            kind = compound.get("kind")
            if kind in ("struct", "union") and not described(compound):
                missing.add(f"{kind} {compound.findtext('compoundname')}")
            for member in compound.iter("memberdef"):
                location = member.find("location")
                where = f"{location.get('file')}:{location.get('line')}" if location is not None else "?"
                if not described(member):
                    missing.add(f"{where}: {member.get('kind')} {member.findtext('name')}")
                for value in member.iter("enumvalue"):
                    if not described(value):
                        missing.add(f"{where}: enumerator {value.findtext('name')} of {member.findtext('name')}")
    return sorted(missing)


if __name__ == "__main__":
    names = undocumented(sys.argv[1])
    for name in names:
        print(f"not documented: {name}", file=sys.stderr)
    sys.exit(1 if names else 0)
