"""What pyproject.toml cannot say: the version is the project's, read from
the top-level CMakeLists.txt (in an sdist, from its PKG-INFO), and the wheel
carries it in kxlayers/_build_version.py (the layers' own versions come from the same line).
"""

import email.parser
import os
import runpy

from setuptools import setup
from setuptools.command.build_py import build_py

HERE = os.path.dirname(os.path.abspath(__file__))


def sdist_version():
    """The version an unpacked sdist carries in its PKG-INFO, or None: an sdist
    holds python/ alone, without the CMakeLists.txt the version came from."""
    try:
        with open(os.path.join(HERE, "PKG-INFO"), encoding="utf-8") as f:
            return email.parser.Parser().parse(f, headersonly=True).get("Version")
    except OSError:
        return None


VERSION = runpy.run_path(os.path.join(HERE, "kxlayers", "_version.py"))["checkout_version"](os.path.dirname(HERE))
if VERSION is None:
    VERSION = sdist_version()
if VERSION is None:
    raise SystemExit(f"no project(kx VERSION ...) in {os.path.dirname(HERE)}/CMakeLists.txt: "
                     "build kxlayers from a checkout of the whole tree, or from its sdist")


class BuildPyWithVersion(build_py):
    def run(self):
        super().run()
        with open(os.path.join(self.build_lib, "kxlayers", "_build_version.py"), "w", encoding="utf-8") as f:
            f.write(f'# Written by setup.py from the project\'s version.\nVERSION = "{VERSION}"\n')


setup(version=VERSION, cmdclass={"build_py": BuildPyWithVersion})
