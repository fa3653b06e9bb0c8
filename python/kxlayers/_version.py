"""The package's version: the project's, set once in the top-level
``CMakeLists.txt`` (``project(kx VERSION ...)``), whose math layer carries
the same number.

An installed package (``cmake --install``, the Debian package, ``pip
install``) has it in ``_build_version.py``, written when it was built; a
checkout used in place reads it from the ``CMakeLists.txt`` above the
package.
"""

import os
import re

_PROJECT_VERSION = re.compile(r"^\s*project\(\s*kx\s+VERSION\s+([0-9]+\.[0-9]+\.[0-9]+)\b", re.MULTILINE)


def checkout_version(root):
    """The version ``root/CMakeLists.txt`` gives the project, or None."""
    try:
        with open(os.path.join(root, "CMakeLists.txt"), encoding="utf-8") as f:
            match = _PROJECT_VERSION.search(f.read())
    except OSError:
        return None
    return match.group(1) if match else None


try:
    from ._build_version import VERSION as __version__
except ImportError:
    __version__ = checkout_version(os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir))
    if __version__ is None:
        __version__ = "0+unknown"
