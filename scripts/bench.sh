#!/usr/bin/env bash
# Builds the program and runs every benchmark, each on its own X display (see run-test.sh).
# Benchmarks print their figures; none of them fails on a slow machine.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"
for bench in "$root"/build/bench/*; do
  # The build keeps a folder per benchmark beside the programs.
  [ -f "$bench" ] && [ -x "$bench" ] || continue
  echo "== $(basename "$bench")"
  bash "$root/scripts/run-test.sh" x11 "$bench" || echo "$(basename "$bench") failed"
done
# Save also over two screens side by side.
echo "== bench_capturesave on two screens"
TOVI_XEPHYR_ARGS="+xinerama -extension RANDR +extension RECORD +extension XTEST -br -origin 0,0 -screen 800x600 -origin 800,0 -screen 640x480" \
  bash "$root/scripts/run-test.sh" x11 "$root/build/bench/bench_capturesave" || echo "bench_capturesave on two screens failed"
