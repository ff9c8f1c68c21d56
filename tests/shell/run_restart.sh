#!/usr/bin/env bash
# The README's run command through a restart the program makes itself: the demo's window applies
# a larger scale (a stand-in of the program that clicks it, see run_restart_driver.cpp), the
# restarted program comes up detached from the command, and the command keeps its local service
# for it: the restarted program is answered. When it quits, the command ends and takes the service
# with it. The restarted program shows, for a while, no environment the command could know it by, as
# a process in the middle of an exec does (the driver widens that moment). Runs inside
# run-test.sh's world, on the display it gives.
# Usage: run_restart.sh SOURCE_DIR BUILD_DIR DRIVER
set -u
source_dir=$1
build_dir=$2
driver=$3
work=$(mktemp -d "${TMPDIR:-/tmp}/tovi-run-restart.XXXXXX")
status=1
run_pid=""
# Everything of this run carries its folder in its environment, restarted programs included.
leftovers() { grep -lzxF "TOVI_RUN_DIR=$work/run" /proc/[0-9]*/environ 2>/dev/null | cut -d/ -f3; }
finish() {
  [ -n "$run_pid" ] && kill -- "-$run_pid" 2>/dev/null
  left=$(leftovers)
  [ -n "$left" ] && kill $left 2>/dev/null
  sleep 0.5
  left=$(leftovers)
  [ -n "$left" ] && kill -9 $left 2>/dev/null
  rm -rf "$work"
  exit "$status"
}
trap finish EXIT

export TOVI_RUN_SKIP_SETUP=1 TOVI_RUN_DIR="$work/run" TOVI_SERVICE_PORT=0 TOVI_RUN_CERT_DIR="$build_dir/certs"
export TOVI_RUN_PROGRAM="$driver"
setsid bash "$source_dir/scripts/run.sh" >"$work/run.out" 2>&1 &
run_pid=$!

port=""
for _ in $(seq 1 300); do
  port=$(sed -n 's|^Local service: https://127.0.0.1:\([0-9]*\)/v2.*|\1|p' "$work/run.out" 2>/dev/null)
  [ -n "$port" ] && break
  sleep 0.1
done
[ -n "$port" ] || { echo "FAIL: the run command started no service"; cat "$work/run.out"; exit; }
log="$work/run/home/data/Kestrile/Tovi/logs.txt"
# The end of what the demo's programs logged (the restarted one writes only there), for a failure.
show_log() { echo "--- the end of $log:"; tail -n 60 "$log" 2>/dev/null; }
answers() {
  curl -s -o /dev/null -w '%{http_code}' --max-time 5 --cacert "$build_dir/certs/ca.pem" \
    -H 'Authorization: Bearer tovi-demo-token' "https://127.0.0.1:$port/v2/auth/init"
}

# The restarted program: the real one, signed in on the screen. The stand-in before it has the
# same title.
real=$(readlink -f "$build_dir/bin/tovi")
window=""
pid=""
for _ in $(seq 1 1200); do
  for w in $(xdotool search --onlyvisible --name 'User: ' 2>/dev/null); do
    p=$(xdotool getwindowpid "$w" 2>/dev/null) || continue
    if [ "$(readlink -f "/proc/$p/exe" 2>/dev/null)" = "$real" ]; then window=$w; pid=$p; break; fi
  done
  [ -n "$window" ] && break
  sleep 0.1
done
if [ -z "$window" ]; then
  echo "FAIL: no restarted program came up signed in"; cat "$work/run.out"; show_log; exit
fi
echo "PASS: the restarted program is on the screen: $(xdotool getwindowname "$window")"
if ! kill -0 "$run_pid" 2>/dev/null; then
  echo "FAIL: the run command ended with the program it started, its service with it"; cat "$work/run.out"; show_log; exit
fi
code=$(answers)
if [ "$code" != 200 ]; then
  echo "FAIL: the service does not answer (HTTP '$code')"; cat "$work/run.out"; show_log; exit
fi
# The restarted program's own requests are answered: its part of the log (from its start on; the
# stand-in writes no start line) shows its projects.
restarted() { awk '/Started Platform/ { part = "" } { part = part $0 "\n" } END { printf "%s", part }' "$log" 2>/dev/null; }
for _ in $(seq 1 300); do
  restarted | grep -q "ProjectsAPI::finished" && break
  sleep 0.1
done
if ! restarted | grep -q "Started Platform" || ! restarted | grep -q "ProjectsAPI::finished" \
   || restarted | grep -q "Connection refused"; then
  echo "FAIL: the restarted program is not answered:"; restarted | grep -E "Connection refused|error" | head; show_log; exit
fi
echo "PASS: the run command and its service stay for the restarted program, which is answered"

# The restarted program quits as a user quits it: the command ends, and its service with it.
(cd "/proc/$pid/cwd" && env -i $(tr '\0' '\n' <"/proc/$pid/environ" | grep -E '^(HOME|DISPLAY|XDG_[A-Z_]+|DBUS_SESSION_BUS_ADDRESS|PATH)=') \
  "$build_dir/bin/tovi" --quit >/dev/null 2>&1)
for _ in $(seq 1 300); do
  kill -0 "$run_pid" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$run_pid" 2>/dev/null; then
  echo "FAIL: the run command goes on after its last program quit"; exit
fi
# The service was told to stop as the command ended; it closes what it holds first.
for _ in $(seq 1 100); do
  code=$(answers)
  [ "$code" = 000 ] && break
  sleep 0.1
done
if [ "$code" != 000 ]; then
  echo "FAIL: the service still answers (HTTP $code) after the run command ended"; cat "$work/run.out"; exit
fi
echo "PASS: the last program quit, the run command ended and stopped its service"
status=0
