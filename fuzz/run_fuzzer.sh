#!/bin/sh
# usage: run_fuzzer.sh FUZZER SEED_DIR WORK_DIR
# Runs FUZZER for KX_FUZZ_SECONDS (default 60) from the committed seeds;
# new inputs go to WORK_DIR, a crash or sanitizer report fails the run.
set -eu
fuzzer=$1 seeds=$2 work=$3
mkdir -p "$work/corpus" "$work/artifacts"
"$fuzzer" -max_total_time="${KX_FUZZ_SECONDS:-60}" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
  -artifact_prefix="$work/artifacts/" "$work/corpus" "$seeds" 2>&1 | tail -n 20
status=$(ls "$work/artifacts" | wc -l)
if [ "$status" -ne 0 ]; then
  echo "findings kept in $work/artifacts:"; ls "$work/artifacts"; exit 1
fi
