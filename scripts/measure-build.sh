#!/usr/bin/env bash
# Measures the build as a newcomer meets it, each time in a fresh clone of this checkout's HEAD
# (packages installed; run scripts/deps.sh first):
#   run      the README's run command on all cores: seconds until the program's window is on screen
#   test     the README's test command on all cores: set-up and build, tests, disk used by build/
#   test2    the same on two cores (taskset -c 0,1, or the cores in TOVI_MEASURE_CORES)
# Usage: measure-build.sh [run] [test] [test2]   (all three without arguments)
# TOVI_MEASURE_REPEAT=N runs test2's test command N times in a row in its clone (the later runs
# find the build done) and says how many passed.
# Prints one "figure:" line per measure with its goal. Clones go to $TOVI_MEASURE_DIR (default:
# a new folder under /tmp) and are removed afterwards unless TOVI_MEASURE_KEEP=1.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
what=("$@")
[ ${#what[@]} -gt 0 ] || what=(run test test2)
base=${TOVI_MEASURE_DIR:-$(mktemp -d /tmp/tovi-measure.XXXXXX)}
mkdir -p "$base"

fresh_clone() {
  local dir="$base/$1"
  rm -rf "$dir"
  git clone -q "$root" "$dir" && echo "$dir"
}

finish() {
  [ "${TOVI_MEASURE_KEEP:-0}" = 1 ] || rm -rf "$1"
}

measure_run() {
  local dir out pid started display window="" elapsed
  dir=$(fresh_clone run) || return 1
  out="$base/run.out"
  started=$(date +%s)
  # No DISPLAY: the run command starts its own Xvfb and says which. A home of its own keeps the
  # demo's settings and token away from the user's.
  mkdir -p "$base/home"
  (cd "$dir" && env -u DISPLAY HOME="$base/home" XDG_DATA_HOME="$base/home/data" \
     XDG_CONFIG_HOME="$base/home/config" TOVI_SERVICE_PORT=0 setsid bash scripts/run.sh >"$out" 2>&1) &
  pid=$!
  while kill -0 "$pid" 2>/dev/null; do
    display=$(sed -n 's/^No display was set: running on Xvfb \(:[0-9]*\).*/\1/p' "$out" | head -n1)
    if [ -n "$display" ]; then
      window=$(DISPLAY=$display xdotool search --onlyvisible --name '^Tovi .*User:' 2>/dev/null | head -n1)
      [ -n "$window" ] && break
    fi
    sleep 0.5
  done
  elapsed=$(($(date +%s) - started))
  kill -- -"$pid" 2>/dev/null; pkill -f "$dir/build/bin/tovi" 2>/dev/null; wait "$pid" 2>/dev/null
  if [ -n "$window" ]; then
    echo "figure: run command, fresh clone, $(nproc) cores: signed-in window on screen after $elapsed s (goal <= 300 s: $([ "$elapsed" -le 300 ] && echo met || echo not met))"
  else
    echo "figure: run command: no window after $elapsed s; its output:"; tail -n 20 "$out"
  fi
  finish "$dir"
}

measure_test() {
  local label=$1 cores=$2 dir out line size_mb total build tests prefix=()
  dir=$(fresh_clone "$label") || return 1
  out="$base/$label.out"
  [ "$cores" = all ] || prefix=(taskset -c "$cores")
  local started ended status
  started=$(date +%s)
  (cd "$dir" && "${prefix[@]}" bash scripts/test.sh >"$out" 2>&1)
  status=$?
  ended=$(date +%s)
  total=$((ended - started))
  line=$(grep '^test command:' "$out" | tail -n1)
  build=$(echo "$line" | sed -n 's/.*set-up and build \([0-9]*\) s.*/\1/p')
  tests=$(echo "$line" | sed -n 's/.*tests \([0-9]*\) s.*/\1/p')
  size_mb=$(du -sm "$dir/build" | cut -f1)
  local summary
  summary=$(grep -E '^[0-9]+% tests passed' "$out" | tail -n1)
  echo "figure: test command, fresh clone, cores ${cores}: ${total} s in all (build ${build:-?} s, tests ${tests:-?} s), exit ${status}; ${summary}"
  [ "$label" = test2 ] && echo "figure: two-core goal <= 1800 s: $([ "$total" -le 1800 ] && [ "$status" = 0 ] && echo met || echo not met)"
  echo "figure: build/ after the whole build: ${size_mb} MB (goal < 3072 MB: $([ "$size_mb" -lt 3072 ] && echo met || echo not met))"
  [ "$status" = 0 ] || grep -A3 'The following tests FAILED' "$out"
  if [ "$label" = test2 ] && [ "${TOVI_MEASURE_REPEAT:-1}" -gt 1 ]; then
    local run passed=$((status == 0)) again
    for run in $(seq 2 "$TOVI_MEASURE_REPEAT"); do
      again="$base/$label-run$run.out"
      started=$(date +%s)
      (cd "$dir" && "${prefix[@]}" bash scripts/test.sh >"$again" 2>&1)
      status=$?
      echo "figure: test command again on cores ${cores} (run ${run}): $(($(date +%s) - started)) s, exit ${status};" \
        "$(grep -E '^[0-9]+% tests passed' "$again" | tail -n1)"
      [ "$status" = 0 ] && passed=$((passed + 1)) || grep -A3 'The following tests FAILED' "$again"
    done
    echo "figure: two-core runs passed: ${passed} of ${TOVI_MEASURE_REPEAT} in a row (goal: all)"
  fi
  finish "$dir"
}

for w in "${what[@]}"; do
  case "$w" in
    run) measure_run ;;
    test) measure_test test all ;;
    test2) measure_test test2 "${TOVI_MEASURE_CORES:-0,1}" ;;
    *) echo "unknown measure: $w" >&2; exit 2 ;;
  esac
done
[ "${TOVI_MEASURE_KEEP:-0}" = 1 ] || rm -rf "$base"
