#!/usr/bin/env bash
# Builds the libFuzzer targets and runs each for a fixed number of inputs over its seeds
# (fuzz/corpus/NAME for fuzz_NAME). Any finding fails the run, after every target has had its
# turn: a target that ends with a non-zero status (a crash, a sanitizer report, a failed check,
# a leak, a timeout, too much memory) or that leaves a crash file behind.
#   FUZZ_RUNS     inputs per target (20000)
#   FUZZ_SECONDS  time limit per target, whatever the runs (120)
set -uo pipefail
cd "$(dirname "$0")/.."
runs=${FUZZ_RUNS:-20000}
seconds=${FUZZ_SECONDS:-120}
cmake --preset fuzz >/dev/null || exit 1
cmake --build --preset fuzz || exit 1
# The first report ends the target (the build also sets -fno-sanitize-recover=all).
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
export ASAN_OPTIONS="halt_on_error=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"

findings=()
targets=0
for target in build-fuzz/fuzz/fuzz_*; do
  [ -x "$target" ] || continue
  name=$(basename "$target")
  seeds="fuzz/corpus/${name#fuzz_}"
  work="build-fuzz/corpus-run/${name}"
  artifacts="build-fuzz/findings/${name}/"
  rm -rf "$work" "$artifacts"; mkdir -p "$work" "$artifacts"
  targets=$((targets + 1))
  if [ ! -d "$seeds" ]; then
    findings+=("$name: no seeds in $seeds")
    continue
  fi
  echo "== $name: $runs runs"
  "$target" -runs="$runs" -max_total_time="$seconds" -max_len=65536 -rss_limit_mb=2048 \
    -timeout=10 -artifact_prefix="$artifacts" "$work" "$seeds"
  status=$?
  [ "$status" -eq 0 ] || findings+=("$name: exit status $status")
  for file in "$artifacts"*; do
    [ -e "$file" ] && findings+=("$name: $file")
  done
done

if [ "$targets" -eq 0 ]; then
  echo "run-fuzz: no fuzz target was built" >&2
  exit 1
fi
if [ ${#findings[@]} -gt 0 ]; then
  echo "run-fuzz: findings:" >&2
  printf '  %s\n' "${findings[@]}" >&2
  exit 1
fi
echo "run-fuzz: $targets targets, no finding"
