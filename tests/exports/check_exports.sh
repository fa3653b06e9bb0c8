#!/bin/sh
# Compares the dynamic symbols a layer defines with the names of its interface.
# usage: check_exports.sh LIBRARY EXPECTED_LIST
set -eu
actual=$(nm -D --defined-only "$1" | awk '{print $NF}' | sort)
expected=$(grep -v '^#' "$2" | sed '/^$/d' | sort)
if [ "$actual" != "$expected" ]; then
  echo "exports of $1 differ from $2 (< exported, > expected):"
  printf '%s\n' "$actual" > /tmp/kx_exports_actual.$$
  printf '%s\n' "$expected" | diff /tmp/kx_exports_actual.$$ - || true
  rm -f /tmp/kx_exports_actual.$$
  exit 1
fi
echo "exports of $(basename "$1") match the interface ($(printf '%s\n' "$actual" | wc -l) names)"
