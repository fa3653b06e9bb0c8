#!/usr/bin/env bash
# Runs the release build's unit test executables under valgrind memcheck:
# any invalid access or definite leak fails. The executables run side by
# side, KX_JOBS at a time (default: one per core); valgrind runs each
# program on one core, so one after the other would leave the others idle.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${KX_JOBS:-$(nproc)}
scratch=$(mktemp -d "${TMPDIR:-/tmp}/kx_memcheck.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
tests=()
for test in build/release/bin/*_tests; do
  [ -x "$test" ] && tests+=("$test")
done
[ ${#tests[@]} -gt 0 ] || { echo "memcheck: no unit test executables in build/release/bin"; exit 1; }

# One suite: its report kept only when it fails.
memcheck_one() {
  local test=$1 scratch=$2 name
  name=$(basename "$test")
  if valgrind -q --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite,indirect \
       "$test" --gtest_brief=1 >"$scratch/$name.log" 2>&1; then
    echo "memcheck: $name clean"
  else
    echo "memcheck: $name FAILED"
    touch "$scratch/$name.failed"
  fi
}
export -f memcheck_one
printf '%s\n' "${tests[@]}" | xargs -P "$jobs" -I {} bash -c 'memcheck_one "$1" "$2"' _ {} "$scratch"

status=0
for failed in "$scratch"/*.failed; do
  [ -e "$failed" ] || continue
  cat "${failed%.failed}.log"
  status=1
done
[ "$status" -eq 0 ] && echo "memcheck: no invalid access, no leak in ${#tests[@]} suites"
exit "$status"
