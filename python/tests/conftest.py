import os
import pathlib
import sys

import pytest

REPO = pathlib.Path(__file__).resolve().parents[2]
# The package of this source tree, wherever pytest is started from.
sys.path.insert(0, str(REPO / "python"))

# CTest names the build's library directory; a developer running pytest by
# hand from a source tree gets the release build's.
if not os.environ.get("KXLAYERS_LIBRARY_DIR"):
    os.environ["KXLAYERS_LIBRARY_DIR"] = str(REPO / "build" / "release" / "lib")


def pytest_configure(config):
    config.addinivalue_line("markers", "cluster: runs a dask.distributed LocalCluster with worker processes")
    config.addinivalue_line("markers", "detector: needs the detector layer and the instrument simulator")


@pytest.fixture(scope="session")
def c():
    """The layers' entry points declared afresh, without the package's bindings."""
    import raw_c
    return raw_c.RawMath()
