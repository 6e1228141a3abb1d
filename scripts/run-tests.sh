#!/usr/bin/env bash
# Runs every module's tests under ctest, with what they need around them:
# Qt widgets offscreen, an Xvfb server with a window manager for the X11
# tests, a PulseAudio server with a null sink for the sound tests and beside
# it PipeWire with its PulseAudio server (scripts/pipewire-session.sh), and a
# headless Wayland desktop (scripts/wayland-session.sh) for the Wayland tests.
# Each server is waited for until it answers, and started again once when it
# does not; a server that still does not answer ends the run at once, named.
# The run ends with a summary of every pass and the tests that failed in
# each, its last line "Summary: N passed, N failed, N skipped"; it fails
# when any test did.
set -euo pipefail
BUILD_DIR=${1:-build}
shift || true

work=$(mktemp -d /tmp/orlentis-tests-XXXXXX)
pids=()
session_pids=()
# shellcheck source=session.sh
source "$(dirname "$0")/session.sh"
cleanup() {
  stop_idle_build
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
# The sanitized tree's build while the first passes run (see below).
idle_build=""
stop_idle_build() {
  [ -n "$idle_build" ] || return 0
  kill -TERM -- "-$idle_build" 2>/dev/null || true
  wait "$idle_build" 2>/dev/null || true
  idle_build=""
}
trap cleanup EXIT
# A server the tests need that did not answer ends the run at once, in one
# line: no pass of tests failing one by one without it.
# Its logs and those of the rest of the session are kept in the build's
# test artifacts, where the line points.
session_failed() {
  local kept="$BUILD_DIR/test-artifacts/session" message=$*
  rm -rf "$kept"
  mkdir -p "$kept"
  kept=$(cd "$kept" && pwd)
  (cd "$work" && find . -name '*.log' -exec cp --parents {} "$kept" \;) 2>/dev/null || true
  echo "The test session could not start: ${message//$work/$kept}" >&2
  exit 1
}

# The run is its own, whatever desktop it runs from: what it and its tests
# start reaches no display, sound server, session bus or runtime folder of
# the user's (a PulseAudio on the desktop's bus holds the name ours would
# take), and leaves the desktop as it was. Its session bus is its own too:
# with none, a client on its X display would have one started for that
# display (dbus-x11), shared by every server of the run.
unset DISPLAY WAYLAND_DISPLAY XDG_SESSION_TYPE PULSE_SERVER PIPEWIRE_REMOTE DBUS_SESSION_BUS_ADDRESS \
  XAUTHORITY SESSION_MANAGER ORLENTIS_PIPEWIRE_PULSE_SERVER ORLENTIS_WAYLAND_SESSION ORLENTIS_WAYLAND_OUTPUTS_SESSION
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
# The address a server that needs no bus is given: nothing listens there.
no_bus="unix:path=$work/no-bus"
if command -v dbus-daemon >/dev/null && command -v dbus-send >/dev/null; then
  # Nothing is started on it on demand: a test asking for a desktop service
  # finds none, as on a bare machine.
  cat >"$work/bus.conf" <<BUS
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=$work/bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
BUS
  run_bus() {
    dbus-daemon --config-file="$work/bus.conf" --nofork --nopidfile >>"$work/bus.log" 2>&1 &
    server_pid=$!
  }
  bus_answers() {
    timeout 5 dbus-send --bus="unix:path=$work/bus" --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.GetId
  }
  start_server dbus-daemon "$work/bus.log" run_bus bus_answers || session_failed "$why"
  export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/bus"
else
  export DBUS_SESSION_BUS_ADDRESS="$no_bus"
fi

# The Wayland desktops start first, in the background: they take longest.
# The second one has three outputs, for the tests of which display is
# recorded. ORLENTIS_WAYLAND_SESSIONS=0 leaves them out (a run of tests that
# need none).
wayland_sessions=()
if [ "${ORLENTIS_WAYLAND_SESSIONS:-1}" != 0 ] && command -v dbus-run-session >/dev/null; then
  for session in wayland wayland-outputs; do
    options=()
    [ "$session" = wayland-outputs ] && options=(--outputs)
    dbus-run-session -- bash "$(dirname "$0")/wayland-session.sh" "$work/$session" "${options[@]}" \
      >"$work/$session-session.log" 2>&1 &
    session_pids+=($!)
    wayland_sessions+=("$session" $!)
  done
  export ORLENTIS_WAYLAND_SESSION="$work/wayland" ORLENTIS_WAYLAND_OUTPUTS_SESSION="$work/wayland-outputs"
fi

# X server: it takes the first free display number itself and writes it
# down once it is ready (-displayfd), so runs side by side never take the
# same one. It answers when a client gets the display's description from
# the display it wrote down. It does not reset when its last client leaves:
# a client connecting meanwhile (the window manager started again after
# ending at its start) would find the display gone.
if command -v Xvfb >/dev/null; then
  for tool in xdpyinfo xprop; do
    command -v "$tool" >/dev/null || session_failed "$tool is missing, to ask the X server whether it answers (x11-utils)"
  done
  run_xvfb() {
    : >"$work/xvfb-display"
    Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset +extension RANDR +extension MIT-SHM \
      3>"$work/xvfb-display" >>"$work/xvfb.log" 2>&1 &
    server_pid=$!
  }
  xvfb_display() { tr -d ' \n' <"$work/xvfb-display"; }
  xvfb_answers() { [ -n "$(xvfb_display)" ] && DISPLAY=":$(xvfb_display)" timeout 5 xdpyinfo >/dev/null; }
  start_server Xvfb "$work/xvfb.log" run_xvfb xvfb_answers || session_failed "$why"
  export DISPLAY=":$(xvfb_display)"
fi
# openbox without key or mouse bindings: a test's right click on the desktop
# must not open a menu that takes the keyboard from the hot-key tests. It
# answers once the root window names its check window, and that window,
# alive, names itself: the tests wait for the manager's list of windows,
# which a manager still starting does not keep yet.
if command -v Xvfb >/dev/null && command -v openbox >/dev/null; then
  cat >"$work/openbox-rc.xml" <<'RC'
<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <focus><focusNew>yes</focusNew></focus>
  <placement><policy>Smart</policy></placement>
  <keyboard></keyboard>
  <mouse></mouse>
</openbox_config>
RC
  run_openbox() {
    openbox --sm-disable --config-file "$work/openbox-rc.xml" >>"$work/openbox.log" 2>&1 &
    server_pid=$!
  }
  openbox_answers() {
    local check
    check=$(timeout 5 xprop -root _NET_SUPPORTING_WM_CHECK | grep -o '0x[0-9a-f]*$') \
      && timeout 5 xprop -id "$check" _NET_SUPPORTING_WM_CHECK | grep -q "window id # $check\$"
  }
  start_server openbox "$work/openbox.log" run_openbox openbox_answers || session_failed "$why"
fi

# Sound server: a private PulseAudio daemon with a null sink, reachable by
# socket path so that tests with their own HOME still find it. It is given
# no bus: a test's own PulseAudio would find its name on the bus taken.
if command -v pulseaudio >/dev/null; then
  command -v pactl >/dev/null || session_failed "pactl is missing, to ask PulseAudio whether it answers (pulseaudio-utils)"
  mkdir -p "$work/pulse"
  cat >"$work/pulse/default.pa" <<PA
load-module module-null-sink sink_name=orlentis_null sink_properties=device.description=OrlentisNull
load-module module-native-protocol-unix auth-anonymous=1 socket=$work/pulse/native
set-default-sink orlentis_null
PA
  export PULSE_SERVER="unix:$work/pulse/native"
  run_pulseaudio() {
    env -u DISPLAY HOME="$work/pulse" XDG_RUNTIME_DIR="$work/pulse" DBUS_SESSION_BUS_ADDRESS="$no_bus" pulseaudio -n --daemonize=no --exit-idle-time=-1 \
      --disallow-exit --use-pid-file=no --system=false -F "$work/pulse/default.pa" >>"$work/pulse.log" 2>&1 &
    server_pid=$!
  }
  pulseaudio_answers() { timeout 5 pactl info; }
  start_server PulseAudio "$work/pulse.log" run_pulseaudio pulseaudio_answers || session_failed "$why"
fi

# Waits until the session in the folder $1, started as $2 with its output in
# $3, is ready; one that could not start ends the run, naming what did not
# answer, unless what it needs is not installed here: its tests then skip.
wait_for_session() {
  local folder=$1 pid=$2 log=$3 name
  name=$(basename "$folder")
  while [ ! -e "$folder/ready" ]; do
    if [ -e "$folder/failed" ] || ! kill -0 "$pid" 2>/dev/null; then
      if [ -e "$folder/unavailable" ]; then
        echo "The $name session cannot start here ($(cat "$folder/failed")): its tests skip" >&2
        return 1
      fi
      [ -e "$folder/failed" ] && session_failed "the $name session: $(cat "$folder/failed")"
      session_failed "the $name session ended before it was ready; $(log_end "$log")"
    fi
    sleep 0.2
  done
}

# PipeWire, as most desktops run it, with its own null sink as the default
# output: sound tests run against both servers, PULSE_SERVER naming
# PulseAudio and ORLENTIS_PIPEWIRE_PULSE_SERVER PipeWire's pulse server (unset
# where PipeWire is not installed: the PipeWire cases then skip).
if command -v dbus-run-session >/dev/null; then
  dbus-run-session -- bash "$(dirname "$0")/pipewire-session.sh" "$work/pipewire" >"$work/pipewire-session.log" 2>&1 &
  session_pids+=($!)
  if wait_for_session "$work/pipewire" "${session_pids[-1]}" "$work/pipewire-session.log"; then
    export ORLENTIS_PIPEWIRE_PULSE_SERVER
    ORLENTIS_PIPEWIRE_PULSE_SERVER=$(cat "$work/pipewire/pulse-server")
  fi
fi

# The Wayland tests find their desktop ready.
for ((i = 0; i < ${#wayland_sessions[@]}; i += 2)); do
  session=${wayland_sessions[$i]}
  wait_for_session "$work/$session" "${wayland_sessions[$((i + 1))]}" "$work/$session-session.log" || true
done

# Locales the system may lack are compiled into this run's folder, where the
# C library looks first (LOCPATH): the test command needs no system locale.
make_locale() {
  local name=$1
  mkdir -p "$work/locales"
  [ -d "$work/locales/$name" ] || localedef -c -i "${name%%.*}" -f "${name#*.}" "$work/locales/$name" >/dev/null 2>&1 || true
  [ -d "$work/locales/$name" ] || { echo "The locale $name could not be made (localedef, Debian's locales package)" >&2; return 1; }
}

export QT_QPA_PLATFORM=offscreen
export ORLENTIS_TEST_ARTIFACTS="$(cd "$BUILD_DIR" && pwd)/test-artifacts"
mkdir -p "$ORLENTIS_TEST_ARTIFACTS"
# Each pass of tests leaves its results in the run's folder, a line of
# $work/passes naming them, for the summary at the end.
mkdir -p "$work/results"
passes=0
# record NAME KIND RESULTS STATUS [NOTE]: a pass's results (KIND junit:
# ctest's JUnit file; lines: a line "passed NAME" or "failed NAME" for each
# of its cases), the status it ended with, and what failed outside its cases.
record() {
  printf '%s\t%s\t%s\t%s\t%s\n' "$1" "$2" "$3" "$4" "${5:-}" >>"$work/passes"
}
# run_pass NAME COMMAND…: a pass of ctest (the COMMAND, to which its JUnit
# file is added), recorded under NAME.
run_pass() {
  local name=$1 status=0
  shift
  passes=$((passes + 1))
  local results="$work/results/$passes.xml"
  "$@" --output-junit "$results" || status=$?
  record "$name" junit "$results" "$status"
}
# The tests with the numbers of a locale, as its users' desktops start
# programs (the C library and Qt both take them from LC_NUMERIC).
with_numbers_of() {
  local name=$1
  shift
  env -u LC_ALL LOCPATH="$work/locales" LC_NUMERIC="$name" "$@"
}
# The whole suite (no ctest arguments) ends with a sanitizer pass and, with
# ORLENTIS_FUZZ_SECONDS, a fuzz pass, both from the sanitized tree
# (scripts/sanitized-build.sh). That tree is built beside the main and
# decimal comma passes at the lowest priority: their tests leave about a
# quarter of the processors idle while they wait on recordings and players,
# and a compiler at that priority takes little more than what they leave.
# Whatever it has not built by then is built at the normal priority after
# them (the build goes on where it was stopped).
asan_dir="$BUILD_DIR/asan"
sanitizer_pass=0 fuzz_pass=0 sanitized_targets=()
if [ $# -eq 0 ] && [ "${ORLENTIS_SANITIZER_TESTS:-1}" != 0 ]; then sanitizer_pass=1 sanitized_targets+=(tests); fi
if [ $# -eq 0 ] && [ -n "${ORLENTIS_FUZZ_SECONDS:-}" ]; then fuzz_pass=1 sanitized_targets+=(orlentis-fuzz); fi
# clang is installed (it may ask for a password) and the tree configured
# first, in the foreground; a failure there shows in the passes that need it.
if [ ${#sanitized_targets[@]} -gt 0 ] && bash "$(dirname "$0")/sanitized-build.sh" "$asan_dir" --configure; then
  # In a session of its own, to be stopped as a whole. Where the kernel
  # groups sessions (autogroup), groups share the processors evenly whatever
  # their processes' priority: its group is given the lowest priority too.
  # shellcheck disable=SC2016
  setsid bash -c '{ echo 19 >/proc/self/autogroup; } 2>/dev/null; exec nice -n 19 bash "$@"' idle \
    "$(dirname "$0")/sanitized-build.sh" "$asan_dir" "${sanitized_targets[@]}" >"$work/sanitized-build.log" 2>&1 &
  idle_build=$!
fi

# ORLENTIS_TEST_NUMERIC_LOCALE=de_DE.UTF-8 runs the chosen tests so.
run_tests=(ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$(nproc)")
main="main"
if [ -n "${ORLENTIS_TEST_NUMERIC_LOCALE:-}" ]; then
  make_locale "$ORLENTIS_TEST_NUMERIC_LOCALE"
  run_tests=(with_numbers_of "$ORLENTIS_TEST_NUMERIC_LOCALE" "${run_tests[@]}")
  main="$ORLENTIS_TEST_NUMERIC_LOCALE"
fi
run_pass "$main" "${run_tests[@]}" "$@"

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
  comma="decimal comma"
  if make_locale de_DE.UTF-8; then
    comma_tests=(with_numbers_of de_DE.UTF-8 ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$(nproc)")
    run_pass "$comma" "${comma_tests[@]}" -L '^(MediaKit|EditorUI|OrlentisCore|RecordingBundle|ImagesTool|DiskTool)$'
    run_pass "$comma" "${comma_tests[@]}" -L '^(EditorKit|RecorderKit)$' \
      -R '^(ExportTest\.SoundOfAClipAtAFractionalSpeed|TranscriberTest\.RecognisesAShippedClip|RecordingTracks\.|RecordingSessionTest\.RecordsDisplaySoundAndPointerWithAPause|TrackWriter\.)'
  else
    record "$comma" none "" 1 "the locale de_DE.UTF-8 could not be made"
  fi
fi

stop_idle_build

# The whole suite (no ctest arguments) also runs the tool modules' model and
# view tests and the media layer's tests built with AddressSanitizer and
# UndefinedBehaviorSanitizer in the sanitized tree; ORLENTIS_SANITIZER_TESTS=0
# leaves them out.
if [ "$sanitizer_pass" = 1 ]; then
  if bash "$(dirname "$0")/sanitized-build.sh" "$asan_dir" tests; then
    # Qt keeps a few allocations until exit that are not leaks of ours.
    ASAN_OPTIONS="detect_leaks=0:abort_on_error=1" UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
      run_pass sanitizer ctest --test-dir "$asan_dir" --output-on-failure -j "$(nproc)" \
      -L '^(OrlentisUI|MediaKit|ImagesTool|VideoTool|DiskTool)$'
  else
    record sanitizer none "" 1 "the sanitizer build failed"
  fi
fi

# With ORLENTIS_FUZZ_SECONDS, the whole suite also runs each fuzz target of
# the sanitized tree that many seconds from its seeds (scripts/fuzz.sh), as
# CI does: a crash found fails the run too.
if [ "$fuzz_pass" = 1 ]; then
  fuzz_status=0
  FUZZ_BUILD_DIR="$asan_dir" FUZZ_RESULTS="$work/results/fuzz" bash "$(dirname "$0")/fuzz.sh" "$ORLENTIS_FUZZ_SECONDS" \
    || fuzz_status=$?
  if [ -s "$work/results/fuzz" ]; then
    record fuzz lines "$work/results/fuzz" "$fuzz_status"
  else
    record fuzz none "" 1 "the fuzz build failed"
  fi
fi

# Every pass's counts, every test that failed in any, and the closing line.
python3 "$(dirname "$0")/test-summary.py" "$work/passes"
