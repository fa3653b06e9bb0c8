#!/bin/sh
# usage: run_fuzzer.sh FUZZER CORPUS_DIR WORK_DIR
# Runs FUZZER for KX_FUZZ_SECONDS (default 60), starting from a copy of the
# committed corpus, which stays as it is: inputs found in this run are kept
# only in the temporary copy (scripts/fuzz-long.sh is what grows the corpus).
# Any file in WORK_DIR/artifacts fails the run: a crash, a sanitizer report,
# a leak, an input slower than -timeout or one using more than -rss_limit_mb.
set -eu
fuzzer=$1 corpus=$2 work=$3
rm -rf "$work/artifacts"
mkdir -p "$work/artifacts"
scratch=$(mktemp -d "${TMPDIR:-/tmp}/kx_fuzz_run.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/corpus" "$scratch/tmp"
cp -R "$corpus/." "$scratch/corpus/"
# Files a fuzzer writes go under TMPDIR, so they go with the copy even when a
# finding ends the fuzzer before it can remove them itself.
status=0
TMPDIR="$scratch/tmp" "$fuzzer" -max_total_time="${KX_FUZZ_SECONDS:-60}" -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 -artifact_prefix="$work/artifacts/" "$scratch/corpus" > "$work/log" 2>&1 || status=$?
grep -m 1 'INITED' "$work/log" || true
tail -n 20 "$work/log"
findings=$(ls "$work/artifacts" | wc -l)
if [ "$findings" -ne 0 ]; then
  echo "findings kept in $work/artifacts:"; ls "$work/artifacts"; exit 1
fi
if [ "$status" -ne 0 ]; then
  echo "fuzzer exited with status $status"; exit 1
fi
