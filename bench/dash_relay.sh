#!/usr/bin/env bash
# Time of one relayed segment against the same byte range fetched straight
# from the origin: nginx on loopback serves a single-file DASH stream whose
# segments are about 4 MB; velmora-companion relays them as seg_v0_<i>.m4s.
# Both are fetched by curl, alternately, RUNS times each (default 50), and the
# medians are compared (target: at most 5 ms more per segment). Run by hand,
# not in CI; installs nginx when missing.
set -euo pipefail

ROOT="$(cd "$(dirname "$0")/.." && pwd)"
RUNS="${RUNS:-50}"
COMPANION_PORT="${COMPANION_PORT:-18791}"
NGINX_PORT="${NGINX_PORT:-18881}"
BUILD="${BUILD:-$ROOT/build/release}"

if ! command -v nginx >/dev/null 2>&1; then
    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq nginx >/dev/null
fi
if [ -z "${SKIP_BUILD:-}" ]; then
    "$ROOT/scripts/setup" release
    cmake --build "$BUILD" --target velmora-companion velmora-inspect >/dev/null
fi

WORK="$(mktemp -d)"
chmod 755 "$WORK"
PIDS=()
cleanup() {
    for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$WORK"
}
trap cleanup EXIT

# 12 s of 1280×720 at a constant 16 Mbit/s in 2-second segments: 6 segments of about 4 MB.
mkdir -p "$WORK/www/show"
ffmpeg -hide_banner -loglevel error -nostdin -f lavfi -i testsrc2=size=1280x720:rate=25:duration=12 \
    -c:v libx264 -preset ultrafast -g 50 -b:v 16M -minrate 16M -maxrate 16M -bufsize 8M -x264-params nal-hrd=cbr \
    -f dash -seg_duration 2 -single_file 1 -use_template 0 -use_timeline 0 "$WORK/www/show/manifest.mpd"
chmod -R a+rX "$WORK/www"

mkdir -p "$WORK/nginx/logs"
cat > "$WORK/nginx/nginx.conf" <<CONF
worker_processes 2;
pid $WORK/nginx/nginx.pid;
error_log $WORK/nginx/logs/error.log;
events { worker_connections 256; }
http {
    access_log off;
    sendfile on;
    client_body_temp_path $WORK/nginx;
    proxy_temp_path $WORK/nginx;
    fastcgi_temp_path $WORK/nginx;
    uwsgi_temp_path $WORK/nginx;
    scgi_temp_path $WORK/nginx;
    types { application/dash+xml mpd; video/mp4 mp4; }
    server {
        listen 127.0.0.1:$NGINX_PORT;
        root $WORK/www;
    }
}
CONF
nginx -p "$WORK/nginx" -c "$WORK/nginx/nginx.conf" -g 'daemon off;' &
PIDS+=($!)
ORIGIN="http://127.0.0.1:$NGINX_PORT/show/manifest.mpd"
for _ in $(seq 100); do curl -sf -o /dev/null "$ORIGIN" && break; sleep 0.1; done

export XDG_DATA_HOME="$WORK/data" XDG_CONFIG_HOME="$WORK/config" XDG_CACHE_HOME="$WORK/cache"
mkdir -p "$WORK/config/Velmora Companion"
printf '{"port":%d}' "$COMPANION_PORT" > "$WORK/config/Velmora Companion/defaults.json"
# Opening once remembers the stream in dash-streams.json; the program reopens it by id.
ID="$("$BUILD/tools/velmora-inspect" dash-open "$ORIGIN" | sed -n 's/.*"id":"\([^"]*\)".*/\1/p')"
[ -n "$ID" ] || { echo "The stream did not open." >&2; exit 1; }
DBUS_SYSTEM_BUS_ADDRESS="unix:path=$WORK/no-bus" "$BUILD/app/velmora-companion" >"$WORK/companion.log" 2>&1 &
COMPANION_PID=$!
PIDS+=($COMPANION_PID)
RELAY="http://127.0.0.1:$COMPANION_PORT/dash/$ID"
for _ in $(seq 100); do curl -sf -o /dev/null "$RELAY/fv0.m3u8" && break; sleep 0.1; done
curl -sf "$RELAY/fv0.m3u8" > "$WORK/fv0.m3u8" || { cat "$WORK/companion.log" >&2; exit 1; }
curl -sf "$RELAY/v0.m3u8" > "$WORK/v0.m3u8"

# The relayed names and the origin's ranges, in the same order.
mapfile -t NAMES < <(grep '^/dash/' "$WORK/fv0.m3u8")
mapfile -t RANGES < <(sed -n 's/^#EXT-X-BYTERANGE:\([0-9]*\)@\([0-9]*\)/\2 \1/p' "$WORK/v0.m3u8" \
    | awk '{ print $1 "-" $1 + $2 - 1 }')
FILE_URL="$(grep -v '^#' "$WORK/v0.m3u8" | head -n1)"
[ "${#NAMES[@]}" -gt 0 ] && [ "${#NAMES[@]}" = "${#RANGES[@]}" ] || { echo "Playlists do not match." >&2; exit 1; }

if [ -n "${DETAIL:-}" ]; then
    for i in 0 1 2; do
        curl -sf -o /dev/null -w 'relay first byte %{time_starttransfer} total %{time_total}\n' "http://127.0.0.1:$COMPANION_PORT${NAMES[$i]}"
        curl -sf -o /dev/null -w 'nginx first byte %{time_starttransfer} total %{time_total}\n' -r "${RANGES[$i]}" "$FILE_URL"
    done
fi
seconds() { curl -sf -o /dev/null -w '%{time_total}\n' "$@"; }
# PERF_OUT=FILE records the program's profile while the relayed segments are timed.
if [ -n "${PERF_OUT:-}" ]; then
    perf record -g -o "$PERF_OUT" -p "$COMPANION_PID" >/dev/null 2>&1 &
    PERF_PID=$!
    sleep 1
fi
: > "$WORK/relay.txt"
: > "$WORK/direct.txt"
for run in $(seq "$RUNS"); do
    i=$(( (run - 1) % ${#NAMES[@]} ))
    seconds "http://127.0.0.1:$COMPANION_PORT${NAMES[$i]}" >> "$WORK/relay.txt"
    seconds -r "${RANGES[$i]}" "$FILE_URL" >> "$WORK/direct.txt"
done
if [ -n "${PERF_OUT:-}" ]; then kill -INT "$PERF_PID"; wait "$PERF_PID" || true; fi
median() { sort -g "$1" | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
SIZE=$(curl -sf -o /dev/null -w '%{size_download}' -r "${RANGES[0]}" "$FILE_URL")
awk -v r="$(median "$WORK/relay.txt")" -v d="$(median "$WORK/direct.txt")" -v n="$RUNS" -v s="$SIZE" 'BEGIN {
    printf "segment of %.1f MB, medians of %d: relayed %.2f ms, nginx %.2f ms, %.2f ms more (target <= 5 ms)\n",
        s / 1e6, n, r * 1000, d * 1000, (r - d) * 1000
}'
