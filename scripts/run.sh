#!/usr/bin/env bash
# Sets up, starts the local service and runs the program signed in against it.
# Without a display it starts Xvfb with a tray (connect a VNC viewer or take screenshots of it).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

# Only what this command runs; the test command builds the rest.
TOVI_BUILD_TARGETS="tovi tovi-signin" bash scripts/setup.sh

port=${TOVI_SERVICE_PORT:-8443}
mkdir -p build/run
node service/server.js --port "$port" --cert-dir "$root/build/certs" >build/run/service.out 2>build/run/service.log &
service_pid=$!
pids=("$service_pid")
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; }
trap cleanup EXIT
for _ in $(seq 1 100); do
  grep -q '^LISTENING' build/run/service.out 2>/dev/null && break
  sleep 0.1
done
grep -q '^LISTENING' build/run/service.out || { echo "the local service did not start:"; cat build/run/service.log; exit 1; }
port=$(sed -n 's/^LISTENING \([0-9]*\).*/\1/p' build/run/service.out)

data_home=${XDG_DATA_HOME:-$HOME/.local/share}
app_data="$data_home/Kestrile/Tovi"
mkdir -p "$app_data"
chmod 700 "$app_data"
cat >"$app_data/config.ini" <<INI
[General]
api_url=https://127.0.0.1:$port/v2
socket_url=wss://127.0.0.1:$port
ca_file=$root/build/certs/ca.pem
INI

if [ -z "${DISPLAY:-}" ]; then
  # A fresh file: a display number left from the last run would be read before this server is up.
  rm -f build/run/displayfd
  exec 3<>"build/run/displayfd"
  Xvfb -displayfd 3 -screen 0 1920x1080x24 +extension RECORD -nolisten tcp >build/run/xvfb.log 2>&1 &
  pids+=($!)
  for _ in $(seq 1 300); do
    d=$(head -n1 build/run/displayfd 2>/dev/null | tr -d '[:space:]'); [ -n "$d" ] && break; sleep 0.1
  done
  [ -n "${d:-}" ] || { echo "Xvfb did not start:"; cat build/run/xvfb.log; exit 1; }
  export DISPLAY=":$d"
  trayer --edge top --align right --widthtype request --height 24 >/dev/null 2>&1 &
  pids+=($!)
  echo "No display was set: running on Xvfb $DISPLAY"
fi

echo "Local service: https://127.0.0.1:$port/v2 (log: build/run/service.log)"
echo "Demo account:  e-mail demo@tovi.test   password demo-password"
# Signed in through the program's own sign-in request and token store (set TOVI_NO_SIGNIN=1 to
# start at the sign-in page instead).
if [ -z "${TOVI_NO_SIGNIN:-}" ]; then
  printf '%s' demo-password | build/bin/tovi-signin demo@tovi.test
fi
build/bin/tovi "$@"
