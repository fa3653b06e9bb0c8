#!/usr/bin/env bash
# Runs the release build's unit test executables under valgrind memcheck:
# any invalid access or definite leak fails.
set -euo pipefail
cd "$(dirname "$0")/.."
status=0
for test in build/release/bin/*_tests; do
  [ -x "$test" ] || continue
  echo "memcheck: $(basename "$test")"
  if ! valgrind -q --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite,indirect \
       "$test" --gtest_brief=1 >/tmp/kx_memcheck.$$ 2>&1; then
    cat /tmp/kx_memcheck.$$; status=1
  fi
done
rm -f /tmp/kx_memcheck.$$
[ "$status" -eq 0 ] && echo "memcheck: no invalid access, no leak"
exit "$status"
