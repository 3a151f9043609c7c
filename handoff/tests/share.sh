#!/usr/bin/env bash
# The share tool's arguments become play links in order, with the opener faked;
# then, with the entries registered in a home of its own, a file whose name holds
# the query's own signs reaches the running program through the real opener.
#   share.sh VELMORA_COMPANION_SHARE VELMORA_COMPANION SOURCE_ROOT
set -uo pipefail
share="$1" program="$2" root="$3"
home="$(mktemp -d /tmp/velmora-share.XXXXXX)"
first=""
cleanup() {
    [[ -n "$first" ]] && pkill -TERM -P "$first" 2>/dev/null && wait "$first" 2>/dev/null
    rm -rf "$home"
}
trap cleanup EXIT
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

# 1. The opener faked: it writes down each link it is given.
opened="$home/opened"
cat >"$home/opener" <<SCRIPT
#!/bin/sh
printf '%s\n' "\$1" >>"$opened"
SCRIPT
chmod +x "$home/opener"
mkdir -p "$home/work dir"
expect() {  # message, expected links (one per line), arguments...
    local message="$1" expected="$2"
    shift 2
    : >"$opened"
    local output
    output="$(cd "$home/work dir" && VELMORA_SHARE_OPENER="$home/opener" "$share" "$@" 2>&1)"
    local status=$?
    ((status == 0)) || fail "$message: exit $status"
    [[ -z "$output" ]] || fail "$message: printed '$output'"
    [[ "$(cat "$opened")" == "$expected" ]] || fail "$message: opened '$(cat "$opened")', expected '$expected'"
}
expect "three arguments, the middle one unusable" \
"velmora-companion://play?path=%2Ftmp%2Fa%20b.mkv
velmora-companion://play?url=HTTPS%3A%2F%2FExample.org%2Fx.m3u8" \
    /tmp/a\ b.mkv "smb://nas/films/c.mkv" "HTTPS://Example.org/x.m3u8"
expect "a relative path against the working folder, a file URL decoded" \
"velmora-companion://play?path=${home//\//%2F}%2Fwork%20dir%2Fc%2Bd.mkv
velmora-companion://play?path=%2Ftmp%2F%C3%A9%20%23.mkv" \
    "./c+d.mkv" "file:///tmp/%C3%A9%20%23.mkv"
expect "nothing usable" "" "" "ftp://example.org/a.mkv" "mailto:a@example.org" "file://nas/x.mkv"
expect "no arguments" ""

# 2. The real opener, through the registered entries, to the running program.
for tool in gio xdg-mime script python3; do
    command -v "$tool" >/dev/null || { echo "SKIPPED: $tool is not installed"; exit 77; }
done
export HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache"
export XDG_RUNTIME_DIR="$home/run" DBUS_SYSTEM_BUS_ADDRESS="unix:path=$home/no-bus"
export QT_QPA_PLATFORM=offscreen ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0"
unset DBUS_SESSION_BUS_ADDRESS
mkdir -p -m 700 "$home/run"
mkdir -p "$home/config/Velmora Companion"
port="$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
echo "{\"port\": $port}" >"$home/config/Velmora Companion/defaults.json"
"$root/scripts/register-desktop-entries" "$program" "$share" || fail "the entries were not registered"
[[ "$(xdg-mime query default x-scheme-handler/velmora-companion)" == velmora-companion.desktop ]] ||
    fail "the scheme's handler is '$(xdg-mime query default x-scheme-handler/velmora-companion)'"

log="$home/log"
script -qefc "exec $(printf %q "$program")" "$log" >/dev/null 2>&1 </dev/null &
first=$!
for _ in $(seq 300); do
    grep -qF "Listening on port" "$log" 2>/dev/null && break
    sleep 0.1
done
grep -qF "Listening on port" "$log" || { fail "the program did not start"; cat "$log"; exit 1; }

video="$home/Films/a&b=c #d %e +f é.mkv"
mkdir -p "$home/Films"
echo video >"$video"
"$share" "$video" || fail "the share tool exited $?"
for _ in $(seq 100); do
    grep -qF "Hand-off: play $video" "$log" && break
    sleep 0.1
done
line="$(tr -d '\r' <"$log" | grep -F "Hand-off: play " || true)"
[[ "$line" == *"Hand-off: play $video" ]] || fail "the program logged '$line'"
[[ "$(grep -cF "Hand-off: play " "$log")" == 1 ]] || fail "the file was played $(grep -cF "Hand-off: play " "$log") times"
((failures == 0)) || { tr -d '\r' <"$log" | tail -n 30; exit 1; }
echo "The share tool's links arrive in order, and a hand-off reaches the running program with the exact path."
