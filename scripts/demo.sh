#!/usr/bin/env bash
# The main job: installs the Debian packages the demo needs
# (scripts/packages/demo.txt; as another user than root it names them and
# exits 2), builds what the demo uses (both layers, the instrument
# simulator with its configuration files, kxhost), then runs `kxhost demo`,
# which writes a synthetic camera series and its corrected and demosaiced
# results to demo-out/ and prints a summary with timings. Arguments are
# passed on to `kxhost demo` (see `build/release/bin/kxhost demo --help`).
# The build's own output goes to build/release/demo-build.log; a stage that
# fails shows its end.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/packages.sh
kx_ensure_packages scripts/packages/demo.txt || exit $?
jobs=${KX_JOBS:-$(nproc)}
log=build/release/demo-build.log
mkdir -p build/release
: >"$log"

stage() {
  local what=$1
  shift
  printf '%-58s' "$what ..."
  local start=$SECONDS
  if ! "$@" >>"$log" 2>&1; then
    echo " failed"
    tail -n 30 "$log" >&2
    echo "(the whole output is in $log)" >&2
    exit 1
  fi
  echo " done ($((SECONDS - start)) s)"
}

# The demo preset: build/release without the tests, so GoogleTest is not needed.
stage "configure build/release" cmake --preset demo
stage "build the math layer (framecalc)" cmake --build --preset demo -j "$jobs" --target framecalc
stage "build the detector layer (sensorlink, sensorlink.ini)" \
  cmake --build --preset demo -j "$jobs" --target sensorlink
stage "build the instrument simulator (arc_simulator.ini)" \
  cmake --build --preset demo -j "$jobs" --target arc_instrument_simulator
stage "build the demo host (kxhost)" cmake --build --preset demo -j "$jobs" --target kxhost
echo
exec build/release/bin/kxhost demo "$@"
