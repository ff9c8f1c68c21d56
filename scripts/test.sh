#!/usr/bin/env bash
# Sets up, builds and runs every test: the local service's own tests, then all CTest suites
# (unit, x11, service, media) in parallel. Safe to run again.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

started=$(date +%s)
bash scripts/setup.sh
built=$(date +%s)

# shellcheck source=scripts/pulse.sh
. scripts/pulse.sh
start_test_pulse
trap stop_test_pulse EXIT

(cd service && node --test test)

# The media framework's plugin registry, built (or brought up to date with the installed plugins)
# once here; every suite reads it as it is (scripts/run-test.sh).
export TOVI_GST_REGISTRY="$root/build/gstreamer-registry.bin"
GST_REGISTRY="$TOVI_GST_REGISTRY" gst-inspect-1.0 >/dev/null

status=0
# shellcheck disable=SC2086  # the arguments are a list on purpose
ctest --test-dir build --output-on-failure --no-tests=error -j "$(nproc)" ${TOVI_CTEST_ARGS:-} || status=$?
ended=$(date +%s)
echo "test command: set-up and build $((built - started)) s, tests $((ended - built)) s, $(nproc) cores"
exit "$status"
