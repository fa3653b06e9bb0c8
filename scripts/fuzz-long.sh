#!/usr/bin/env bash
# usage: scripts/fuzz-long.sh [MINUTES [FUZZER...]]
# Grows the committed corpora: each fuzzer (all four by default) runs MINUTES
# minutes (default 10) from fuzz/corpus/<fuzzer> in libFuzzer's fork mode
# with KX_FUZZ_JOBS jobs (default: every core), then what it found is merged
# with the committed corpus into a minimised one (-merge=1) that replaces
# fuzz/corpus/<fuzzer>. Prints per fuzzer the executions, the coverage
# reached, and the coverage and size of the new corpus; commit the corpus
# afterwards. Findings are kept in build/fuzz-long/artifacts/<fuzzer>/ and
# make the script exit non-zero (the corpus is merged all the same).
set -euo pipefail
cd "$(dirname "$0")/.."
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
  # Files the fuzzers write go under TMPDIR, swept with the scratch directory.
  TMPDIR="$work/tmp" "$fuzzer" -fork="$jobs" -max_total_time=$((minutes * 60)) -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$artifacts/" "$work/grown" > "$work/fork.log" 2>&1 || true
  # The last status line of fork mode, "#<executions>: cov: <n> ft: <n> corp: <n> ...". Fork mode
  # counts coverage its own way; the "starts at" figure below is the one a CI run prints first.
  last=$(grep -E '^#[0-9]+: cov:' "$work/fork.log" | tail -n 1 || true)
  executions=$(sed -E 's/^#([0-9]+):.*/\1/' <<< "$last")
  reached=$(sed -E 's/.* cov: ([0-9]+) ft: ([0-9]+).*/cov \1 ft \2/' <<< "$last")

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
  line="$name: ${executions:-?} executions, reached ${reached:-?}; corpus $before -> $(ls "$corpus" | wc -l) files, $size bytes; a run starts at $start; findings: $findings"
  echo "$line"
  summary+=("$line")
done

echo "== summary ($minutes min per fuzzer, $jobs jobs) =="
printf '%s\n' "${summary[@]}"
exit "$failed"
