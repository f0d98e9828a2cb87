#!/usr/bin/env bash
# Builds the libFuzzer targets and gives each a bounded run over its seed corpus.
# Usage: scripts/run-fuzz.sh [SECONDS_PER_TARGET]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-30}"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
for bin in build/fuzz/fuzz/fuzz_*; do
  [ -x "$bin" ] || continue
  name=$(basename "$bin")
  seeds="fuzz/corpus/${name#fuzz_}"
  work="build/fuzz/corpus/$name"
  mkdir -p "$work"
  echo "-- $name: ${seconds}s"
  "$bin" -max_total_time="$seconds" -timeout=5 -rss_limit_mb=2048 -print_final_stats=0 \
    "$work" ${seeds:+$( [ -d "$seeds" ] && echo "$seeds")} >"build/fuzz/$name.log" 2>&1 || {
      tail -n 60 "build/fuzz/$name.log"
      echo "$name: the fuzzer found a failure (log above)" >&2
      exit 1
    }
  grep -E '^#[0-9]+.*DONE' "build/fuzz/$name.log" | tail -n 1 || true
done
