#!/usr/bin/env bash
# The program's threads before the first request (printed; no pool for a
# feature not used yet), then SIGTERM while a transcode runs and four listings
# wait for their probes: it exits 0, with no ffmpeg left and (in a sanitized
# build) no leak reported. ffmpeg and ffprobe are fakes. The time it takes is
# printed; a test only catches a hang (QUIT_LIMIT_MS, 20 s), bench/quit.sh
# holds it to 3 s on a release build.
#   quit.sh VELMORA_COMPANION SOURCE_DIR
set -uo pipefail
program="$1"
source_dir="$2"
for tool in curl; do command -v "$tool" >/dev/null || { echo "SKIPPED: $tool is not installed"; exit 77; }; done

root="$(mktemp -d /tmp/velmora-quit.XXXXXX)"
pid=""
background=()
cleanup() {
    [[ -n "$pid" ]] && kill -KILL "$pid" 2>/dev/null
    for job in "${background[@]}"; do kill "$job" 2>/dev/null; done
    [[ -f "$root/ffmpeg-pids" ]] && while read -r run; do kill -KILL "$run" 2>/dev/null; done <"$root/ffmpeg-pids"
    [[ -n "${KEEP:-}" ]] || rm -rf "$root"
}
trap cleanup EXIT
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

# The fakes: a version, the encoders, a transcode run that never ends, and
# probes that answer at once (a 4:4:4 clip), except for files named "late",
# which take a minute.
tools="$root/tools"
mkdir -p "$tools"
# The captured 4:4:4 clip, given a duration so that it can be streamed.
sed 's/"format": {/"format": {"duration": "60.000000", /' \
    "$source_dir/media/tests/data/ffprobe/hevc_rext_444.mp4.json" >"$tools/clip.json"
cat >"$tools/ffmpeg" <<SCRIPT
#!/bin/sh
case "\$*" in
*-version*) echo "ffmpeg version 6.0-fake"; exit 0 ;;
*-encoders*) printf ' V..... libx264              H.264\n V..... libx265              HEVC\n'; exit 0 ;;
esac
echo \$\$ >>"$root/ffmpeg-pids"
exec sleep 300
SCRIPT
cat >"$tools/ffprobe" <<SCRIPT
#!/bin/sh
case "\$*" in
*-version*) echo "ffprobe version 6.0-fake"; exit 0 ;;
*late*) exec sleep 60 ;;
esac
cat "$tools/clip.json"
SCRIPT
chmod +x "$tools/ffmpeg" "$tools/ffprobe"

home="$root/home"
mkdir -p "$home/data" "$home/config/Velmora Companion" "$home/cache" "$root/Movies" "$root/Slow"
head -c 4096 /dev/zero >"$root/Movies/clip444.mkv"
for n in 1 2 3 4; do mkdir -p "$root/Slow/$n"; done
settings="$home/config/Velmora Companion/defaults.json"

# Starts the program (no system bus: nothing is announced outside this
# machine) and sets $pid and $port.
start() {
    env HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache" \
        DBUS_SYSTEM_BUS_ADDRESS="unix:path=$home/no-bus" ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=1" \
        "$program" >"$root/log" 2>&1 &
    pid=$!
    port=""
    for _ in $(seq 300); do
        port="$(sed -n 's/.*Listening on port \([0-9]*\).*/\1/p' "$root/log" | head -n1)"
        [[ -n "$port" ]] && break
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    [[ -n "$port" ]] || { cat "$root/log"; echo "FAILED: the program did not listen"; exit 1; }
}

# First without shares, so that nothing but the start runs.
echo "{\"port\": 0, \"ffmpegFolder\": \"$tools\"}" >"$settings"
start
sleep 1
names="$(sed 's/ [0-9]*$//' /proc/"$pid"/task/*/comm 2>/dev/null | sort | uniq -c | tr -s ' ' | paste -sd, -)"
count="$(ls /proc/"$pid"/task | wc -l)"
echo "threads before the first request: $count ($names) on $(nproc) cores"
for pool in listing blocking launcher; do
    grep -q "^$pool" /proc/"$pid"/task/*/comm 2>/dev/null && fail "a $pool thread runs before anything needs it"
done
if (($(nproc) <= 8 && count > 18)); then fail "$count threads before the first request (at most 18 on 8 cores)"; fi
kill -TERM "$pid"
wait "$pid" || fail "the program without shares exited with $?"
pid=""

cat >"$settings" <<SETTINGS
{"port": 0, "sharingEnabled": true, "ffmpegFolder": "$tools",
 "shares": {"json": [{"name": "Movies", "path": "$root/Movies"}, {"name": "Slow", "path": "$root/Slow"}]}}
SETTINGS
start
base="http://127.0.0.1:$port"
# The master playlist waits for the run's first output, which never comes.
curl -s --max-time 30 -o /dev/null "$base/Movies/clip444.m3u8" &
background+=($!)
for _ in $(seq 100); do
    [[ -s "$root/ffmpeg-pids" ]] && break
    sleep 0.1
done
[[ -s "$root/ffmpeg-pids" ]] || fail "no transcode run started"
# Files the start's scan did not see: each listing waits for its probe.
for n in 1 2 3 4; do
    head -c 4096 /dev/zero >"$root/Slow/$n/late$n.mkv"
    curl -s --max-time 30 -o /dev/null "$base/Slow/$n/?format=json" &
    background+=($!)
done
# A second for all four to wait; under load the requests may take longer to reach it: up to 10 s.
sleep 1
for _ in $(seq 90); do
    grep -q "^listing" /proc/"$pid"/task/*/comm 2>/dev/null && break
    sleep 0.1
done
grep -q "^listing" /proc/"$pid"/task/*/comm 2>/dev/null || fail "no listing ran"

started=$(date +%s%N)
kill -TERM "$pid"
wait "$pid"
status=$?
elapsed_ms=$((($(date +%s%N) - started) / 1000000))
pid=""
echo "exit status $status after $elapsed_ms ms"
((status == 0)) || fail "the program exited with $status"
((elapsed_ms <= ${QUIT_LIMIT_MS:-20000})) || fail "quitting took $elapsed_ms ms"
while read -r run; do
    kill -0 "$run" 2>/dev/null && fail "ffmpeg $run outlived the program"
done <"$root/ffmpeg-pids"
if grep -q "LeakSanitizer\|AddressSanitizer" "$root/log"; then
    fail "the sanitizer reported"
fi
((failures == 0)) || { grep -v '^    #' "$root/log" | tail -n 60; exit 1; }
echo "quit cleanly"
