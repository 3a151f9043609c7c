#!/usr/bin/env bash
# A file handed to the running program as a file manager's "Open With" does, on a
# virtual display (xvfb-run), in a home of its own with the desktop entries registered:
#   - velmora-companion-share FILE: milliseconds from its exec to the program's
#     "Hand-off: play <path>" line, median of 20; target <= 500 ms;
#   - the peer, `gio open LINK` with the play link the share tool makes: the same span;
#   - the handler alone, `velmora-companion LINK` as gio starts it: where the rest goes.
# The three alternate. Each log line is stamped as it arrives (tail -F, inotify), so
# the figures are not late by a polling interval. Also prints how long each command
# took to return, and the load.
# Run by hand (not in CI). SKIP_BUILD=1 uses build/release as it is.
set -euo pipefail

ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${BUILD:-$ROOT/build/release}"
RUNS="${RUNS:-20}"
if [ -z "${SKIP_BUILD:-}" ]; then
    "$ROOT/scripts/setup" release
    cmake --build "$BUILD" --target velmora-companion velmora-companion-share -j3 >/dev/null
fi
for tool in xvfb-run gio xdg-mime script python3 tail; do
    command -v "$tool" >/dev/null || { echo "$tool is not installed"; exit 2; }
done
export COMPANION="$BUILD/app/velmora-companion" SHARE="$BUILD/handoff/velmora-companion-share" ROOT RUNS
for built in "$COMPANION" "$SHARE"; do
    [[ -x "$built" ]] || { echo "no $built: scripts/setup release and build it first"; exit 2; }
done

# Inside the display: one line per hand-off, "share|gio|handler TO_LOG_MS RETURN_MS".
measure() {
    set -euo pipefail
    home="$(mktemp -d /tmp/velmora-handoff-bench.XXXXXX)"
    wrapper="" tailer="" stamper=""
    cleanup() {
        [[ -n "$wrapper" ]] && { pkill -TERM -P "$wrapper" 2>/dev/null || true; wait "$wrapper" 2>/dev/null || true; }
        [[ -n "$tailer" ]] && { kill "$tailer" 2>/dev/null || true; }
        [[ -n "$stamper" ]] && { wait "$stamper" 2>/dev/null || true; }
        rm -rf "$home"
    }
    trap cleanup EXIT
    export HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache"
    export XDG_RUNTIME_DIR="$home/run" DBUS_SYSTEM_BUS_ADDRESS="unix:path=$home/no-bus"
    unset DBUS_SESSION_BUS_ADDRESS
    mkdir -p -m 700 "$home/run"
    mkdir -p "$home/config/Velmora Companion"
    echo '{"port": 0}' >"$home/config/Velmora Companion/defaults.json"
    "$ROOT/scripts/register-desktop-entries" "$COMPANION" "$SHARE" >&2

    log="$home/log" stamps="$home/stamps"
    : >"$log"
    : >"$stamps"
    # The moment each hand-off line reaches the log, in microseconds.
    mkfifo "$home/lines"
    tail -n +1 -F "$log" 2>/dev/null >"$home/lines" &
    tailer=$!
    while IFS= read -r line; do
        [[ "$line" == *"Hand-off: play "* ]] && echo "${EPOCHREALTIME/./}" >>"$stamps"
    done <"$home/lines" &
    stamper=$!

    script -qefc "exec $(printf %q "$COMPANION")" "$log" >/dev/null 2>&1 </dev/null &
    wrapper=$!
    for _ in $(seq 300); do
        grep -qF "The main window is on screen" "$log" && break
        sleep 0.1
    done
    grep -qF "The main window is on screen" "$log" || { echo "the program did not start" >&2; cat "$log" >&2; exit 1; }

    video="$home/Films/The Long Voyage Home (1940).mkv"
    mkdir -p "$home/Films"
    echo video >"$video"
    # The play link the share tool opens, as it makes it.
    printf '#!/bin/sh\nprintf "%%s" "$1" >"%s"\n' "$home/link" >"$home/record-link"
    chmod +x "$home/record-link"
    VELMORA_SHARE_OPENER="$home/record-link" "$SHARE" "$video"
    link="$(cat "$home/link")"
    [[ "$link" == velmora-companion://play\?path=* ]] || { echo "the share tool made '$link'" >&2; exit 1; }

    # Runs one hand-off; prints "KIND TO_LOG_MS RETURN_MS".
    hand_off() {
        local kind="$1"
        shift
        local before after begun returned arrived=""
        before="$(wc -l <"$stamps")"
        begun="${EPOCHREALTIME/./}"
        "$@" >/dev/null 2>&1
        returned="${EPOCHREALTIME/./}"
        for _ in $(seq 1000); do
            after="$(wc -l <"$stamps")"
            ((after > before)) && { arrived="$(tail -n1 "$stamps")"; break; }
            sleep 0.01
        done
        [[ -n "$arrived" ]] || { echo "$kind: no hand-off line within 10 s" >&2; tr -d '\r' <"$log" | tail -n 20 >&2; exit 1; }
        echo "$kind $(((arrived - begun) / 1000)) $(((returned - begun) / 1000))"
    }
    for ((i = 0; i < RUNS; i++)); do
        hand_off share "$SHARE" "$video"
        hand_off gio gio open "$link"
        hand_off handler "$COMPANION" "$link"
    done
    local played
    played="$(grep -cF "Hand-off: play $video" "$log")"
    ((played == 3 * RUNS)) || { echo "the program played the file $played times, not $((3 * RUNS))" >&2; exit 1; }
}

load_before="$(cut -d' ' -f1-3 /proc/loadavg)"
# xvfb-run is a POSIX shell script, which drops exported bash functions: the function goes as text.
rows="$(xvfb-run -a -s "-screen 0 1280x800x24" env QT_QUICK_BACKEND=software bash -c "$(declare -f measure); measure")"
load_after="$(cut -d' ' -f1-3 /proc/loadavg)"

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
column() { awk -v kind="$1" -v field="$2" '$1 == kind { print $field }' <<<"$rows"; }
share_ms="$(column share 2 | median)"
gio_ms="$(column gio 2 | median)"
echo "share tool to log: $(column share 2 | tr '\n' ' ')ms"
echo "gio open to log:   $(column gio 2 | tr '\n' ' ')ms"
echo "handler to log:    $(column handler 2 | tr '\n' ' ')ms"
echo "load average: $load_before before, $load_after after ($(nproc) cores)"
printf 'velmora-companion-share to "Hand-off: play"  %4d ms median of %d  (returns after %d ms)  target <= 500 ms  %s\n' \
    "$share_ms" "$RUNS" "$(column share 3 | median)" "$( ((share_ms <= 500)) && echo PASS || echo FAIL)"
printf 'gio open alone to "Hand-off: play"           %4d ms median of %d  (returns after %d ms)  share tool / gio open %.2fx\n' \
    "$gio_ms" "$RUNS" "$(column gio 3 | median)" "$(awk -v a="$share_ms" -v b="$gio_ms" 'BEGIN { print a / b }')"
printf 'velmora-companion LINK alone to "Hand-off: play"  %4d ms median of %d\n' "$(column handler 2 | median)" "$RUNS"
