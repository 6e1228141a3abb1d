# What the scripts that start a private session share (sourced by
# scripts/run-tests.sh, scripts/wayland-session.sh and
# scripts/pipewire-session.sh): they keep the PIDs of what they start in
# `pids`; the session scripts keep their folder in `dir` and set
# XDG_RUNTIME_DIR before starting PipeWire as the desktops run it.

# How long a server may take to answer once started, in seconds: enough for a
# busy two-core machine. ORLENTIS_SERVER_SECONDS sets another.
server_seconds=${ORLENTIS_SERVER_SECONDS:-30}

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
# Says which tool this machine lacks for the session, in DIR/failed (the
# tests that need the session then skip, saying so) and DIR/unavailable, and
# ends it.
unavailable() {
  touch "$dir/unavailable"
  fail "$@"
}
# The last lines of the log $1, on one line.
log_end() {
  [ -s "$1" ] || {
    echo "its log ($1) is empty"
    return
  }
  echo "its log ($1) ends: $(tail -n 3 "$1" | tr -d '\r' | awk 'NR > 1 { printf " | " } { printf "%s", $0 }')"
}

# Ends the process $1 (and waits for it), by force when it does not end
# within two seconds.
end_process() {
  kill "$1" 2>/dev/null || return 0
  for _ in $(seq 1 20); do
    kill -0 "$1" 2>/dev/null || break
    sleep 0.1
  done
  kill -9 "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}

# start_server NAME LOG START ANSWERS
# Starts a server with the function START, which starts it in the background,
# its output added to the file LOG, and sets server_pid; then waits until the
# function ANSWERS, a real request to it, succeeds, for server_seconds. A
# server that ends meanwhile or does not answer in time is ended and started
# once more. Its PID goes into `pids`. When it does not answer the second
# time either, returns 1 with `why` set: one line naming it, with its log's
# last lines.
start_server() {
  local name=$1 log=$2 start=$3 answers=$4 attempt deadline ended
  for attempt in 1 2; do
    if [ "$attempt" = 2 ]; then
      echo "$name $ended; starting it again" >&2
      echo "--- $name started again" >>"$log"
    fi
    "$start"
    pids+=("$server_pid")
    deadline=$((SECONDS + server_seconds))
    ended="did not answer within $server_seconds s"
    while [ "$SECONDS" -lt "$deadline" ]; do
      if ! kill -0 "$server_pid" 2>/dev/null; then
        ended="ended as it started"
        break
      fi
      "$answers" >/dev/null 2>&1 && return 0
      sleep 0.2
    done
    end_process "$server_pid"
    local kept=()
    for p in "${pids[@]}"; do [ "$p" = "$server_pid" ] || kept+=("$p"); done
    pids=("${kept[@]}")
  done
  why="$name $ended, also when started again; $(log_end "$log")"
  return 1
}

# Starts PipeWire, WirePlumber and PipeWire's PulseAudio server, logging into
# $1, and waits until each answers. pipewire-pulse loses its modules when it
# starts before PipeWire answers.
start_pipewire() {
  logs=$1
  start_server pipewire "$logs/pipewire.log" run_pipewire pipewire_answers || fail "$why"
  start_server wireplumber "$logs/wireplumber.log" run_wireplumber wireplumber_answers || fail "$why"
  start_server pipewire-pulse "$logs/pipewire-pulse.log" run_pipewire_pulse pipewire_pulse_answers || fail "$why"
}
run_pipewire() {
  pipewire >>"$logs/pipewire.log" 2>&1 &
  server_pid=$!
}
pipewire_answers() { timeout 5 pw-cli info 0; }
run_wireplumber() {
  wireplumber >>"$logs/wireplumber.log" 2>&1 &
  server_pid=$!
}
# WirePlumber keeps the default devices in its "default" metadata.
wireplumber_answers() { timeout 5 pw-cli ls Metadata | grep -q 'metadata.name = "default"'; }
run_pipewire_pulse() {
  pipewire-pulse >>"$logs/pipewire-pulse.log" 2>&1 &
  server_pid=$!
}
pipewire_pulse() { env PULSE_SERVER="unix:$XDG_RUNTIME_DIR/pulse/native" timeout 5 pactl "$@"; }
pipewire_pulse_answers() { pipewire_pulse info; }

# Gives PipeWire's PulseAudio server, which starts without a sink, the null
# sink $1 as its default output, to play the tests' sound into.
add_default_null_sink() {
  pipewire_pulse load-module module-null-sink sink_name="$1" >/dev/null || fail "no null sink"
  pipewire_pulse set-default-sink "$1" || fail "no default sink"
}
