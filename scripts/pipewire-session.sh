#!/usr/bin/env bash
# A private PipeWire sound server, the one most Linux desktops run: PipeWire
# with WirePlumber and its PulseAudio server, a null sink its default output,
# for the sound tests to run against beside PulseAudio itself.
# Run inside its own bus: `dbus-run-session -- bash pipewire-session.sh DIR`.
# It writes DIR/pulse-server (the PulseAudio address of the server) and
# DIR/ready once each of its servers answers, or DIR/failed with the reason
# (and DIR/unavailable beside it when a tool is not installed here), then
# waits; SIGTERM (or the PID in DIR/pid going away) ends every process it
# started, each by its PID.
set -uo pipefail
dir=$1
mkdir -p "$dir"
echo $$ >"$dir/pid"
pids=()
# shellcheck source=session.sh
source "$(dirname "$0")/session.sh"
trap 'end_processes; exit 0' TERM INT
trap end_processes EXIT
for tool in pipewire wireplumber pipewire-pulse pw-cli pactl; do
  command -v "$tool" >/dev/null || unavailable "missing $tool"
done

export XDG_RUNTIME_DIR="$dir/runtime" HOME="$dir/home" XDG_CONFIG_HOME="$dir/config"
mkdir -p "$XDG_RUNTIME_DIR" "$HOME" "$XDG_CONFIG_HOME"
chmod 700 "$XDG_RUNTIME_DIR"
unset DISPLAY WAYLAND_DISPLAY PULSE_SERVER PIPEWIRE_REMOTE

start_pipewire "$dir"
add_default_null_sink orlentis_pipewire_null
echo "unix:$XDG_RUNTIME_DIR/pulse/native" >"$dir/pulse-server"
touch "$dir/ready"
# Until told to end, or until a process of the session is gone.
while kill -0 "${pids[@]}" 2>/dev/null; do sleep 1; done
echo "a process of the session ended" >"$dir/ended"
