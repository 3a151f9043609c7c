#!/usr/bin/env bash
# The single instance, with two real processes on a virtual display: a second start
# hands its three arguments over in order and exits 0; one without arguments brings
# the window up (how fast is bench/ui_start.sh's); the socket's folder is 0700; an
# oversized message is dropped whole; a start without a display serves headless and
# still takes hand-offs.
#   handoff.sh VELMORA_COMPANION
set -uo pipefail
program="$1"
command -v xvfb-run >/dev/null || { echo "SKIPPED: xvfb-run is not installed"; exit 77; }
command -v script >/dev/null || { echo "SKIPPED: script is not installed"; exit 77; }
command -v python3 >/dev/null || { echo "SKIPPED: python3 is not installed"; exit 77; }

home="$(mktemp -d /tmp/velmora-handoff.XXXXXX)"
first=""
cleanup() {
    [[ -n "$first" ]] && kill -TERM "$first" 2>/dev/null && wait "$first" 2>/dev/null
    rm -rf "$home"
}
trap cleanup EXIT
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }
export HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache"
export XDG_RUNTIME_DIR="$home/run" DBUS_SYSTEM_BUS_ADDRESS="unix:path=$home/no-bus"
export QT_QUICK_BACKEND=software ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0"
mkdir -m 700 "$home/run"
log="$home/first.log"

# Waits up to $2 tenths of a second for the text $1 in the first instance's log.
wait_for() {
    for ((i = 0; i < $2; i++)); do
        grep -qF -- "$1" "$log" 2>/dev/null && return 0
        sleep 0.1
    done
    return 1
}

# The program runs in a pty (script(1)), so that its log reaches the file.
start_first() {
    script -qefc "exec$(printf ' %q' "$@")" "$log" >/dev/null 2>&1 </dev/null &
    first=$!
}
# The program itself is signalled, so that script(1) still copies its last lines.
stop_first() {
    pkill -TERM -P "$first" 2>/dev/null
    wait "$first" 2>/dev/null
    first=""
}

run_with_display() {
    start_first "$program"
    wait_for "The main window is on screen" 300 || { fail "the first instance showed no window"; cat "$log"; return; }

    mode="$(stat -c %a "$XDG_RUNTIME_DIR/velmora-companion")"
    [[ "$mode" == 700 ]] || fail "the socket's folder has mode $mode"

    "$program" "/tmp/one video.mkv" "velmora-companion://play?url=https%3A%2F%2Fexample.org%2Fa.m3u8" \
        "file:///tmp/two%20videos/b.mp4"
    status=$?
    [[ $status == 0 ]] || fail "the second start exited $status"
    expected='Opening 3: ["/tmp/one video.mkv","velmora-companion://play?url=https%3A%2F%2Fexample.org%2Fa.m3u8","file:///tmp/two%20videos/b.mp4"]'
    wait_for "$expected" 50 || fail "the first instance did not open the three texts in order"
    count="$(grep -c "Opening " "$log")"
    [[ $count == 1 ]] || fail "$count openURLs calls, expected one"

    "$program" || fail "a start without arguments exited $?"
    wait_for "Showing the main window" 50 || fail "the main window was not raised"

    # 65 lines are one too many: nothing is opened.
    python3 - "$XDG_RUNTIME_DIR/velmora-companion/instance" <<'PY'
import socket, sys
client = socket.socket(socket.AF_UNIX)
client.connect(sys.argv[1])
client.sendall(b"".join(b"/tmp/x%d.mkv\n" % i for i in range(65)))
client.close()
PY
    wait_for "was dropped" 30 || fail "a hand-off of 65 lines was not dropped"
    grep -qF "/tmp/x64.mkv" "$log" && fail "a line of the oversized hand-off was opened"
    stop_first
}

run_headless() {
    : >"$log"
    start_first env -u DISPLAY -u WAYLAND_DISPLAY "$program"
    wait_for "No window (no display)" 300 || { fail "no headless line"; cat "$log"; return; }
    "$program" /tmp/late.mkv || fail "a hand-off to the headless instance exited $?"
    wait_for 'Opening 1: ["/tmp/late.mkv"]' 50 || fail "the headless instance did not take the hand-off"
    stop_first
    grep -qF "Stopping" "$log" || fail "the headless instance did not stop on SIGTERM"
}

export -f run_with_display wait_for start_first stop_first fail 2>/dev/null
xvfb-run -a -s "-screen 0 1280x800x24" bash -c "$(declare -f); program='$program' log='$log' failures=0; \
    run_with_display; exit \$failures" || failures=$((failures + $?))
run_headless
((failures == 0)) || { cat "$log"; exit 1; }
echo "The hand-off works with a display and without."
