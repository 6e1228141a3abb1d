#!/usr/bin/env bash
# Runs every module's tests under ctest, with what they need around them:
# Qt widgets offscreen, an Xvfb server with a window manager for the X11
# tests, a PulseAudio server with a null sink for the sound tests and beside
# it PipeWire with its PulseAudio server (scripts/pipewire-session.sh), and a
# headless Wayland desktop (scripts/wayland-session.sh) for the Wayland tests.
set -euo pipefail
BUILD_DIR=${1:-build}
shift || true

work=$(mktemp -d /tmp/orlentis-tests-XXXXXX)
pids=()
session_pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  # Each session (PipeWire, the Wayland desktops) ends its own processes,
  # then its bus goes with it.
  for session in pipewire wayland wayland-outputs; do
    [ -s "$work/$session/pid" ] && kill "$(cat "$work/$session/pid")" 2>/dev/null || true
  done
  for p in "${session_pids[@]}"; do
    for _ in $(seq 1 50); do kill -0 "$p" 2>/dev/null || break; sleep 0.1; done
    kill "$p" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT

# X server: the first free display number from 90 on.
display=90
while [ -e "/tmp/.X${display}-lock" ] || [ -e "/tmp/.X11-unix/X${display}" ]; do display=$((display + 1)); done
Xvfb ":${display}" -screen 0 1920x1080x24 -nolisten tcp +extension RANDR +extension MIT-SHM >"$work/xvfb.log" 2>&1 &
pids+=($!)
export DISPLAY=":${display}"
for _ in $(seq 1 100); do [ -e "/tmp/.X11-unix/X${display}" ] && break; sleep 0.1; done
# openbox without key or mouse bindings: a test's right click on the desktop
# must not open a menu that takes the keyboard from the hot-key tests.
if command -v openbox >/dev/null; then
  cat >"$work/openbox-rc.xml" <<'RC'
<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <focus><focusNew>yes</focusNew></focus>
  <placement><policy>Smart</policy></placement>
  <keyboard></keyboard>
  <mouse></mouse>
</openbox_config>
RC
  openbox --sm-disable --config-file "$work/openbox-rc.xml" >"$work/openbox.log" 2>&1 &
  pids+=($!)
  # The first tests may make windows at once: they wait for the window
  # manager's list, which a manager still starting on a busy machine does
  # not keep yet.
  if command -v xprop >/dev/null; then
    for _ in $(seq 1 100); do
      xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
      sleep 0.1
    done
  fi
fi

# Sound server: a private PulseAudio daemon with a null sink, reachable by
# socket path so that tests with their own HOME still find it.
if command -v pulseaudio >/dev/null; then
  mkdir -p "$work/pulse"
  cat >"$work/pulse/default.pa" <<PA
load-module module-null-sink sink_name=orlentis_null sink_properties=device.description=OrlentisNull
load-module module-native-protocol-unix auth-anonymous=1 socket=$work/pulse/native
set-default-sink orlentis_null
PA
  HOME="$work/pulse" XDG_RUNTIME_DIR="$work/pulse" pulseaudio -n --daemonize=no --exit-idle-time=-1 \
    --disallow-exit --use-pid-file=no --system=false -F "$work/pulse/default.pa" >"$work/pulse.log" 2>&1 &
  pids+=($!)
  export PULSE_SERVER="unix:$work/pulse/native"
  for _ in $(seq 1 100); do [ -S "$work/pulse/native" ] && break; sleep 0.1; done
fi

# PipeWire, as most desktops run it, with its own null sink as the default
# output: sound tests run against both servers, PULSE_SERVER naming
# PulseAudio and ORLENTIS_PIPEWIRE_PULSE_SERVER PipeWire's pulse server (unset
# when it cannot start here: the PipeWire cases then skip).
if command -v dbus-run-session >/dev/null; then
  dbus-run-session -- bash "$(dirname "$0")/pipewire-session.sh" "$work/pipewire" >"$work/pipewire-session.log" 2>&1 &
  session_pids+=($!)
  for _ in $(seq 1 200); do [ -e "$work/pipewire/ready" ] || [ -e "$work/pipewire/failed" ] && break; sleep 0.1; done
  if [ -e "$work/pipewire/ready" ]; then
    export ORLENTIS_PIPEWIRE_PULSE_SERVER
    ORLENTIS_PIPEWIRE_PULSE_SERVER=$(cat "$work/pipewire/pulse-server")
  else
    echo "PipeWire did not start: $(cat "$work/pipewire/failed" 2>/dev/null || echo "no answer")" >&2
  fi
fi

# The Wayland desktops start in the background while the other tests run;
# the Wayland tests wait for theirs, and skip when it cannot start here. The
# second one has three outputs, for the tests of which display is recorded.
# ORLENTIS_WAYLAND_SESSIONS=0 leaves them out (a run of tests that need none).
if [ "${ORLENTIS_WAYLAND_SESSIONS:-1}" != 0 ] && command -v dbus-run-session >/dev/null; then
  dbus-run-session -- bash "$(dirname "$0")/wayland-session.sh" "$work/wayland" >"$work/wayland-session.log" 2>&1 &
  session_pids+=($!)
  export ORLENTIS_WAYLAND_SESSION="$work/wayland"
  dbus-run-session -- bash "$(dirname "$0")/wayland-session.sh" "$work/wayland-outputs" --outputs \
    >"$work/wayland-outputs-session.log" 2>&1 &
  session_pids+=($!)
  export ORLENTIS_WAYLAND_OUTPUTS_SESSION="$work/wayland-outputs"
fi

# Locales the system may lack are compiled into this run's folder, where the
# C library looks first (LOCPATH): the test command needs no system locale.
make_locale() {
  local name=$1
  mkdir -p "$work/locales"
  [ -d "$work/locales/$name" ] || localedef -c -i "${name%%.*}" -f "${name#*.}" "$work/locales/$name" >/dev/null 2>&1 || true
  [ -d "$work/locales/$name" ] || { echo "The locale $name could not be made (localedef, Debian's locales package)" >&2; return 1; }
}

# Every other test sees the X session above, whatever desktop this runs from.
unset WAYLAND_DISPLAY XDG_SESSION_TYPE
export QT_QPA_PLATFORM=offscreen
export ORLENTIS_TEST_ARTIFACTS="$(cd "$BUILD_DIR" && pwd)/test-artifacts"
mkdir -p "$ORLENTIS_TEST_ARTIFACTS"
status=0
# The tests with the numbers of a locale, as its users' desktops start
# programs (the C library and Qt both take them from LC_NUMERIC).
with_numbers_of() {
  local name=$1
  shift
  env -u LC_ALL LOCPATH="$work/locales" LC_NUMERIC="$name" "$@"
}
# ORLENTIS_TEST_NUMERIC_LOCALE=de_DE.UTF-8 runs the chosen tests so.
run_tests=(ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$(nproc)")
if [ -n "${ORLENTIS_TEST_NUMERIC_LOCALE:-}" ]; then
  make_locale "$ORLENTIS_TEST_NUMERIC_LOCALE"
  run_tests=(with_numbers_of "$ORLENTIS_TEST_NUMERIC_LOCALE" "${run_tests[@]}")
fi
"${run_tests[@]}" "$@" || status=$?

# The whole suite runs some tests a second time with a decimal comma (German
# numbers), as its users' desktops start programs: FFmpeg and the other
# libraries read the numbers we hand them as text with the C library, which
# follows LC_NUMERIC, and the texts we show take the user's separator. Chosen
# to stay within a few minutes on two cores: the media layer, the editor's
# views, models and player, the modules of the shown sizes and lengths, of
# the editor's operations an export at 1.5× and the speech recogniser, and
# of the recorder its track writers and a recording with sound. The tests
# that need the sound devices or a Wayland desktop to themselves stay out.
# ORLENTIS_COMMA_TESTS=0 leaves this pass out.
if [ $# -eq 0 ] && [ "${ORLENTIS_COMMA_TESTS:-1}" != 0 ]; then
  if make_locale de_DE.UTF-8; then
    comma=(with_numbers_of de_DE.UTF-8 ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$(nproc)")
    "${comma[@]}" -L '^(MediaKit|EditorUI|OrlentisCore|RecordingBundle|ImagesTool|DiskTool)$' || status=$?
    "${comma[@]}" -L '^(EditorKit|RecorderKit)$' \
      -R '^(ExportTest\.SoundOfAClipAtAFractionalSpeed|TranscriberTest\.RecognisesAShippedClip|RecordingTracks\.|RecordingSessionTest\.RecordsDisplaySoundAndPointerWithAPause|TrackWriter\.)' \
      || status=$?
  else
    status=1
  fi
fi

# The whole suite (no ctest arguments) also runs the tool modules' model and
# view tests and the media layer's tests built with AddressSanitizer and
# UndefinedBehaviorSanitizer
# (scripts/build-sanitizer-tests.sh); ORLENTIS_SANITIZER_TESTS=0 leaves them out.
if [ $# -eq 0 ] && [ "${ORLENTIS_SANITIZER_TESTS:-1}" != 0 ]; then
  asan_dir="$BUILD_DIR/asan"
  # Qt keeps a few allocations until exit that are not leaks of ours.
  export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
  if bash "$(dirname "$0")/build-sanitizer-tests.sh" "$asan_dir"; then
    ctest --test-dir "$asan_dir" --output-on-failure -j "$(nproc)" -L '^(OrlentisUI|MediaKit|ImagesTool|VideoTool|DiskTool)$' \
      || status=$?
  else
    status=1
  fi
fi
exit "$status"
