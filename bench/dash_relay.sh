#!/usr/bin/env bash
# Time of one relayed segment against the same byte range fetched straight
# from the origin: nginx on loopback serves a single-file DASH stream whose
# segments are about 4 MB; velmora-companion relays them as seg_v0_<i>.m4s.
# Both are fetched by curl, alternately, RUNS times each (default 50), and the
# medians are compared (targets: at most 3 ms more per segment, at most 3 ms
# of the program's CPU per segment). Prints the time to the first byte of
# both sides and the CPU per segment of the program and of nginx (from
# /proc; nginx serves the relay's fetches, the direct ones and those of the
# proxy below, so its time is divided by three). Beside them, a second nginx
# relays the same ranges as a streaming reverse proxy (kept-alive upstream,
# bytes passed on as they arrive through one 256 KiB buffer, as the program
# reads them): its time and CPU per segment are the peer of the program's.
# Every relayed segment is first compared with the origin's bytes. Run by
# hand, not in CI; installs nginx when missing.
# TRACE_OUT=FILE also writes the program's system calls while three segments
# are relayed one at a time (see below), to see where the first byte's time goes.
#
# MEMORY=1 runs the other benchmark instead: an origin without Content-Length
# (python3, chunked) and 8 clients fetching eight different length-less segments of
# MEMORY_MIB (default 300; cut at the relay's 256 MiB cap) at once: the
# program's peak resident memory above idle (target: under 200 MB); then,
# medians of 3, one client's throughput for a length-less segment of
# THROUGHPUT_MIB (default 200) against the same segment with a length
# (target: at least 0.9x).
set -euo pipefail

ROOT="$(cd "$(dirname "$0")/.." && pwd)"
RUNS="${RUNS:-50}"
COMPANION_PORT="${COMPANION_PORT:-18791}"
NGINX_PORT="${NGINX_PORT:-18881}"
PROXY_PORT="${PROXY_PORT:-18883}"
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
CLIENTS=()
cleanup() {
    for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$WORK"
}
trap cleanup EXIT

start_companion() {
    export XDG_DATA_HOME="$WORK/data" XDG_CONFIG_HOME="$WORK/config" XDG_CACHE_HOME="$WORK/cache"
    mkdir -p "$WORK/config/Velmora Companion"
    printf '{"port":%d}' "$COMPANION_PORT" > "$WORK/config/Velmora Companion/defaults.json"
    # Opening once remembers the stream in dash-streams.json; the program reopens it by id.
    ID="$("$BUILD/tools/velmora-inspect" dash-open "$1" | sed -n 's/.*"id":"\([^"]*\)".*/\1/p')"
    [ -n "$ID" ] || { echo "The stream did not open." >&2; exit 1; }
    DBUS_SYSTEM_BUS_ADDRESS="unix:path=$WORK/no-bus" "$BUILD/app/velmora-companion" >"$WORK/companion.log" 2>&1 &
    COMPANION_PID=$!
    PIDS+=($COMPANION_PID)
    RELAY="http://127.0.0.1:$COMPANION_PORT/dash/$ID"
    for _ in $(seq 100); do curl -sf -o /dev/null "$RELAY/fv0.m3u8" && break; sleep 0.1; done
}

if [ -n "${MEMORY:-}" ]; then
    MEMORY_MIB="${MEMORY_MIB:-300}"
    THROUGHPUT_MIB="${THROUGHPUT_MIB:-200}"
    ORIGIN_PORT="${ORIGIN_PORT:-18882}"
    mkdir -p "$WORK/www"
    ffmpeg -hide_banner -loglevel error -nostdin -f lavfi -i testsrc2=size=640x360:rate=25:duration=2 \
        -c:v libx264 -preset ultrafast -g 50 -f dash -seg_duration 2 -use_template 0 -use_timeline 0 \
        "$WORK/www/manifest.mpd"
    # After the real first segment (the one the relay probes): eight different length-less bodies
    # of MEMORY_MIB (so that no two clients share a transfer), then length-less and length'd
    # bodies of THROUGHPUT_MIB.
    SEGMENTS=""
    for client in $(seq 8); do SEGMENTS="$SEGMENTS<SegmentURL media=\"/chunked/$MEMORY_MIB/$client\"/>"; done
    SEGMENTS="$SEGMENTS<SegmentURL media=\"/chunked/$THROUGHPUT_MIB\"/><SegmentURL media=\"/length/$THROUGHPUT_MIB\"/>"
    sed -i "s|</SegmentList>|$SEGMENTS</SegmentList>|" "$WORK/www/manifest.mpd"
    cat > "$WORK/origin.py" <<'PY'
import http.server, os, sys
piece = bytes(range(256)) * 1024  # 256 KiB
class Origin(http.server.SimpleHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def log_message(self, *args): pass
    def do_GET(self):
        kind, _, size = self.path.strip("/").partition("/")
        if kind not in ("chunked", "length"):
            return super().do_GET()
        total = int(size.split("/")[0]) << 20
        self.send_response(200)
        self.send_header("Content-Type", "video/mp4")
        if kind == "length":
            self.send_header("Content-Length", str(total))
        else:
            self.send_header("Transfer-Encoding", "chunked")
        self.end_headers()
        left = total
        while left > 0:
            n = min(left, len(piece))
            if kind == "length":
                self.wfile.write(piece[:n])
            else:
                self.wfile.write(b"%x\r\n" % n + piece[:n] + b"\r\n")
            left -= n
        if kind == "chunked":
            self.wfile.write(b"0\r\n\r\n")
os.chdir(sys.argv[2])
http.server.ThreadingHTTPServer(("127.0.0.1", int(sys.argv[1])), Origin).serve_forever()
PY
    python3 "$WORK/origin.py" "$ORIGIN_PORT" "$WORK/www" &
    PIDS+=($!)
    for _ in $(seq 100); do curl -sf -o /dev/null "http://127.0.0.1:$ORIGIN_PORT/manifest.mpd" && break; sleep 0.1; done
    start_companion "http://127.0.0.1:$ORIGIN_PORT/manifest.mpd"
    sleep 1
    IDLE_KB=$(awk '/^VmRSS/ { print $2 }' "/proc/$COMPANION_PID/status")
    for client in $(seq 8); do curl -s -o /dev/null "$RELAY/seg_v0_$client.m4s" & CLIENTS+=($!); done
    wait "${CLIENTS[@]}" || true
    PEAK_KB=$(awk '/^VmHWM/ { print $2 }' "/proc/$COMPANION_PID/status")
    printf '8 clients, length-less %d MiB segments at once: peak RSS %.1f MB above idle (target < 200 MB)\n' \
        "$MEMORY_MIB" "$(( PEAK_KB - IDLE_KB ))e-3"
    : > "$WORK/chunked.txt"
    : > "$WORK/length.txt"
    for run in 1 2 3; do
        curl -sf -o /dev/null -w '%{speed_download}\n' "$RELAY/seg_v0_9.m4s" >> "$WORK/chunked.txt"
        curl -sf -o /dev/null -w '%{speed_download}\n' "$RELAY/seg_v0_10.m4s" >> "$WORK/length.txt"
    done
    C=$(sort -g "$WORK/chunked.txt" | sed -n 2p)
    L=$(sort -g "$WORK/length.txt" | sed -n 2p)
    awk -v c="$C" -v l="$L" -v m="$THROUGHPUT_MIB" 'BEGIN {
        printf "%d MiB segment, medians of 3: length-less %.0f MB/s, with a length %.0f MB/s: %.2fx (target >= 0.9x)\n",
            m, c / 1e6, l / 1e6, c / l
    }'
    exit 0
fi

# 12 s of 1280×720 at a constant 16 Mbit/s in 2-second segments: 6 segments of about 4 MB.
mkdir -p "$WORK/www/show"
ffmpeg -hide_banner -loglevel error -nostdin -f lavfi -i testsrc2=size=1280x720:rate=25:duration=12 \
    -c:v libx264 -preset ultrafast -g 50 -b:v 16M -minrate 16M -maxrate 16M -bufsize 8M -x264-params nal-hrd=cbr \
    -f dash -seg_duration 2 -single_file 1 -use_template 0 -use_timeline 0 "$WORK/www/show/manifest.mpd"
chmod -R a+rX "$WORK/www"

# An nginx of its own under $WORK/$1, with $2 workers and the http block's lines $3.
start_nginx() {
    mkdir -p "$WORK/$1/logs"
    cat > "$WORK/$1/nginx.conf" <<CONF
worker_processes $2;
pid $WORK/$1/nginx.pid;
error_log $WORK/$1/logs/error.log;
events { worker_connections 256; }
http {
    access_log off;
    client_body_temp_path $WORK/$1;
    proxy_temp_path $WORK/$1;
    fastcgi_temp_path $WORK/$1;
    uwsgi_temp_path $WORK/$1;
    scgi_temp_path $WORK/$1;
$3
}
CONF
    nginx -p "$WORK/$1" -c "$WORK/$1/nginx.conf" -g 'daemon off;' &
    PIDS+=($!)
}

start_nginx nginx 2 "    sendfile on;
    types { application/dash+xml mpd; video/mp4 mp4; }
    server {
        listen 127.0.0.1:$NGINX_PORT;
        root $WORK/www;
    }"
ORIGIN="http://127.0.0.1:$NGINX_PORT/show/manifest.mpd"
for _ in $(seq 100); do curl -sf -o /dev/null "$ORIGIN" && break; sleep 0.1; done

# The peer relay: nginx passing the same ranges on from the origin as they
# arrive, one worker, its upstream connections kept alive. Buffering whole
# answers instead costs it two to three times the CPU.
start_nginx proxy 1 "    upstream origin { server 127.0.0.1:$NGINX_PORT; keepalive 4; }
    server {
        listen 127.0.0.1:$PROXY_PORT;
        location / {
            proxy_pass http://origin;
            proxy_http_version 1.1;
            proxy_set_header Connection \"\";
            proxy_buffering off;
            proxy_buffer_size 256k;
            proxy_buffers 4 256k;
            proxy_busy_buffers_size 256k;
        }
    }"
for _ in $(seq 100); do curl -sf -o /dev/null "http://127.0.0.1:$PROXY_PORT/show/manifest.mpd" && break; sleep 0.1; done

start_companion "$ORIGIN"
curl -sf "$RELAY/fv0.m3u8" > "$WORK/fv0.m3u8" || { cat "$WORK/companion.log" >&2; exit 1; }
curl -sf "$RELAY/v0.m3u8" > "$WORK/v0.m3u8"

# The relayed names and the origin's ranges, in the same order.
mapfile -t NAMES < <(grep '^/dash/' "$WORK/fv0.m3u8")
mapfile -t RANGES < <(sed -n 's/^#EXT-X-BYTERANGE:\([0-9]*\)@\([0-9]*\)/\2 \1/p' "$WORK/v0.m3u8" \
    | awk '{ print $1 "-" $1 + $2 - 1 }')
FILE_URL="$(grep -v '^#' "$WORK/v0.m3u8" | head -n1)"
PROXY_URL="http://127.0.0.1:$PROXY_PORT${FILE_URL#http://127.0.0.1:$NGINX_PORT}"
[ "${#NAMES[@]}" -gt 0 ] && [ "${#NAMES[@]}" = "${#RANGES[@]}" ] || { echo "Playlists do not match." >&2; exit 1; }

# A fast relay that passes other bytes on measures nothing.
for i in "${!NAMES[@]}"; do
    cmp -s <(curl -sf "http://127.0.0.1:$COMPANION_PORT${NAMES[$i]}") <(curl -sf -r "${RANGES[$i]}" "$FILE_URL") \
        || { echo "Relayed ${NAMES[$i]} differs from the origin's bytes." >&2; exit 1; }
    cmp -s <(curl -sf -r "${RANGES[$i]}" "$PROXY_URL") <(curl -sf -r "${RANGES[$i]}" "$FILE_URL") \
        || { echo "The proxy's ${RANGES[$i]} differs from the origin's bytes." >&2; exit 1; }
done

if [ -n "${DETAIL:-}" ]; then
    for i in 0 1 2; do
        curl -sf -o /dev/null -w 'relay connect %{time_connect} first byte %{time_starttransfer} total %{time_total}\n' "http://127.0.0.1:$COMPANION_PORT${NAMES[$i]}"
        curl -sf -o /dev/null -w 'nginx connect %{time_connect} first byte %{time_starttransfer} total %{time_total}\n' -r "${RANGES[$i]}" "$FILE_URL"
    done
fi
# TRACE_OUT=FILE: where the first byte's time goes. The program's system calls
# (threads, microsecond stamps) while three segments are relayed one at a time,
# each request marked by curl's own clock: from the request's arrival to the
# origin's connection, its answer and the first bytes written back.
if [ -n "${TRACE_OUT:-}" ]; then
    strace -f -tt -T -e trace=accept4,connect,recvfrom,sendto,recvmsg,sendmsg,read,write,writev,sendfile,poll,ppoll,epoll_wait,futex,epoll_ctl,ioctl,setsockopt,timerfd_settime \
        -o "$TRACE_OUT" -p "$COMPANION_PID" 2>/dev/null &
    STRACE_PID=$!
    sleep 1
    for i in 0 1 2; do
        date +'curl start %H:%M:%S.%6N' >> "$TRACE_OUT.curl"
        curl -sf -o /dev/null -w 'first byte %{time_starttransfer} total %{time_total}\n' \
            "http://127.0.0.1:$COMPANION_PORT${NAMES[$i]}" >> "$TRACE_OUT.curl"
        sleep 0.2
    done
    kill -INT "$STRACE_PID"
    wait "$STRACE_PID" 2>/dev/null || true
fi
seconds() { curl -sf -o /dev/null -w '%{time_starttransfer} %{time_total}\n' "$@"; }
# CPU time of the processes in nanoseconds, from each thread's schedstat: the
# clock ticks of /proc/PID/stat come in 10 ms steps, too coarse for a few ms per segment.
# The program's threads live as long as it does, so none of their time is lost.
cpu_ns() { for pid in "$@"; do cat /proc/"$pid"/task/*/schedstat; done | awk '{ t += $1 } END { printf "%.0f\n", t }'; }
NGINX_PIDS=($(pgrep -P "$(cat "$WORK/nginx/nginx.pid")"))
PROXY_PIDS=($(pgrep -P "$(cat "$WORK/proxy/nginx.pid")"))
# PERF_OUT=FILE records the program's profile while the relayed segments are timed.
if [ -n "${PERF_OUT:-}" ]; then
    perf record -g -o "$PERF_OUT" -p "$COMPANION_PID" >/dev/null 2>&1 &
    PERF_PID=$!
    sleep 1
fi
: > "$WORK/relay.txt"
: > "$WORK/direct.txt"
: > "$WORK/proxied.txt"
COMPANION_BEFORE=$(cpu_ns "$COMPANION_PID")
NGINX_BEFORE=$(cpu_ns "${NGINX_PIDS[@]}")
PROXY_BEFORE=$(cpu_ns "${PROXY_PIDS[@]}")
for run in $(seq "$RUNS"); do
    i=$(( (run - 1) % ${#NAMES[@]} ))
    seconds "http://127.0.0.1:$COMPANION_PORT${NAMES[$i]}" >> "$WORK/relay.txt"
    seconds -r "${RANGES[$i]}" "$FILE_URL" >> "$WORK/direct.txt"
    seconds -r "${RANGES[$i]}" "$PROXY_URL" >> "$WORK/proxied.txt"
done
COMPANION_CPU=$(( $(cpu_ns "$COMPANION_PID") - COMPANION_BEFORE ))
NGINX_CPU=$(( $(cpu_ns "${NGINX_PIDS[@]}") - NGINX_BEFORE ))
PROXY_CPU=$(( $(cpu_ns "${PROXY_PIDS[@]}") - PROXY_BEFORE ))
if [ -n "${PERF_OUT:-}" ]; then kill -INT "$PERF_PID"; wait "$PERF_PID" || true; fi
# The median of column $2 of file $1.
median() { awk -v c="$2" '{ print $c }' "$1" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
SIZE=$(curl -sf -o /dev/null -w '%{size_download}' -r "${RANGES[0]}" "$FILE_URL")
awk -v r="$(median "$WORK/relay.txt" 2)" -v d="$(median "$WORK/direct.txt" 2)" -v x="$(median "$WORK/proxied.txt" 2)" \
    -v rf="$(median "$WORK/relay.txt" 1)" -v df="$(median "$WORK/direct.txt" 1)" -v xf="$(median "$WORK/proxied.txt" 1)" \
    -v pc="$COMPANION_CPU" -v nc="$NGINX_CPU" -v xc="$PROXY_CPU" -v n="$RUNS" -v s="$SIZE" 'BEGIN {
    printf "segment of %.1f MB, medians of %d: relayed %.2f ms, nginx %.2f ms, %.2f ms more (target <= 3 ms)\n",
        s / 1e6, n, r * 1000, d * 1000, (r - d) * 1000
    printf "first byte: relayed %.2f ms, nginx %.2f ms\n", rf * 1000, df * 1000
    printf "CPU per segment: the program %.2f ms (target <= 3 ms), nginx %.2f ms\n",
        pc / 1e6 / n, nc / 1e6 / (3 * n)
    printf "peer relay, nginx as a streaming reverse proxy: %.2f ms per segment (%+.2f ms against nginx), first byte %.2f ms, CPU %.2f ms per segment\n",
        x * 1000, (x - d) * 1000, xf * 1000, xc / 1e6 / n
    printf "the program against the peer relay: time %.2fx, CPU %.2fx\n", r / x, pc / xc
}'
