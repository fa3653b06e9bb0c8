#!/bin/sh
# Installs the build into a fresh prefix and imports kxlayers from there with
# no library directory in the environment: the installed package must find
# the installed layers by the path recorded at install time, and the install
# directory must be one the interpreter searches under the default prefix.
# usage: install_check.sh BUILD_DIR WORK_DIR PYTHON PACKAGE_DIR_IN_PREFIX
set -eu
build=$1 work=$2 python=$3 pydir=$4
prefix=$work/prefix
rm -rf "$work"
mkdir -p "$work"
cmake --install "$build" --prefix "$prefix" >"$work/install.log"
for file in "$prefix/$pydir/kxlayers/__init__.py" "$prefix/$pydir/kxlayers/_install_location.py"; do
  [ -e "$file" ] || { echo "not installed: $file"; exit 1; }
done
[ ! -e "$prefix/$pydir/kxlayers/__pycache__" ] || { echo "byte code installed"; exit 1; }

"$python" -c "import sys; sys.exit(0 if '/usr/local/$pydir' in sys.path else 'the interpreter does not search /usr/local/$pydir')"

cd /
env -u KXLAYERS_LIBRARY_DIR PYTHONPATH="$prefix/$pydir" "$python" -c "
import numpy as np, kxlayers, kxlayers._library as library
assert kxlayers.__file__.startswith('$prefix'), kxlayers.__file__
assert library.find_library('framecalc').startswith('$prefix'), library.find_library('framecalc')
print(kxlayers.math_devices()[0])
with kxlayers.OnlinePipeline(dtype=np.float32, dark=np.ones((2, 2), np.uint16)) as pipe:
    assert pipe.process(np.full((2, 2), 5, np.uint16)).tolist() == [[4.0, 4.0], [4.0, 4.0]]
detectors = kxlayers.detector_devices()
print(detectors[0])
assert detectors[0].name == 'Simulated readout SIM-1001'
"
echo "python install check passed"
