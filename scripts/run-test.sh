#!/usr/bin/env bash
# Runs one test executable in a world of its own: fresh home, data, config, runtime and temporary
# folders, the offscreen platform for unit/service/media suites, and for x11 suites an Xvfb
# display with a tray. Usage: run-test.sh LABEL EXECUTABLE [ARGS...]
set -u
label=$1; shift

world=$(mktemp -d "${TMPDIR:-/tmp}/tovi-test.XXXXXX")
chmod 700 "$world"
mkdir -p "$world/home" "$world/data" "$world/config" "$world/cache" "$world/runtime" "$world/tmp"
chmod 700 "$world/runtime"
export HOME="$world/home" XDG_DATA_HOME="$world/data" XDG_CONFIG_HOME="$world/config" \
       XDG_CACHE_HOME="$world/cache" XDG_RUNTIME_DIR="$world/runtime" TMPDIR="$world/tmp"
export QT_QPA_FONTDIR=/usr/share/fonts/truetype
# Never reach the developer's real session: keychain, notifications, tray watchers.
export DBUS_SESSION_BUS_ADDRESS="unix:path=$world/no-session-bus"
# Keep QtTest's own noise down; every suite prints its results.
export QT_LOGGING_RULES="qt.qpa.*=false"

# The media framework's plugin registry, shared by every suite and read as it is: built anew in
# each suite's own cache folder it costs about 20 s of a busy machine. The test command builds it
# before the suites start; a suite run on its own builds it under a lock if it is not there.
gst_registry=${TOVI_GST_REGISTRY:-}
if [ -z "$gst_registry" ] && [ -d "$(dirname "$0")/../build" ]; then
  gst_registry="$(cd "$(dirname "$0")/../build" && pwd)/gstreamer-registry.bin"
fi
if [ -n "$gst_registry" ] && command -v gst-inspect-1.0 >/dev/null 2>&1; then
  if [ ! -s "$gst_registry" ]; then
    (
      flock 9
      [ -s "$gst_registry" ] || GST_REGISTRY="$gst_registry" gst-inspect-1.0 >/dev/null 2>&1
    ) 9>"$gst_registry.lock"
  fi
  if [ -s "$gst_registry" ]; then
    export GST_REGISTRY="$gst_registry" GST_REGISTRY_UPDATE=no
  fi
fi

pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null; done
  rm -rf "$world"
}
trap cleanup EXIT

if [ "$label" = x11 ]; then
  unset QT_QPA_PLATFORM
  # Prints the display number a server wrote to FILE (its -displayfd), or fails after 10 s.
  wait_display() {
    local number=""
    for _ in $(seq 1 100); do
      number=$(head -n1 "$1" 2>/dev/null | tr -d '[:space:]')
      [ -n "$number" ] && break
      sleep 0.1
    done
    [ -n "$number" ] && echo "$number"
  }
  exec 3<> "$world/displayfd"
  Xvfb -displayfd 3 -screen 0 1920x1080x24 +extension RECORD +extension XTEST +extension RANDR \
       -nolisten tcp -noreset >"$world/xvfb.log" 2>&1 &
  pids+=($!)
  if ! display=$(wait_display "$world/displayfd"); then
    echo "run-test: Xvfb did not start"; cat "$world/xvfb.log"; exit 1
  fi
  export DISPLAY=":$display"
  # Xvfb stacks all its screens at one origin; a suite that needs screens side by side names
  # them for an Xephyr nested in the Xvfb display, e.g. TOVI_XEPHYR_ARGS="+xinerama
  # -extension RANDR -origin 0,0 -screen 800x600 -origin 800,0 -screen 800x600" (Qt reads the
  # Xinerama heads only while RandR is off).
  if [ -n "${TOVI_XEPHYR_ARGS:-}" ]; then
    if ! command -v Xephyr >/dev/null 2>&1; then
      echo "run-test: Xephyr is missing (xserver-xephyr, scripts/deps.sh)"; exit 1
    fi
    exec 4<> "$world/nesteddisplayfd"
    # shellcheck disable=SC2086  # the arguments are a list on purpose
    Xephyr -displayfd 4 $TOVI_XEPHYR_ARGS -nolisten tcp -noreset >"$world/xephyr.log" 2>&1 &
    pids+=($!)
    if ! display=$(wait_display "$world/nesteddisplayfd"); then
      echo "run-test: Xephyr did not start"; cat "$world/xephyr.log"; exit 1
    fi
    export DISPLAY=":$display"
  fi
  # Bare Xvfb gives every window the keyboard; a suite about focus or the frontmost window asks
  # for a real window manager with TOVI_WINDOW_MANAGER=openbox.
  if [ "${TOVI_WINDOW_MANAGER:-}" = openbox ]; then
    if ! command -v openbox >/dev/null 2>&1; then
      echo "run-test: openbox is missing (scripts/deps.sh)"; exit 1
    fi
    openbox --sm-disable >"$world/openbox.log" 2>&1 &
    pids+=($!)
    for _ in $(seq 1 100); do
      xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
      sleep 0.1
    done
    if ! xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; then
      echo "run-test: openbox did not start"; cat "$world/openbox.log"; exit 1
    fi
  fi
  # A suite about the tray's own arrival starts one itself (TOVI_NO_TRAY=1).
  if [ -z "${TOVI_NO_TRAY:-}" ] && command -v trayer >/dev/null 2>&1; then
    trayer --edge top --align right --widthtype request --height 24 >/dev/null 2>&1 &
    pids+=($!)
  fi
else
  export QT_QPA_PLATFORM=offscreen
  unset DISPLAY
fi

# A suite that changes the sound server's defaults gets a server of its own, so suites running
# beside it keep recording from the sine source.
if [ "${TOVI_PRIVATE_PULSE:-0}" = 1 ]; then
  # shellcheck source=scripts/pulse.sh
  . "$(dirname "$0")/pulse.sh"
  start_test_pulse
  pids+=("$TOVI_PULSE_PID")
fi

# A suite still running shortly before CTest's time-out prints where each of its threads waits,
# and where the X server is, so that a hang on a CI machine can be read from the log. The suite
# itself runs in the foreground, so that it keeps the signals' usual handling.
watcher=""
if [ -n "${TOVI_TEST_STACKS_AFTER:-}" ] && command -v gdb >/dev/null 2>&1; then
  program=$(readlink -f "$1")
  shell_pid=$$
  (
    trap 'kill $nap 2>/dev/null; exit 0' TERM
    sleep "$TOVI_TEST_STACKS_AFTER" & nap=$!
    wait "$nap"
    for d in /proc/[0-9]*; do
      [ "$(readlink "$d/exe" 2>/dev/null)" = "$program" ] || continue
      grep -q "^PPid:[[:space:]]*$shell_pid\$" "$d/status" 2>/dev/null || continue
      p=${d#/proc/}
      echo "run-test: still running after $TOVI_TEST_STACKS_AFTER s; where its threads are:"
      gdb -p "$p" -batch -ex "thread apply all bt" 2>&1 | grep -E '^(Thread|#)'
      if [ "$label" = x11 ]; then
        echo "run-test: where the X server is:"
        gdb -p "${pids[0]}" -batch -ex bt 2>&1 | grep -E '^#'
      fi
    done
  ) &
  watcher=$!
fi
"$@"
status=$?
if [ -n "$watcher" ]; then
  kill "$watcher" 2>/dev/null
  wait "$watcher" 2>/dev/null
fi
exit "$status"
