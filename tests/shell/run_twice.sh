#!/usr/bin/env bash
# The README's run command run a second time while its demo runs: the second command ends soon,
# raising the running demo's window (a second launch of the program does the same), and leaves
# the running demo's files alone: its service's log and output, its certificates, its
# configuration and sign-in, its service. The demo stays as it was: one program, signed in, on
# the screen. The command's arguments reach the running demo as a second launch's do ("run.sh
# --quit" quits it), and two run commands at once bring one demo up. Runs inside run-test.sh's
# world under openbox (a window can be minimised and raised), on the display it gives.
# Usage: run_twice.sh SOURCE_DIR
set -u
source_dir=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/tovi-run-twice.XXXXXX")
status=1
run_pid=""
second_pid=""
finish() {
  # Each command runs in a session of its own: its clean-up ends its program, then its service.
  for p in "$second_pid" "$run_pid"; do [ -n "$p" ] && kill -- "-$p" 2>/dev/null; done
  for _ in $(seq 1 100); do
    running=""
    for p in "$second_pid" "$run_pid"; do [ -n "$p" ] && kill -0 "$p" 2>/dev/null && running=1; done
    [ -z "$running" ] && break
    sleep 0.1
  done
  for p in "$second_pid" "$run_pid"; do [ -n "$p" ] && kill -9 -- "-$p" 2>/dev/null; done
  rm -rf "$work"
  exit "$status"
}
trap finish EXIT

export TOVI_RUN_SKIP_SETUP=1 TOVI_RUN_DIR="$work/run" TOVI_SERVICE_PORT=0 TOVI_RUN_CERT_DIR="$work/certs"
export TOVI_RUN_FOLDERS="$work/demo"
unset XDG_RUNTIME_DIR
setsid bash "$source_dir/scripts/run.sh" >"$work/first.out" 2>&1 &
run_pid=$!

log="$work/demo/data/Kestrile/Tovi/logs.txt"
show() { echo "--- the first command's output:"; cat "$work/first.out"; echo "--- the end of $log:"; tail -n 40 "$log" 2>/dev/null; }
window=""
for _ in $(seq 1 600); do
  window=$(xdotool search --onlyvisible --name 'User: ' 2>/dev/null | head -n1)
  [ -n "$window" ] && break
  kill -0 "$run_pid" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$window" ]; then
  echo "FAIL: the first run command brought no signed-in window up"; show; exit
fi
for _ in $(seq 1 300); do
  grep -q "ProjectsAPI::finished" "$log" 2>/dev/null && break
  sleep 0.1
done
pid=$(xdotool getwindowpid "$window")
echo "PASS: the first run command's program is on the screen, signed in: $(xdotool getwindowname "$window")"
port=$(sed -n 's|^Local service: https://127.0.0.1:\([0-9]*\)/v2.*|\1|p' "$work/first.out")
answers() {
  curl -s -o /dev/null -w '%{http_code}' --max-time 5 --cacert "$work/certs/ca.pem" \
    -H 'Authorization: Bearer tovi-demo-token' "https://127.0.0.1:$port/v2/auth/init"
}
# The services of this test's run folder (other suites run services of their own).
services() {
  for e in $(grep -lzxF "TOVI_RUN_DIR=$work/run" /proc/[0-9]*/environ 2>/dev/null); do
    d=${e%/environ}
    tr '\0' ' ' 2>/dev/null <"$d/cmdline" | grep -q 'service/server.js' && echo "${d#/proc/}"
  done
}
service_pid=$(services | head -n1)
if [ -z "$port" ] || [ -z "$service_pid" ] || [ "$(answers)" != 200 ]; then
  echo "FAIL: the first run command's service does not answer (port '$port', pid '$service_pid')"; show; exit
fi

# What the second command could touch: every file of the demo's but the program's own data and
# settings, which the running program writes as it goes. The service's log grows as the service
# answers the program: what it held must still be its beginning.
files() {
  find "$work/run" "$work/certs" "$work/demo" -type f \
    ! -path "$work/demo/data/Kestrile/Tovi/*" ! -name 'Tovi.conf' ! -name service.log -printf '%p %s %T@\n' | sort
}
sums() { find "$work/run" "$work/certs" -type f ! -name service.log -exec sha256sum {} + | sort; }
before_files=$(files)
before_sums=$(sums)
cp "$work/run/service.log" "$work/service.log.before"
config="$work/demo/data/Kestrile/Tovi/config.ini"
config_before=$(stat -c '%s %Y' "$config"; sha256sum <"$config")
token_before=$(stat -c '%Y' "$work/demo/config/Kestrile/Tovi.conf" 2>/dev/null)

# Out of sight: the raise must bring it back.
xdotool windowminimize --sync "$window"
if [ "$(xdotool getactivewindow 2>/dev/null)" = "$window" ]; then
  echo "FAIL: the window is still active after it was minimised"; exit
fi
raised_before=$(grep -c "Received 'raise' message from another instance" "$log")

# The second run command, as a user types it again: the same command, so the same port as the
# first's (the README's command has a fixed one). It must end: a bound, then it fails.
TOVI_SERVICE_PORT=$port setsid bash "$source_dir/scripts/run.sh" >"$work/second.out" 2>&1 &
second_pid=$!
ended=""
for _ in $(seq 1 600); do
  if ! kill -0 "$second_pid" 2>/dev/null; then ended=1; break; fi
  sleep 0.1
done
if [ -z "$ended" ]; then
  echo "FAIL: the second run command did not end within 60 s:"; cat "$work/second.out"; exit
fi
wait "$second_pid"
second_status=$?
second_pid=""
if [ "$second_status" != 0 ]; then
  echo "FAIL: the second run command ended with $second_status:"; cat "$work/second.out"; exit
fi
if grep -q "did not start" "$work/second.out"; then
  echo "FAIL: the second run command tried a service of its own:"; cat "$work/second.out"; exit
fi
echo "PASS: the second run command ended at once: $(head -n1 "$work/second.out")"

for _ in $(seq 1 100); do
  [ "$(grep -c "Received 'raise' message from another instance" "$log")" -gt "$raised_before" ] && break
  sleep 0.1
done
if [ "$(grep -c "Received 'raise' message from another instance" "$log")" -le "$raised_before" ]; then
  echo "FAIL: the running program was not asked to raise its window"; cat "$work/second.out"; show; exit
fi
active=""
for _ in $(seq 1 100); do
  active=$(xdotool getactivewindow 2>/dev/null)
  [ "$active" = "$window" ] && break
  sleep 0.1
done
if [ "$active" != "$window" ]; then
  echo "FAIL: the running program's window is not active after the second run (active: '$active')"; exit
fi
echo "PASS: the running program's window was raised and is active"

windows=$(xdotool search --onlyvisible --name 'User: ' 2>/dev/null | wc -l)
if [ "$windows" != 1 ] || ! kill -0 "$pid" 2>/dev/null; then
  echo "FAIL: $windows signed-in windows after the second run, the first program $(kill -0 "$pid" 2>/dev/null && echo runs || echo ended)"
  exit
fi
if [ "$(services)" != "$service_pid" ] || [ "$(answers)" != 200 ]; then
  echo "FAIL: the first service ($service_pid) is not the one service answering: $(services | tr '\n' ' ')"; exit
fi
echo "PASS: one program, signed in, and the first command's service, still answering"

after_files=$(files)
if [ "$after_files" != "$before_files" ] || [ "$(sums)" != "$before_sums" ]; then
  echo "FAIL: the second run command touched the demo's files:"
  diff <(echo "$before_files") <(echo "$after_files")
  diff <(echo "$before_sums") <(sums)
  exit
fi
size=$(stat -c %s "$work/service.log.before")
if ! cmp -s -n "$size" "$work/service.log.before" "$work/run/service.log"; then
  echo "FAIL: the running service's log was overwritten:"; cat "$work/run/service.log"; exit
fi
if [ "$(stat -c '%s %Y' "$config"; sha256sum <"$config")" != "$config_before" ] \
   || [ "$(stat -c '%Y' "$work/demo/config/Kestrile/Tovi.conf" 2>/dev/null)" != "$token_before" ]; then
  echo "FAIL: the second run command wrote the demo's configuration or sign-in again"; exit
fi
echo "PASS: the demo's files, its service's log and its sign-in are as they were"

# The demo goes on as before. The run command's arguments reach it as a second launch's do: with
# --quit it quits, and the first command ends.
TOVI_SERVICE_PORT=$port timeout 60 setsid bash "$source_dir/scripts/run.sh" --quit >"$work/quit.out" 2>&1
quit_status=$?
for _ in $(seq 1 300); do
  kill -0 "$run_pid" 2>/dev/null || break
  sleep 0.1
done
if [ "$quit_status" != 0 ] || kill -0 "$run_pid" 2>/dev/null || kill -0 "$pid" 2>/dev/null; then
  echo "FAIL: 'run.sh --quit' ended with $quit_status, the demo's program and command $(kill -0 "$run_pid" 2>/dev/null && echo go on || echo ended):"
  cat "$work/quit.out"; show; exit
fi
run_pid=""
echo "PASS: 'run.sh --quit' quit the demo's program, and its command ended"

# Two run commands at once, as a double start: one demo comes up, signed in, with one service;
# whichever command waited raises it (or, should it come first, is its program, which the other's
# raises), and once the program quits both commands end.
setsid bash "$source_dir/scripts/run.sh" >"$work/a.out" 2>&1 &
run_pid=$!
TOVI_SERVICE_PORT=$port setsid bash "$source_dir/scripts/run.sh" >"$work/b.out" 2>&1 &
second_pid=$!
raised_before=$(grep -c "Received 'raise' message from another instance" "$log")
for _ in $(seq 1 600); do
  [ "$(grep -c "Received 'raise' message from another instance" "$log")" -gt "$raised_before" ] && break
  sleep 0.1
done
if [ "$(grep -c "Received 'raise' message from another instance" "$log")" -le "$raised_before" ]; then
  echo "FAIL: of two run commands at once, neither raised the other's program"; cat "$work/a.out" "$work/b.out"; show; exit
fi
# The raise may come before the program is signed in.
for _ in $(seq 1 600); do
  windows=$(xdotool search --onlyvisible --name 'User: ' 2>/dev/null | wc -l)
  [ "$windows" -gt 0 ] && break
  sleep 0.1
done
if [ "$windows" != 1 ] || [ "$(services | wc -l)" != 1 ]; then
  echo "FAIL: two run commands at once left $windows signed-in windows and $(services | wc -l) services"
  cat "$work/a.out" "$work/b.out"; exit
fi
echo "PASS: two run commands at once brought one signed-in program up, with one service"
TOVI_SERVICE_PORT=$port timeout 60 setsid bash "$source_dir/scripts/run.sh" --quit >"$work/quit.out" 2>&1
for _ in $(seq 1 300); do
  kill -0 "$run_pid" 2>/dev/null || kill -0 "$second_pid" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$run_pid" 2>/dev/null || kill -0 "$second_pid" 2>/dev/null || [ -n "$(services)" ]; then
  echo "FAIL: after the program quit, a command or its service goes on:"; cat "$work/a.out" "$work/b.out" "$work/quit.out"; exit
fi
echo "PASS: the program quit and both commands ended, with their service"
status=0
