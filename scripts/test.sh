#!/usr/bin/env bash
# Builds and runs every test: the release build, the sanitizer build
# (AddressSanitizer + UndefinedBehaviorSanitizer + LeakSanitizer), the
# ThreadSanitizer build, the unit suites under valgrind memcheck, and each
# fuzzer for KX_FUZZ_SECONDS (5 by default here).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${KX_JOBS:-$(nproc)}
for preset in release sanitize tsan; do
  echo "== $preset =="
  cmake --preset "$preset"
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset"
done
echo "== memcheck =="
scripts/memcheck.sh
echo "== fuzz =="
cmake --preset fuzz
cmake --build --preset fuzz -j "$jobs"
KX_FUZZ_SECONDS=${KX_FUZZ_SECONDS:-5} ctest --preset fuzz
