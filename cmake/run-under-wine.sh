#!/bin/sh
# Runs a Windows program under wine in the build's private prefix, which the
# first program to run creates (under a lock: tests start in parallel).
# usage: run-under-wine.sh LOADER WINEARCH PREFIX WINEPATH PROGRAM [ARGS...]
set -eu
loader=$1 arch=$2 prefix=$3 winepath=$4
shift 4
export WINEPREFIX="$prefix" WINEARCH="$arch" WINEPATH="$winepath" WINEDEBUG=-all
# No Mono or Gecko installer prompts: the tests need neither.
export WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -f "$prefix.ready" ]; then
  mkdir -p "$(dirname "$prefix")"
  (
    flock 9
    if [ ! -f "$prefix.ready" ]; then
      "$loader" wineboot.exe --init >/dev/null 2>&1
      touch "$prefix.ready"
    fi
  ) 9>"$prefix.lock"
fi
exec "$loader" "$@"
