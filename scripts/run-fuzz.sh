#!/usr/bin/env bash
# Builds the libFuzzer targets and runs each for a fixed number of inputs over its seeds.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${FUZZ_RUNS:-20000}
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
for target in build-fuzz/fuzz/fuzz_*; do
  [ -x "$target" ] || continue
  name=$(basename "$target")
  seeds="fuzz/corpus/${name#fuzz_}"
  work="build-fuzz/corpus-run/${name}"
  rm -rf "$work"; mkdir -p "$work"
  echo "== $name: $runs runs"
  "$target" -runs="$runs" -max_len=65536 -rss_limit_mb=2048 -timeout=10 "$work" "$seeds"
done
