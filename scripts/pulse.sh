# Sourced by the test command: a PulseAudio server of our own with a null sink and a sine source,
# so recording tests have a microphone that always sounds. Exports PULSE_SERVER.
start_test_pulse() {
  local dir
  dir=$(mktemp -d "${TMPDIR:-/tmp}/tovi-pulse.XXXXXX")
  chmod 700 "$dir"
  PULSE_RUNTIME_PATH="$dir" PULSE_STATE_PATH="$dir" HOME="$dir" \
    pulseaudio --daemonize=no --exit-idle-time=-1 -n --use-pid-file=no --disable-shm=yes \
      --load="module-native-protocol-unix socket=$dir/native auth-anonymous=1" \
      --load="module-null-sink sink_name=tovi_null" \
      --load="module-sine-source source_name=tovi_sine frequency=440" \
      --load="module-always-sink" \
      >"$dir/pulse.log" 2>&1 &
  TOVI_PULSE_PID=$!
  for _ in $(seq 1 50); do
    [ -S "$dir/native" ] && break
    sleep 0.1
  done
  if [ -S "$dir/native" ]; then
    export PULSE_SERVER="unix:$dir/native"
    pactl set-default-source tovi_sine >/dev/null 2>&1 || true
    pactl set-default-sink tovi_null >/dev/null 2>&1 || true
  else
    echo "test: PulseAudio did not start; media tests will have no sound server" >&2
    cat "$dir/pulse.log" >&2 || true
  fi
}

stop_test_pulse() {
  [ -n "${TOVI_PULSE_PID:-}" ] && kill "$TOVI_PULSE_PID" 2>/dev/null || true
}
