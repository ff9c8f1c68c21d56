#!/usr/bin/env bash
# Sets up, starts the local service and runs the program signed in against it.
# Without a display it starts Xvfb with a tray (connect a VNC viewer or take screenshots of it).
#
# The demo keeps to folders of its own under build/run/home (data, settings, cache, the stored
# token) and to no session bus, so the keychain and the configuration of a Tovi already set up
# on this desktop stay untouched. TOVI_RUN_FOLDERS=<folder> puts the demo's folders elsewhere;
# TOVI_RUN_FOLDERS=mine runs in the user's own folders and session instead.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

run=${TOVI_RUN_DIR:-$root/build/run}
mkdir -p "$run"
# One demo per run folder. Run again while it runs, the command raises the running demo's window
# the way a second launch of the program does, and touches none of the demo's files: a second
# service on the same port failed after seconds and its log overwrote the running one's. The
# demo's own command holds this lock for as long as it runs, and its programs' environment is in
# demo.env from when it starts them until it ends.
exec 8>>"$run/demo.lock"
told=""
while ! flock -n 8; do
  if [ -s "$run/demo.env" ]; then
    exec 8>&-
    demo="" demo_program="" demo_service=""
    # shellcheck source=/dev/null  # written by the running demo's command, below
    . "$run/demo.env"
    echo "Tovi's demo runs already: local service $demo_service (log: $run/service.log), display ${DISPLAY:-none}"
    if [ $# -eq 0 ]; then echo "Raising its window."; else echo "Passing $* to it."; fi
    # A launch of the running demo: the program passes its arguments to the running one and ends.
    # Should that one still be on its way up, this one is the demo's program in its place, so it
    # counts among the programs the demo's service stays for, as the demo's own do.
    exec 9>>"$run/programs.lock"
    flock -s 9
    status=0
    env "$demo" "$demo_program" "$@" || status=$?
    exit "$status"
  fi
  if [ -z "$told" ]; then
    echo "A demo is starting in $run; waiting for it (Ctrl-C to stop waiting)"
    told=1
  fi
  sleep 0.2
done
# Left by a demo whose command was killed.
rm -f "$run/demo.env"

# Only what this command runs; the test command builds the rest. TOVI_RUN_SKIP_SETUP=1 (tests of
# this command) uses what is built.
if [ -z "${TOVI_RUN_SKIP_SETUP:-}" ]; then
  TOVI_BUILD_TARGETS="tovi tovi-signin" bash scripts/setup.sh 8>&-
fi

port=${TOVI_SERVICE_PORT:-8443}
certs=${TOVI_RUN_CERT_DIR:-$root/build/certs}
# Set-up makes them too; without it (TOVI_RUN_SKIP_SETUP) the run makes what is missing.
bash service/make-cert.sh "$certs"
# The service, the X server, its tray and the demo's programs each run in a session of their own,
# out of reach of what signals this command's process group (a terminal's Ctrl-C, a `kill %1`,
# `timeout`, a supervisor): the service and the display must outlast the programs, and the
# programs must get one signal, not one from the group and one from the clean-up. This command
# passes such a signal on (see cleanup). Should it be killed outright, they get SIGTERM.
detached=(setsid setpriv --pdeathsig TERM)
"${detached[@]}" node service/server.js --port "$port" --cert-dir "$certs" >"$run/service.out" 2>"$run/service.log" 8>&- &
service_pid=$!
pids=("$service_pid")
# The demo's programs carry this in their environment, and so does a program one of them starts
# anew (a restart it makes itself: Apply scale, Update now, Retry after an input-hook failure),
# although that one is neither a child of this command nor in its process group.
demo="TOVI_RUN_DEMO=$$.$RANDOM.$(date +%s%N)"
demo_programs() { grep -lzxF "$demo" /proc/[0-9]*/environ 2>/dev/null | cut -d/ -f3 || true; }
cleanup() {
  # Once begun, the clean-up goes to its end: a second Ctrl-C or SIGTERM a moment after the first
  # ended it halfway, and the service with it before the programs' STOP reached it. What it runs
  # ignores them too. A SIGKILL still ends this command, and the parent-death signal the rest.
  trap '' INT TERM HUP
  # A later run command starts a demo of its own from here on.
  rm -f "$run/demo.env" "$run/demo.env.new"
  # Interrupted: the demo's programs end first, while the service still answers them. Each gets
  # one SIGTERM: a launcher passes its own on to its main process, which is not signalled again.
  local left top p parent
  left=$(demo_programs | tr '\n' ' ')
  top=""
  for p in $left; do
    parent=$(sed -n 's/^PPid:[[:space:]]*//p' "/proc/$p/status" 2>/dev/null || true)
    case " $left " in *" $parent "*) ;; *) top="$top $p" ;; esac
  done
  if [ -n "$top" ]; then
    kill $top 2>/dev/null || true
    # Their way out waits 3 s at most for the last stop to reach the service, and a request
    # already on its way a little longer.
    for _ in $(seq 1 200); do [ -z "$(demo_programs)" ] && break; sleep 0.1; done
  fi
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  # The prompt comes back once they are gone (the service ends within 3 s of its SIGTERM).
  wait "${pids[@]}" 2>/dev/null || true
}
trap cleanup EXIT
for _ in $(seq 1 100); do
  grep -q '^LISTENING' "$run/service.out" 2>/dev/null && break
  sleep 0.1
done
grep -q '^LISTENING' "$run/service.out" || { echo "the local service did not start:"; cat "$run/service.log"; exit 1; }
port=$(sed -n 's/^LISTENING \([0-9]*\).*/\1/p' "$run/service.out")

folders=${TOVI_RUN_FOLDERS:-$run/home}
if [ "$folders" != mine ]; then
  mkdir -p "$folders/data" "$folders/config" "$folders/cache"
  chmod 700 "$folders" "$folders/data" "$folders/config" "$folders/cache"
  export XDG_DATA_HOME="$folders/data" XDG_CONFIG_HOME="$folders/config" XDG_CACHE_HOME="$folders/cache"
  # No session bus: the demo token stays in the demo's own folder, not in the desktop's keychain.
  export DBUS_SESSION_BUS_ADDRESS="unix:path=$folders/no-session-bus"
  # Save and Record default to the desktop folder: the demo's is one of its own.
  mkdir -p "$folders/Desktop"
  printf 'XDG_DESKTOP_DIR="%s"\n' "$folders/Desktop" >"$folders/config/user-dirs.dirs"
  echo "Demo folders: $folders (TOVI_RUN_FOLDERS=mine runs in your own)"
fi
# A desktop without a runtime folder (a bare Xvfb): the sound and video back ends want one, and
# the microphone starts seconds late without it. The demo gets a private one.
if [ -z "${XDG_RUNTIME_DIR:-}" ] || [ ! -d "$XDG_RUNTIME_DIR" ] || [ ! -O "$XDG_RUNTIME_DIR" ]; then
  # Short (sockets live there, and their paths are limited), made 0700 by mktemp, gone at the end.
  runtime=$(mktemp -d "${TMPDIR:-/tmp}/tovi-runtime.XXXXXX")
  chmod 700 "$runtime"
  export XDG_RUNTIME_DIR="$runtime"
  trap 'cleanup; rm -rf "$runtime"' EXIT
fi
data_home=${XDG_DATA_HOME:-$HOME/.local/share}
app_data="$data_home/Kestrile/Tovi"
mkdir -p "$app_data"
chmod 700 "$app_data"
cat >"$app_data/config.ini" <<INI
[General]
api_url=https://127.0.0.1:$port/v2
socket_url=wss://127.0.0.1:$port
ca_file=$certs/ca.pem
INI

if [ -z "${DISPLAY:-}" ]; then
  # A fresh file: a display number left from the last run would be read before this server is up.
  rm -f "$run/displayfd"
  exec 3<>"$run/displayfd"
  "${detached[@]}" Xvfb -displayfd 3 -screen 0 1920x1080x24 +extension RECORD -nolisten tcp >"$run/xvfb.log" 2>&1 8>&- &
  pids+=($!)
  for _ in $(seq 1 300); do
    d=$(head -n1 "$run/displayfd" 2>/dev/null | tr -d '[:space:]'); [ -n "$d" ] && break; sleep 0.1
  done
  [ -n "${d:-}" ] || { echo "Xvfb did not start:"; cat "$run/xvfb.log"; exit 1; }
  export DISPLAY=":$d"
  "${detached[@]}" trayer --edge top --align right --widthtype request --height 24 >/dev/null 2>&1 8>&- &
  pids+=($!)
  echo "No display was set: running on Xvfb $DISPLAY"
fi

echo "Local service: https://127.0.0.1:$port/v2 (log: $run/service.log)"
echo "Demo account:  e-mail demo@tovi.test   password demo-password"
# Signed in through the program's own sign-in request and token store (set TOVI_NO_SIGNIN=1 to
# start at the sign-in page instead).
if [ -z "${TOVI_NO_SIGNIN:-}" ]; then
  printf '%s' demo-password | build/bin/tovi-signin demo@tovi.test 8>&-
fi
# The service stays while any program of the demo runs, the restarted ones included. A program
# that restarts itself is for a moment a process in the middle of starting the next one, whose
# environment cannot be read, so the environment cannot tell when the last one ended: the
# programs inherit an open file holding a shared lock instead, and the lock is free once the last
# process holding that file has ended.
exec 9>"$run/programs.lock"
flock -s 9
# TOVI_RUN_PROGRAM: what stands in for the program (tests of this command).
program=$(cd "$root" && readlink -f "${TOVI_RUN_PROGRAM:-build/bin/tovi}")
# What a second run command needs to reach this demo's program: where it finds the running one
# (its runtime folder, its display) and the folders, session and mark it runs with.
{
  for name in DISPLAY XDG_RUNTIME_DIR XDG_DATA_HOME XDG_CONFIG_HOME XDG_CACHE_HOME DBUS_SESSION_BUS_ADDRESS HOME; do
    if [ -n "${!name+set}" ]; then printf 'export %s=%q\n' "$name" "${!name}"; else printf 'unset %s\n' "$name"; fi
  done
  printf 'demo=%q\ndemo_program=%q\ndemo_service=%q\n' "$demo" "$program" "https://127.0.0.1:$port/v2"
} >"$run/demo.env.new"
mv "$run/demo.env.new" "$run/demo.env"
# Waited for in the background, as below, so that a signal reaches the trap at once.
"${detached[@]}" env "$demo" "$program" "$@" 8>&- &
status=0
wait $! || status=$?
exec 9>&-
# In the background, so that a signal reaches the trap at once.
flock -x "$run/programs.lock" true &
wait $!
exit "$status"
