#!/usr/bin/env bash
# Builds and runs every test: the release build, the sanitizer build
# (AddressSanitizer + UndefinedBehaviorSanitizer + LeakSanitizer), the
# ThreadSanitizer build, the Windows DLLs of both bitnesses with their suites
# under wine, the unit suites under valgrind memcheck, and each fuzzer for
# KX_FUZZ_SECONDS (5 by default here). The soak run (label soak) streams
# frames for KX_SOAK_SECONDS (10 by default here) in the native builds, and
# at most 20 s of it under wine. Every build treats compiler warnings as
# errors (KX_WERROR in the presets).
# First installs the Debian packages of scripts/packages/demo.txt and
# test.txt that are missing (as another user than root it names them and
# exits 2). Ends with the time each stage took.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/packages.sh
kx_ensure_packages scripts/packages/demo.txt scripts/packages/test.txt || exit $?
export KX_SOAK_SECONDS=${KX_SOAK_SECONDS:-10}
jobs=${KX_JOBS:-$(nproc)}

timings=()
started=$SECONDS
timed() {
  local what=$1 start=$SECONDS
  shift
  "$@"
  timings+=("$(printf '%-26s %5d s' "$what" $((SECONDS - start)))")
}
build() {
  timed "$1 configure" cmake --preset "$1"
  timed "$1 build" cmake --build --preset "$1" -j "$jobs"
}

for preset in release sanitize tsan; do
  echo "== $preset =="
  build "$preset"
  timed "$preset tests" ctest --preset "$preset" -j "$jobs"
done
# The Windows DLLs, cross-built with MinGW-w64; their suites run under wine
# (the x86 one under wine32; without it only its export check runs).
for target in x64:x86_64 x86:i686; do
  preset=windows-${target%%:*}
  if ! command -v "${target#*:}-w64-mingw32-g++-posix" >/dev/null; then
    echo "== $preset: SKIPPED, ${target#*:}-w64-mingw32-g++-posix not installed (scripts/packages/test.txt) =="
    continue
  fi
  echo "== $preset =="
  build "$preset"
  # Under wine the soak streams at most 20 s: the same source has streamed
  # for the full time in the native builds, under the sanitizers too, and
  # each minute under wine is a minute of CI time on two cores.
  KX_SOAK_SECONDS=$((KX_SOAK_SECONDS < 20 ? KX_SOAK_SECONDS : 20)) \
    timed "$preset tests" ctest --preset "$preset" -j "$jobs"
done
echo "== memcheck (the release build's unit suites) =="
timed "memcheck" scripts/memcheck.sh
echo "== fuzz =="
build fuzz
KX_FUZZ_SECONDS=${KX_FUZZ_SECONDS:-5} timed "fuzz tests" ctest --preset fuzz -j "$jobs"

echo "== time per stage ($jobs jobs) =="
printf '%s\n' "${timings[@]}"
printf '%-26s %5d s\n' "total" $((SECONDS - started))
