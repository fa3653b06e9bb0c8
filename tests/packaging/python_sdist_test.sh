#!/bin/sh
# kxlayers as a Python user gets it without the tree: an sdist made from the
# checkout, installed with pip into a venv (numpy from the system, no package
# index), imported from an empty directory with the build's layers.
# usage: python_sdist_test.sh BUILD_DIR SOURCE_DIR WORK_DIR PYTHON
set -eu
build=$1 source=$2 work=$3 python=$4
version=$(sed -n 's/^project(kx VERSION \([0-9.]*\).*/\1/p' "$source/CMakeLists.txt")
rm -rf "$work"
mkdir -p "$work/tree" "$work/empty"
# A copy of the tree's Python part: setup.py writes build/ and egg-info beside it.
cp "$source/CMakeLists.txt" "$work/tree/"
cp -r "$source/python" "$work/tree/python"
rm -rf "$work/tree/python/build" "$work/tree/python"/*.egg-info
(cd "$work/tree/python" && "$python" setup.py -q sdist -d "$work/dist") >"$work/sdist.log" 2>&1 ||
  { cat "$work/sdist.log"; exit 1; }
sdist="$work/dist/kxlayers-$version.tar.gz"
[ -f "$sdist" ] || { echo "no sdist $sdist"; ls "$work/dist"; exit 1; }
"$python" -m venv --system-site-packages "$work/venv"
"$work/venv/bin/pip" install --no-build-isolation --no-index --no-deps "$sdist" >"$work/pip.log" 2>&1 ||
  { cat "$work/pip.log"; exit 1; }
cd "$work/empty"
env -u PYTHONPATH KXLAYERS_LIBRARY_DIR="$build/lib" "$work/venv/bin/python" -c "
import sys, kxlayers
assert kxlayers.__file__.startswith('$work/venv/'), kxlayers.__file__
assert kxlayers.__version__ == '$version', kxlayers.__version__
assert kxlayers.math_devices(), 'no math device'
"
echo "python sdist test passed"
