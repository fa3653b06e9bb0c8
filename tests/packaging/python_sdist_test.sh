#!/bin/sh
# kxlayers as a Python user gets it without the tree: an sdist made from the
# checkout, installed with pip into a venv (numpy from the system, no package
# index), and the wheel pip builds from it into another, each imported from
# an empty directory with the build's layers.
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
# And the wheel pip builds from that sdist, into a venv of its own.
"$work/venv/bin/pip" wheel --no-build-isolation --no-index --no-deps -w "$work/wheels" "$sdist" >"$work/wheel.log" 2>&1 ||
  { cat "$work/wheel.log"; exit 1; }
"$python" -m venv --system-site-packages "$work/wheel-venv"
"$work/wheel-venv/bin/pip" install --no-index --no-deps "$work/wheels/kxlayers-$version-py3-none-any.whl" \
  >>"$work/wheel.log" 2>&1 || { cat "$work/wheel.log"; exit 1; }
cd "$work/empty"
for venv in venv wheel-venv; do
  env -u PYTHONPATH KXLAYERS_LIBRARY_DIR="$build/lib" "$work/$venv/bin/python" -c "
import sys, kxlayers
assert kxlayers.__file__.startswith('$work/$venv/'), kxlayers.__file__
assert kxlayers.__version__ == '$version', kxlayers.__version__
assert kxlayers.math_devices(), 'no math device'
" || { echo "kxlayers from $venv failed"; exit 1; }
done
echo "python sdist and wheel test passed"
