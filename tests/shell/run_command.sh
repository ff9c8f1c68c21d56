#!/usr/bin/env bash
# The README's run command, as a new user runs it: the program comes up on the screen signed in
# to the local service, and nothing of the demo (settings, configuration, token, saved files) lands
# in the user's own folders. As on a bare Xvfb: no runtime folder, and (run without set-up) no
# certificates made yet. Runs inside run-test.sh's world (its HOME and XDG folders play the user's),
# on the display it gives. Usage: run_command.sh SOURCE_DIR BUILD_DIR
set -u
source_dir=$1
build_dir=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/tovi-run.XXXXXX")
status=1
run_pid=""
finish() {
  # The command runs in a session of its own: its clean-up ends the program, then the service.
  [ -n "$run_pid" ] && kill -- "-$run_pid" 2>/dev/null
  for _ in $(seq 1 100); do [ -n "$run_pid" ] && kill -0 "$run_pid" 2>/dev/null || break; sleep 0.1; done
  [ -n "$run_pid" ] && kill -9 -- "-$run_pid" 2>/dev/null
  rm -rf "$work"
  exit "$status"
}
trap finish EXIT

user_folders=("$HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME")
mine() { find "${user_folders[@]}" -path '*Kestrile*' 2>/dev/null | sort; }
before=$(mine)

export TOVI_RUN_SKIP_SETUP=1 TOVI_RUN_DIR="$work/run" TOVI_SERVICE_PORT=0 TOVI_RUN_CERT_DIR="$work/certs"
unset XDG_RUNTIME_DIR
setsid bash "$source_dir/scripts/run.sh" >"$work/run.out" 2>&1 &
run_pid=$!

# Signed in and on the screen: the main window's title names the demo user once the main form
# stands.
window=""
for _ in $(seq 1 600); do
  window=$(xdotool search --onlyvisible --name 'User: ' 2>/dev/null | head -n1)
  [ -n "$window" ] && break
  kill -0 "$run_pid" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$window" ]; then
  echo "FAIL: no signed-in window came up"; cat "$work/run.out"; exit
fi
echo "PASS: signed in on the screen: $(xdotool getwindowname "$window")"
if [ ! -f "$work/certs/server.pem" ] || [ ! -f "$work/certs/ca.pem" ]; then
  echo "FAIL: the run made no certificates in $work/certs"; exit
fi
echo "PASS: the run made the certificates it lacked"

log="$work/run/home/data/Kestrile/Tovi/logs.txt"
# The title can come up before the projects' answer is written to the log.
for _ in $(seq 1 300); do
  grep -q "ProjectsAPI::finished" "$log" 2>/dev/null && break
  sleep 0.1
done
if ! grep -q "ProjectsAPI::finished" "$log" 2>/dev/null; then
  echo "FAIL: the demo's log in its own folder shows no projects loaded ($log)"; exit
fi
echo "PASS: the demo's settings and log are in $work/run/home"
after=$(mine)
if [ "$after" != "$before" ]; then
  echo "FAIL: the demo wrote into the user's own folders:"; echo "$after"; exit
fi
echo "PASS: the user's own folders are untouched"

pid=$(xdotool getwindowpid "$window")
runtime=$(tr '\0' '\n' <"/proc/$pid/environ" | sed -n 's/^XDG_RUNTIME_DIR=//p')
if [ -z "$runtime" ] || [ ! -d "$runtime" ] || [ "$(stat -c %a "$runtime")" != 700 ]; then
  echo "FAIL: the program runs without a private runtime folder ('$runtime')"; exit
fi
if grep -q "XDG_RUNTIME_DIR is invalid or not set" "$work/run.out"; then
  echo "FAIL: the back ends found no runtime folder:"; grep "XDG_RUNTIME_DIR" "$work/run.out"; exit
fi
echo "PASS: the program has a private runtime folder"

# Ended as a user ends it, so its settings are written; the default save folder is the demo's.
(cd "/proc/$pid/cwd" && env -i $(tr '\0' '\n' <"/proc/$pid/environ" | grep -E '^(HOME|DISPLAY|XDG_[A-Z_]+|DBUS_SESSION_BUS_ADDRESS|PATH)=') \
  "$build_dir/bin/tovi" --quit >/dev/null 2>&1)
for _ in $(seq 1 200); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
conf="$work/run/home/config/Kestrile/Tovi.conf"
folder=$(sed -n 's/^recordingDir=//p' "$conf" 2>/dev/null)
case "$folder" in
  "$work/run/home"/*) echo "PASS: Save and Record default to $folder" ;;
  *) echo "FAIL: the default save folder is '$folder', outside the demo's folders"; exit ;;
esac
status=0
