#!/usr/bin/env bash
# Builds the program and runs every benchmark, each on its own X display (see run-test.sh).
# Benchmarks print their figures; none of them fails on a slow machine.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"
for bench in "$root"/build/bench/*; do
  [ -x "$bench" ] || continue
  echo "== $(basename "$bench")"
  bash "$root/scripts/run-test.sh" x11 "$bench" || echo "$(basename "$bench") failed"
done
