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
# Keep QtTest's own noise down; every suite prints its results.
export QT_LOGGING_RULES="qt.qpa.*=false"

pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null; done
  rm -rf "$world"
}
trap cleanup EXIT

if [ "$label" = x11 ]; then
  unset QT_QPA_PLATFORM
  exec 3<> "$world/displayfd"
  Xvfb -displayfd 3 -screen 0 1920x1080x24 +extension RECORD +extension XTEST +extension RANDR \
       -nolisten tcp -noreset >"$world/xvfb.log" 2>&1 &
  pids+=($!)
  display=""
  for _ in $(seq 1 100); do
    display=$(head -n1 "$world/displayfd" 2>/dev/null | tr -d '[:space:]')
    [ -n "$display" ] && break
    sleep 0.1
  done
  if [ -z "$display" ]; then
    echo "run-test: Xvfb did not start"; cat "$world/xvfb.log"; exit 1
  fi
  export DISPLAY=":$display"
  if command -v trayer >/dev/null 2>&1; then
    trayer --edge top --align right --widthtype request --height 24 >/dev/null 2>&1 &
    pids+=($!)
  fi
else
  export QT_QPA_PLATFORM=offscreen
  unset DISPLAY
fi

"$@"
