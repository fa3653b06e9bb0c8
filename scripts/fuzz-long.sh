#!/usr/bin/env bash
# usage: scripts/fuzz-long.sh [MINUTES [FUZZER...]]
# Grows the committed corpora: each fuzzer (all four by default) runs MINUTES
# minutes (default 10) from fuzz/corpus/<fuzzer> as KX_FUZZ_JOBS libFuzzer
# jobs side by side (default: one per core), then what they found is merged
# with the committed corpus into a minimised one (-merge=1) that replaces
# fuzz/corpus/<fuzzer>. Prints per fuzzer the executions, the coverage
# reached, and the coverage and size of the new corpus; commit the corpus
# afterwards. Findings are kept in build/fuzz-long/artifacts/<fuzzer>/ and
# make the script exit non-zero (the corpus is merged all the same).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
minutes=${1:-10}
shift || true
fuzzers=("$@")
[ ${#fuzzers[@]} -gt 0 ] || fuzzers=(math_layer bayer config_reader detector)
jobs=${KX_FUZZ_JOBS:-$(nproc)}

cmake --preset fuzz > /dev/null
cmake --build --preset fuzz -j "$jobs" > /dev/null

scratch=$(mktemp -d "${TMPDIR:-/tmp}/kx_fuzz_long.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
summary=()
failed=0
for name in "${fuzzers[@]}"; do
  fuzzer=build/fuzz/bin/$name
  corpus=fuzz/corpus/$name
  artifacts=build/fuzz-long/artifacts/$name
  work=$scratch/$name
  rm -rf "$artifacts"
  mkdir -p "$artifacts" "$work/grown" "$work/merged" "$work/tmp" "$corpus"
  cp -R "$corpus/." "$work/grown/"
  before=$(ls "$corpus" | wc -l)

  echo "== $name: $minutes min, $jobs jobs =="
  # Plain fuzzing processes side by side, fuzzing as a CI run does and
  # sharing one corpus directory that each reloads now and then (fork mode's
  # corpora started a run below what 60 s of plain fuzzing reaches from
  # seeds). Files the fuzzers write go under TMPDIR, swept with the scratch
  # directory; each job logs to fuzz-<job>.log there.
  (cd "$work" && TMPDIR="$work/tmp" "$root/$fuzzer" -jobs="$jobs" -workers="$jobs" \
    -max_total_time=$((minutes * 60)) -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$root/$artifacts/" grown > /dev/null 2>&1) || true
  executions=$(cat "$work"/fuzz-*.log | awk '/stat::number_of_executed_units/ {n += $2} END {print n + 0}')
  reached=$(cat "$work"/fuzz-*.log | sed -nE 's/.*DONE +cov: ([0-9]+) ft: ([0-9]+).*/\1 \2/p' | sort -n | tail -n 1 |
    awk '{print "cov " $1 " ft " $2}')

  TMPDIR="$work/tmp" "$fuzzer" -merge=1 -timeout=10 -rss_limit_mb=2048 "$work/merged" "$corpus" "$work/grown" \
    > "$work/merge.log" 2>&1
  rm -rf "$corpus"
  mkdir -p "$corpus"
  cp -R "$work/merged/." "$corpus/"
  # What a run starting from the new corpus begins with.
  TMPDIR="$work/tmp" "$fuzzer" -runs=0 "$corpus" > "$work/start.log" 2>&1
  start=$(grep -m 1 -E 'INITED' "$work/start.log" | sed -E 's/.*(cov: [0-9]+ ft: [0-9]+ corp: [^ ]+).*/\1/')
  size=$(cat "$corpus"/* | wc -c)

  findings=$(ls "$artifacts" | wc -l)
  [ "$findings" -eq 0 ] || failed=1
  line="$name: $executions executions, best job reached ${reached:-?}; corpus $before -> $(ls "$corpus" | wc -l) files, $size bytes; a run starts at $start; findings: $findings"
  echo "$line"
  summary+=("$line")
done

echo "== summary ($minutes min per fuzzer, $jobs jobs) =="
printf '%s\n' "${summary[@]}"
exit "$failed"
