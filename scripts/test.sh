#!/usr/bin/env bash
# Builds and runs every test: the release build, the sanitizer build
# (AddressSanitizer + UndefinedBehaviorSanitizer + LeakSanitizer), the
# ThreadSanitizer build, the Windows DLLs of both bitnesses with their suites
# under wine, the unit suites under valgrind memcheck, and each fuzzer for
# KX_FUZZ_SECONDS (5 by default here). The soak run (label soak) streams
# frames for KX_SOAK_SECONDS (10 by default here) in each build.
set -euo pipefail
cd "$(dirname "$0")/.."
export KX_SOAK_SECONDS=${KX_SOAK_SECONDS:-10}
jobs=${KX_JOBS:-$(nproc)}
for preset in release sanitize tsan; do
  echo "== $preset =="
  cmake --preset "$preset"
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
done
# The Windows DLLs, cross-built with MinGW-w64; their suites run under wine
# (the x86 one under wine32; without it only its export check runs).
for target in x64:x86_64 x86:i686; do
  preset=windows-${target%%:*}
  if ! command -v "${target#*:}-w64-mingw32-g++-posix" >/dev/null; then
    echo "== $preset: SKIPPED, ${target#*:}-w64-mingw32-g++-posix not installed (see .ci/run) =="
    continue
  fi
  echo "== $preset =="
  cmake --preset "$preset"
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
done
echo "== memcheck =="
scripts/memcheck.sh
echo "== fuzz =="
cmake --preset fuzz
cmake --build --preset fuzz -j "$jobs"
KX_FUZZ_SECONDS=${KX_FUZZ_SECONDS:-5} ctest --preset fuzz -j "$jobs"
