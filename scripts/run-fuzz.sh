#!/usr/bin/env bash
# Builds the libFuzzer targets and runs each over its seed corpus for a set time.
# Usage: scripts/run-fuzz.sh [SECONDS_PER_TARGET]      bounded run (CI), 30 s by default
#        scripts/run-fuzz.sh --release [SECONDS]         before a release: 600 s per target by default
# An input that fails is kept as build/fuzz/artifacts/<target>-crash-...; once
# the fault is mended it belongs in fuzz/corpus/<target>/ as a regression.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=30
if [ "${1:-}" = "--release" ]; then
  seconds="${2:-600}"
elif [ -n "${1:-}" ]; then
  seconds="$1"
fi
case "$seconds" in
  ''|*[!0-9]*) echo "run-fuzz.sh: the time per target must be a number of seconds" >&2; exit 2 ;;
esac
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
mkdir -p build/fuzz/artifacts
for bin in build/fuzz/fuzz/fuzz_*; do
  [ -x "$bin" ] || continue
  name=$(basename "$bin")
  seeds="fuzz/corpus/${name#fuzz_}"
  work="build/fuzz/corpus/$name"
  mkdir -p "$work"
  echo "-- $name: ${seconds}s"
  "$bin" -max_total_time="$seconds" -timeout=5 -rss_limit_mb=2048 -print_final_stats=0 \
    -artifact_prefix="build/fuzz/artifacts/$name-" \
    "$work" ${seeds:+$( [ -d "$seeds" ] && echo "$seeds")} >"build/fuzz/$name.log" 2>&1 || {
      tail -n 60 "build/fuzz/$name.log"
      echo "$name: the fuzzer found a failure (log above; the input is in build/fuzz/artifacts/)" >&2
      exit 1
    }
  grep -E '^#[0-9]+.*DONE' "build/fuzz/$name.log" | tail -n 1 || true
done
