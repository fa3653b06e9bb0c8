"""What pyproject.toml cannot say: the version is the project's, read from
the top-level CMakeLists.txt, and the wheel carries it in
kxlayers/_build_version.py (the layers' own versions come from the same line).
"""

import os
import runpy

from setuptools import setup
from setuptools.command.build_py import build_py

HERE = os.path.dirname(os.path.abspath(__file__))
VERSION = runpy.run_path(os.path.join(HERE, "kxlayers", "_version.py"))["checkout_version"](os.path.dirname(HERE))
if VERSION is None:
    raise SystemExit(f"no project(kx VERSION ...) in {os.path.dirname(HERE)}/CMakeLists.txt: "
                     "build kxlayers from a checkout of the whole tree")


class BuildPyWithVersion(build_py):
    def run(self):
        super().run()
        with open(os.path.join(self.build_lib, "kxlayers", "_build_version.py"), "w", encoding="utf-8") as f:
            f.write(f'# Written by setup.py from the project\'s version.\nVERSION = "{VERSION}"\n')


setup(version=VERSION, cmdclass={"build_py": BuildPyWithVersion})
