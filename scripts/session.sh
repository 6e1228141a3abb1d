# What the scripts that start a private session share (sourced by
# scripts/wayland-session.sh and scripts/pipewire-session.sh): they keep
# their folder in `dir` and the PIDs of what they start in `pids`, and set
# XDG_RUNTIME_DIR before starting PipeWire as the desktops run it.

# Ends the session's processes, last started first, each by its PID.
end_processes() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[$i]}" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
}
# Says why the session could not start, in DIR/failed, and ends it.
fail() {
  echo "$*" >"$dir/failed"
  exit 1
}
# Waits up to $1 tenths of a second for the command after it to succeed.
wait_for() {
  local tries=$1
  shift
  for _ in $(seq 1 "$tries"); do
    "$@" 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}

# Starts PipeWire, WirePlumber and PipeWire's PulseAudio server, logging into
# $1. pipewire-pulse loses its modules when it starts before PipeWire's socket
# is there.
start_pipewire() {
  local logs=$1
  pipewire >"$logs/pipewire.log" 2>&1 &
  pids+=($!)
  wait_for 100 test -S "$XDG_RUNTIME_DIR/pipewire-0" || fail "pipewire did not start"
  wireplumber >"$logs/wireplumber.log" 2>&1 &
  pids+=($!)
  pipewire-pulse >"$logs/pipewire-pulse.log" 2>&1 &
  pids+=($!)
}

# Waits for PipeWire's PulseAudio server, which starts without a sink, and
# gives it the null sink $1 as its default output, to play the tests' sound
# into.
add_default_null_sink() {
  wait_for 100 test -S "$XDG_RUNTIME_DIR/pulse/native" || fail "pipewire-pulse did not start"
  local pulse=(env PULSE_SERVER="unix:$XDG_RUNTIME_DIR/pulse/native" pactl)
  wait_for 100 "${pulse[@]}" info >/dev/null || fail "pipewire-pulse does not answer"
  "${pulse[@]}" load-module module-null-sink sink_name="$1" >/dev/null || fail "no null sink"
  "${pulse[@]}" set-default-sink "$1" || fail "no default sink"
}
