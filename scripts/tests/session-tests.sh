#!/usr/bin/env bash
# The test command's session (scripts/run-tests.sh) against servers that
# start badly, each case run as a ctest test of its own:
#   slow-x-server                 an X server whose socket is there 3 s before it answers
#   window-manager-ending-once    a window manager that ends at its first start
#   never-answers SERVER          Xvfb, openbox, pulseaudio or pipewire never answering
#   summary                       a test failing in the decimal-comma pass only, and why
#   inside-a-desktop-session      run from a desktop's terminal, its bus with a PulseAudio on it
# Each runs the test command with stand-ins first on PATH: the server's, and
# a `ctest` that checks what the tests would find (the display answers and a
# window manager manages a new window) and writes its results as ctest does.
set -euo pipefail
case_name=${1:?which case}
server=${2:-}
scripts=$(cd "$(dirname "$0")/.." && pwd)

t=$(mktemp -d /tmp/orlentis-session-test-XXXXXX)
# What a case starts beside the test command, ended with it.
started=()
finish() {
  for p in "${started[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${started[@]}"; do wait "$p" 2>/dev/null || true; done
  [ -n "${KEEP:-}" ] || rm -rf "$t"
}
trap finish EXIT
mkdir -p "$t/bin" "$t/build"
failures=0
check() {
  local what=$1
  shift
  if ! "$@"; then
    echo "FAILED: $what" >&2
    failures=$((failures + 1))
  fi
}

# The stand-in ctest: one case, passed when the display answers and a new
# window is managed (listed by the window manager), and with a decimal comma
# (LC_NUMERIC) a second one that fails, and one that skips itself.
cat >"$t/bin/ctest" <<CTEST
#!/usr/bin/env bash
results=
while [ \$# -gt 0 ]; do
  [ "\$1" = --output-junit ] && results=\$2
  shift
done
echo "\${LC_NUMERIC:-main}" >>"$t/ctest-calls"
status=run
managed() {
  timeout 5 xdpyinfo >/dev/null || return 1
  xmessage -name orlentis-session-probe -timeout 30 probe &
  local probe=\$! ids
  for _ in \$(seq 1 100); do
    ids=\$(timeout 5 xprop -root _NET_CLIENT_LIST | grep -o '0x[0-9a-f]*')
    for id in \$ids; do
      if timeout 5 xprop -id "\$id" WM_CLASS | grep -q orlentis-session-probe; then
        kill \$probe
        return 0
      fi
    done
    sleep 0.1
  done
  kill \$probe
  return 1
}
# A case's own checks of what the tests find, each failure a line in
# $t/found-failed.
[ -e "$t/ctest-checks" ] && source "$t/ctest-checks"
if managed; then
  echo "ctest: the display answers and its window manager manages a new window"
else
  echo "ctest: no managed display"
  status=fail
fi
{
  echo '<testsuite>'
  echo "<testcase name=\"Session.ManagedDisplay\" status=\"\$status\"/>"
  echo '<testcase name="Session.SkipsItself" status="notrun"><skipped message="SKIP_REGULAR_EXPRESSION_MATCHED"/></testcase>'
  if [ "\${LC_NUMERIC:-}" = de_DE.UTF-8 ]; then
    cat <<'CASE'
<testcase name="Session.FailsWithADecimalComma" status="fail"><failure message=""/><system-out>[ RUN      ] Session.FailsWithADecimalComma
session.cpp:12: Failure
Expected equality of these values:
  text
    Which is: "1,5"
  "1.5"
[  FAILED  ] Session.FailsWithADecimalComma (0 ms)
</system-out></testcase>
CASE
  fi
  echo '</testsuite>'
} >"\$results"
[ "\$status" = run ] && [ "\${LC_NUMERIC:-}" != de_DE.UTF-8 ] || exit 8
CTEST
chmod +x "$t/bin/ctest"

# A stand-in for the server $1 first on PATH: it notes its PID in
# $t/starts-$1, runs the lines on standard input, then the real server.
stand_in() {
  local name=$1 real
  real=$(command -v "$name")
  {
    echo '#!/usr/bin/env bash'
    echo "echo \$\$ >>'$t/starts-$name'"
    cat
    echo "exec '$real' \"\$@\""
  } >"$t/bin/$name"
  chmod +x "$t/bin/$name"
}
starts() { wc -l <"$t/starts-$1" 2>/dev/null || echo 0; }

# The test command with the stand-ins, its output in $t/output; its status.
run_tests() {
  local status=0
  env -u ORLENTIS_FUZZ_SECONDS -u ORLENTIS_TEST_NUMERIC_LOCALE -u LC_NUMERIC PATH="$t/bin:$PATH" \
    ORLENTIS_WAYLAND_SESSIONS=0 ORLENTIS_SANITIZER_TESTS=0 ORLENTIS_COMMA_TESTS="${comma:-0}" \
    bash "$scripts/run-tests.sh" "$t/build" >"$t/output" 2>&1 || status=$?
  return "$status"
}
last_line() { tail -n 1 "$t/output"; }
# The run went through with a managed display in its one pass.
expect_managed_run() {
  local status=0
  run_tests || status=$?
  check "the run passed (status $status)" [ "$status" = 0 ]
  check "the tests ran once" [ "$(cat "$t/ctest-calls" 2>/dev/null)" = main ]
  check "the tests found a managed display" grep -q "^ctest: the display answers" "$t/output"
  check "its closing line" [ "$(last_line)" = "Summary: 1 passed, 0 failed, 1 skipped" ]
}

case $case_name in
slow-x-server)
  # It writes its display number down at once, and its lock and socket are
  # there, the socket taking connections it never answers, for 3 s before
  # the real server starts on that display. It takes the number as X servers
  # do, by making the lock file, from a random start so that runs of this
  # case side by side do not meet where one lets the number go for its real
  # server.
  stand_in Xvfb <<'XVFB'
[ "$1" = -displayfd ] || exit 2
shift 2
display=$(python3 - "$$" <<'PY'
import os, random, socket, sys, time
pid = int(sys.argv[1])
os.makedirs("/tmp/.X11-unix", exist_ok=True)
start = random.randrange(100, 900)
for display in range(start, start + 100):
    lock, path = f"/tmp/.X{display}-lock", f"/tmp/.X11-unix/X{display}"
    try:
        fd = os.open(lock, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o444)
    except FileExistsError:
        continue
    if os.path.exists(path):
        os.close(fd)
        os.unlink(lock)
        continue
    os.write(fd, b"%10d\n" % pid)
    os.close(fd)
    break
else:
    sys.exit("no free display")
held = socket.socket(socket.AF_UNIX)
held.bind(path)
held.listen(16)
os.write(3, f"{display}\n".encode())
time.sleep(3)
held.close()
os.unlink(path)
os.unlink(lock)
print(display)
PY
)
exec 3>&-
set -- ":$display" "$@"
XVFB
  expect_managed_run
  check "the slow server started once" [ "$(starts Xvfb)" = 1 ]
  ;;
window-manager-ending-once)
  # At its first start it leaves a mark on the display and ends; started
  # again, it finds the display it left, mark and all: an X server that
  # resets when its last client leaves refuses the clients that come
  # meanwhile, as the window manager coming back.
  stand_in openbox <<OPENBOX
if [ "\$(wc -l <"$t/starts-openbox")" = 1 ]; then
  timeout 5 xprop -root -f ORLENTIS_LEFT 8s -set ORLENTIS_LEFT here
  exit 1
fi
sleep 1
timeout 5 xprop -root ORLENTIS_LEFT | grep -q here || echo "the display was reset" >"$t/display-reset"
OPENBOX
  expect_managed_run
  check "the window manager started again" [ "$(starts openbox)" = 2 ]
  grep -q "openbox ended as it started; starting it again" "$t/output" || check "the restart was told" false
  check "it came back to the display it left" [ ! -e "$t/display-reset" ]
  ;;
inside-a-desktop-session)
  # A desktop's terminal: its session bus with the desktop's PulseAudio on
  # it, that server named by PULSE_SERVER, its runtime folder, its Wayland
  # display and PipeWire.
  desktop="$t/desktop"
  mkdir -m 700 "$desktop"
  desktop_bus="unix:path=$desktop/bus"
  dbus-daemon --session --address="$desktop_bus" --nofork --nopidfile >"$desktop/bus.log" 2>&1 &
  started+=($!)
  on_desktop_bus() {
    timeout 5 dbus-send --bus="$desktop_bus" --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      "org.freedesktop.DBus.$1" "${@:2}"
  }
  for _ in $(seq 1 100); do on_desktop_bus GetId >/dev/null 2>&1 && break; sleep 0.1; done
  cat >"$desktop/default.pa" <<PA
load-module module-null-sink sink_name=desktop
load-module module-native-protocol-unix auth-anonymous=1 socket=$desktop/native
PA
  DBUS_SESSION_BUS_ADDRESS="$desktop_bus" HOME="$desktop" XDG_RUNTIME_DIR="$desktop" pulseaudio -n --daemonize=no \
    --exit-idle-time=-1 --use-pid-file=no --system=false -F "$desktop/default.pa" >"$desktop/pulse.log" 2>&1 &
  started+=($!)
  desktop_sound() { PULSE_SERVER="unix:$desktop/native" timeout 5 pactl "$@"; }
  desktop_pulse_on_bus() { on_desktop_bus NameHasOwner string:org.PulseAudio1 | grep -q "boolean true"; }
  for _ in $(seq 1 200); do desktop_sound info >/dev/null 2>&1 && desktop_pulse_on_bus && break; sleep 0.1; done
  desktop_pulse_on_bus || { echo "the desktop's PulseAudio did not start: $(tail -n 3 "$desktop/pulse.log")" >&2; exit 1; }
  desktop_modules=$(desktop_sound list short modules)
  # What the tests find: their own bus, sound server and runtime folder,
  # none of the desktop's, and a PulseAudio they start themselves answers.
  cat >"$t/ctest-checks" <<CHECKS
found() { "\${@:2}" || echo "\$1" >>"$t/found-failed"; }
found "the tests' bus is the desktop's" [ "\${DBUS_SESSION_BUS_ADDRESS:-}" != "$desktop_bus" ]
found "the tests' bus does not answer" timeout 5 dbus-send --session --print-reply --dest=org.freedesktop.DBus \
  /org/freedesktop/DBus org.freedesktop.DBus.GetId
found "the tests' sound server is the desktop's" [ "\${PULSE_SERVER:-}" != "unix:$desktop/native" ]
found "the tests' sound server does not answer" timeout 5 pactl info
found "the tests' runtime folder is the desktop's" [ "\${XDG_RUNTIME_DIR:-}" != "$desktop" ]
found "the tests find the desktop's Wayland display or PipeWire" [ -z "\${WAYLAND_DISPLAY:-}\${PIPEWIRE_REMOTE:-}" ]
mkdir -p "$t/own"
HOME="$t/own" XDG_RUNTIME_DIR="$t/own" pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no \
  --system=false -L "module-native-protocol-unix auth-anonymous=1 socket=$t/own/native" >"$t/own.log" 2>&1 &
own=\$!
own_answers() { PULSE_SERVER="unix:$t/own/native" timeout 5 pactl info >/dev/null 2>&1; }
for _ in \$(seq 1 200); do
  kill -0 \$own 2>/dev/null && ! own_answers || break
  sleep 0.1
done
found "a test's own PulseAudio does not answer: \$(tail -n 1 "$t/own.log")" own_answers
kill \$own 2>/dev/null
wait \$own
CHECKS
  status=0
  (
    export DBUS_SESSION_BUS_ADDRESS="$desktop_bus" PULSE_SERVER="unix:$desktop/native" XDG_RUNTIME_DIR="$desktop" \
      WAYLAND_DISPLAY=wayland-0 PIPEWIRE_REMOTE=pipewire-0
    expect_managed_run
    exit "$failures"
  ) || failures=$((failures + $?))
  [ ! -s "$t/found-failed" ] || check "what the tests found: $(paste -sd ';' "$t/found-failed")" false
  check "the desktop's PulseAudio still holds its name" desktop_pulse_on_bus
  check "the desktop's sound server was left as it was" [ "$(desktop_sound list short modules)" = "$desktop_modules" ]
  ;;
never-answers)
  stand_in "$server" <<'NEVER'
exec sleep 600
NEVER
  status=0
  ORLENTIS_SERVER_SECONDS=3 run_tests || status=$?
  check "the run failed" [ "$status" != 0 ]
  check "no tests ran" [ ! -e "$t/ctest-calls" ]
  check "it was started twice" [ "$(starts "$server")" = 2 ]
  # PulseAudio's own name in the line; pipewire's inside its session.
  name=$server
  [ "$server" = pulseaudio ] && name=PulseAudio
  last_line | grep -q "^The test session could not start: .*$name did not answer within 3 s, also when started again; its log (.*) " \
    || check "one line naming it and its log: $(last_line)" false
  for pid in $(cat "$t/starts-$server" 2>/dev/null); do
    check "the stand-in $pid was ended" bash -c "! kill -0 $pid 2>/dev/null"
  done
  ;;
summary)
  status=0
  comma=1 run_tests || status=$?
  check "the run failed (status $status)" [ "$status" != 0 ]
  check "its passes" diff <(sed -n '/^== The test run$/,$p' "$t/output") - <<'SUMMARY'
== The test run
main pass — 1 passed, 0 failed, 1 skipped
decimal comma pass — 2 passed, 2 failed, 2 skipped
Failed:
  decimal comma pass: Session.FailsWithADecimalComma
    | session.cpp:12: Failure
    | Expected equality of these values:
    |   text
    |     Which is: "1,5"
    |   "1.5"
  decimal comma pass: Session.FailsWithADecimalComma
    | session.cpp:12: Failure
    | Expected equality of these values:
    |   text
    |     Which is: "1,5"
    |   "1.5"
Summary: 3 passed, 2 failed, 3 skipped
SUMMARY
  ;;
*)
  echo "no case $case_name" >&2
  exit 2
  ;;
esac

if [ "$failures" -gt 0 ]; then
  echo "--- the test command's output:" >&2
  cat "$t/output" >&2
  exit 1
fi
echo "passed: $case_name $server"
