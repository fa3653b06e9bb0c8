#!/bin/sh
# Runs cpack on the build for GENERATOR into WORK_DIR/packages, afresh.
# usage: make_packages.sh BUILD_DIR WORK_DIR GENERATOR
set -eu
build=$1 work=$2 generator=$3
rm -rf "$work"
mkdir -p "$work"
cpack --config "$build/CPackConfig.cmake" -G "$generator" -B "$work/packages" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; exit 1; }
