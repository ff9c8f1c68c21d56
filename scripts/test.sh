#!/usr/bin/env bash
# Sets up, builds and runs every test: the local service's own tests, then all CTest suites
# (unit, x11, service, media) in parallel. Safe to run again.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash scripts/setup.sh

# shellcheck source=scripts/pulse.sh
. scripts/pulse.sh
start_test_pulse
trap stop_test_pulse EXIT

(cd service && node --test test)

ctest --test-dir build --output-on-failure --no-tests=error -j "$(nproc)" ${TOVI_CTEST_ARGS:-}
