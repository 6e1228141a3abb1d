#!/usr/bin/env bash
# A private headless Wayland desktop for the Wayland tests: PipeWire with
# WirePlumber and its PulseAudio server, sway on its headless output with the
# software renderer, and the ScreenCast portal through xdg-desktop-portal-wlr.
# Run inside its own bus: `dbus-run-session -- bash wayland-session.sh DIR`.
# It writes DIR/env (the variables a client needs) and DIR/ready once each of
# its servers answers, or DIR/failed with the reason (and DIR/unavailable
# beside it when a tool is not installed here), then waits; SIGTERM (or the
# PID in DIR/pid going away) ends every process it started, each by its PID.
#
# The portal backend's source chooser prints the output to record (the one
# named in the file DIR/choose, else HEADLESS-1) unless the file DIR/refuse
# exists: then it refuses, as a user cancelling the dialog. While the file
# DIR/hold exists it does not answer, as a dialog left open, and keeps the
# file DIR/holding meanwhile.
#
# With `--outputs`, the desktop has three outputs side by side, two of one
# size: HEADLESS-1 1920x1080 at 0,0, HEADLESS-2 1280x720 at 1920,0 and
# HEADLESS-3 1920x1080 at 3200,0.
set -uo pipefail
dir=$1
outputs=1
[ "${2:-}" = --outputs ] && outputs=3
mkdir -p "$dir"
echo $$ >"$dir/pid"
pids=()
sway_runtime=""
# shellcheck source=session.sh
source "$(dirname "$0")/session.sh"
finish() {
  end_processes
  [ -n "$sway_runtime" ] && rm -rf "$sway_runtime"
}
trap 'finish; exit 0' TERM INT
trap finish EXIT
has_name() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner "string:$1" | grep -q "boolean true"
}

for tool in sway swaymsg pipewire wireplumber pipewire-pulse pw-cli pactl /usr/libexec/xdg-desktop-portal \
  /usr/libexec/xdg-desktop-portal-wlr gcc; do
  command -v "$tool" >/dev/null || unavailable "missing $tool"
done

export XDG_RUNTIME_DIR="$dir/runtime" HOME="$dir/home" XDG_CONFIG_HOME="$dir/config"
export XDG_CURRENT_DESKTOP=sway XDG_SESSION_TYPE=wayland
mkdir -p "$XDG_RUNTIME_DIR" "$HOME" "$XDG_CONFIG_HOME/xdg-desktop-portal-wlr"
chmod 700 "$XDG_RUNTIME_DIR"
unset DISPLAY WAYLAND_DISPLAY PULSE_SERVER PIPEWIRE_REMOTE

# Sound and video streams.
start_pipewire "$dir"

# The compositor refuses to run as root: as root it runs as a system user of
# its own, in a runtime folder that user owns.
sway_runtime=$(mktemp -d /tmp/orlentis-sway-XXXXXX)
cat >"$sway_runtime/config" <<'SWAY'
xwayland disable
output HEADLESS-1 mode 1920x1080@30Hz position 0,0 bg #204080 solid_color
output HEADLESS-2 mode 1280x720@30Hz position 1920,0 bg #408020 solid_color
output HEADLESS-3 mode 1920x1080@30Hz position 3200,0 bg #802040 solid_color
default_border none
focus output HEADLESS-1
SWAY
sway_env=(env -i PATH="$PATH" XDG_RUNTIME_DIR="$sway_runtime" HOME="$sway_runtime"
  WLR_BACKENDS=headless WLR_HEADLESS_OUTPUTS=$outputs WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman)
if [ "$(id -u)" -eq 0 ]; then
  id orlentis-sway >/dev/null 2>&1 || unavailable "no user orlentis-sway (scripts/install-deps.sh adds it)"
  chown -R orlentis-sway: "$sway_runtime"
  chmod 700 "$sway_runtime"
  sway_env=(setpriv --reuid=orlentis-sway --regid=orlentis-sway --init-groups "${sway_env[@]}")
fi
run_sway() {
  # Sockets a sway that did not answer left behind.
  rm -f "$sway_runtime"/wayland-* "$sway_runtime"/sway-ipc.*
  "${sway_env[@]}" sway -c "$sway_runtime/config" >>"$dir/sway.log" 2>&1 &
  server_pid=$!
}
sway_socket() { ls "$sway_runtime"/wayland-[0-9] 2>/dev/null | head -n 1; }
# The sway IPC socket, for tests that ask the compositor about its windows.
sway_ipc() { ls "$sway_runtime"/sway-ipc.*.sock 2>/dev/null | head -n 1; }
# Its clients' socket is there, and it lists each of its outputs.
sway_answers() {
  [ -n "$(sway_socket)" ] && [ -n "$(sway_ipc)" ] || return 1
  [ "$(timeout 5 swaymsg -r -s "$(sway_ipc)" -t get_outputs | grep -c '"name": "HEADLESS-')" -ge "$outputs" ]
}
start_server sway "$dir/sway.log" run_sway sway_answers || fail "$why"
# An absolute socket path: clients keep their own runtime folder.
export WAYLAND_DISPLAY
WAYLAND_DISPLAY=$(sway_socket)
swaysock=$(sway_ipc)

# The portal backend, with the test-only shim a machine without a GPU needs
# (scripts/wayland/screencopy-shm-shim.c), and a chooser the tests can make
# refuse.
shim="$dir/screencopy-shm-shim.so"
gcc -shared -fPIC -O2 -o "$shim" "$(dirname "$0")/wayland/screencopy-shm-shim.c" -ldl \
  || fail "could not build the screencopy shim"
cat >"$dir/chooser" <<CHOOSER
#!/bin/sh
cat >/dev/null
while [ -e "$dir/hold" ]; do touch "$dir/holding"; sleep 0.05; done
rm -f "$dir/holding"
[ -e "$dir/refuse" ] && exit 1
cat "$dir/choose" 2>/dev/null || echo HEADLESS-1
CHOOSER
chmod +x "$dir/chooser"
cat >"$XDG_CONFIG_HOME/xdg-desktop-portal-wlr/config" <<CONFIG
[screencast]
chooser_type=dmenu
chooser_cmd=$dir/chooser
CONFIG
# Asks the portal service $1 for the version of its ScreenCast interface $2,
# once it owns its name: the bus would start a second one by activation.
screencast_version() {
  has_name "$1" && timeout 10 dbus-send --session --print-reply --reply-timeout=5000 --dest="$1" /org/freedesktop/portal/desktop \
    org.freedesktop.DBus.Properties.Get "string:$2" string:version | grep -q uint32
}
run_portal_backend() {
  LD_PRELOAD="$shim" /usr/libexec/xdg-desktop-portal-wlr -l INFO >>"$dir/portal-wlr.log" 2>&1 &
  server_pid=$!
}
portal_backend_answers() { screencast_version org.freedesktop.impl.portal.desktop.wlr org.freedesktop.impl.portal.ScreenCast; }
run_portal() {
  /usr/libexec/xdg-desktop-portal >>"$dir/portal.log" 2>&1 &
  server_pid=$!
}
portal_answers() { screencast_version org.freedesktop.portal.Desktop org.freedesktop.portal.ScreenCast; }
# The backend answers before the portal starts, or the portal activates a
# second backend.
start_server xdg-desktop-portal-wlr "$dir/portal-wlr.log" run_portal_backend portal_backend_answers || fail "$why"
start_server xdg-desktop-portal "$dir/portal.log" run_portal portal_answers || fail "$why"
add_default_null_sink orlentis_wayland_null

cat >"$dir/env" <<ENV
WAYLAND_DISPLAY=$WAYLAND_DISPLAY
DBUS_SESSION_BUS_ADDRESS=$DBUS_SESSION_BUS_ADDRESS
PULSE_SERVER=unix:$XDG_RUNTIME_DIR/pulse/native
PIPEWIRE_REMOTE=$XDG_RUNTIME_DIR/pipewire-0
XDG_CURRENT_DESKTOP=sway
XDG_SESSION_TYPE=wayland
SWAYSOCK=$swaysock
ORLENTIS_WAYLAND_SESSION=$dir
ENV
touch "$dir/ready"
# Until told to end, or until the session a process of it needs is gone.
while kill -0 "${pids[@]}" 2>/dev/null; do sleep 1; done
echo "a process of the session ended" >"$dir/ended"
