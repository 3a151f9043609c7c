#!/usr/bin/env bash
# Throughput of velmora-companion against nginx serving the same file on
# loopback: the whole of a 1 GiB file and random 1 MiB ranges of it, over 1
# and 64 connections (target >= 1.0x nginx), then requests a second for a
# 4 KiB file over 1 and 64 connections (target >= 0.8x nginx, medians of 3)
# and for /api/info over 64 connections (no nginx counterpart). Run by hand
# (not in CI); installs wrk and nginx when missing. Prints one row per case
# with the ratio companion / nginx.
set -euo pipefail

ROOT="$(cd "$(dirname "$0")/.." && pwd)"
DURATION="${DURATION:-10}"
COMPANION_PORT="${COMPANION_PORT:-18790}"
NGINX_PORT="${NGINX_PORT:-18880}"
BUILD="$ROOT/build/release"

need() { command -v "$1" >/dev/null 2>&1; }
if ! need wrk || ! need nginx; then
    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq wrk nginx >/dev/null
fi

"$ROOT/scripts/setup" release
cmake --build "$BUILD" --target velmora-companion >/dev/null

WORK="$(mktemp -d)"
# nginx workers drop to an unprivileged user: they must be able to read the file.
chmod 755 "$WORK"
PIDS=()
cleanup() {
    for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$WORK"
}
trap cleanup EXIT

mkdir -p "$WORK/www" "$WORK/data/Velmora Companion" "$WORK/config/Velmora Companion" "$WORK/cache"
head -c $((1024 * 1024 * 1024)) /dev/urandom > "$WORK/www/big.bin"
head -c 4096 /dev/urandom > "$WORK/www/small.bin"
chmod 755 "$WORK/www"
chmod 644 "$WORK/www/big.bin" "$WORK/www/small.bin"

# The companion serves the file as a sent file under a fixed token.
printf '{"bench":"%s","small":"%s"}' "$WORK/www/big.bin" "$WORK/www/small.bin" \
    > "$WORK/data/Velmora Companion/sent-files.json"
printf '{"port":%d}' "$COMPANION_PORT" > "$WORK/config/Velmora Companion/defaults.json"
XDG_DATA_HOME="$WORK/data" XDG_CONFIG_HOME="$WORK/config" XDG_CACHE_HOME="$WORK/cache" \
    "$BUILD/app/velmora-companion" >"$WORK/companion.log" 2>&1 &
PIDS+=($!)

mkdir -p "$WORK/nginx/logs"
cat > "$WORK/nginx/nginx.conf" <<CONF
worker_processes auto;
pid $WORK/nginx/nginx.pid;
error_log $WORK/nginx/logs/error.log;
events { worker_connections 1024; }
http {
    access_log off;
    sendfile on;
    tcp_nopush on;
    client_body_temp_path $WORK/nginx;
    proxy_temp_path $WORK/nginx;
    fastcgi_temp_path $WORK/nginx;
    uwsgi_temp_path $WORK/nginx;
    scgi_temp_path $WORK/nginx;
    server {
        listen 127.0.0.1:$NGINX_PORT;
        location /s/bench/ { alias $WORK/www/; }
        location /s/small/ { alias $WORK/www/; }
    }
}
CONF
nginx -p "$WORK/nginx" -c "$WORK/nginx/nginx.conf" -g 'daemon off;' &
PIDS+=($!)

for port in "$COMPANION_PORT" "$NGINX_PORT"; do
    status=""
    for _ in $(seq 100); do
        status=$(curl -s -o /dev/null -w '%{http_code}' -r 0-0 "http://127.0.0.1:$port/s/bench/big.bin" || true)
        [ "$status" = 206 ] && break
        sleep 0.1
    done
    if [ "$status" != 206 ]; then
        echo "The server on port $port does not serve the file (status $status)." >&2
        exit 1
    fi
done

cat > "$WORK/whole.lua" <<'LUA'
done = function(summary, latency, requests)
    io.write(string.format("BYTES_PER_SECOND %f\n", summary.bytes / (summary.duration / 1e6)))
end
LUA
cat > "$WORK/ranges.lua" <<'LUA'
math.randomseed(os.time())
request = function()
    local first = math.random(0, 1023) * 1048576
    return wrk.format("GET", wrk.path, { ["Range"] = "bytes=" .. first .. "-" .. (first + 1048575) })
end
done = function(summary, latency, requests)
    io.write(string.format("BYTES_PER_SECOND %f\n", summary.bytes / (summary.duration / 1e6)))
end
LUA

# Prints the bytes a second of one run.
rate() {
    local port=$1 script=$2 connections=$3
    local threads=$(( connections < 4 ? connections : 4 ))
    wrk -t"$threads" -c"$connections" -d"${DURATION}s" --timeout 60s -s "$WORK/$script.lua" \
        "http://127.0.0.1:$port/s/bench/big.bin" > "$WORK/wrk.out"
    if grep -q "Non-2xx" "$WORK/wrk.out"; then
        echo "Error answers from port $port:" >&2
        cat "$WORK/wrk.out" >&2
        exit 1
    fi
    awk '/^BYTES_PER_SECOND/ { print $2 }' "$WORK/wrk.out"
}

# Fills the page cache so both servers read from memory.
cat "$WORK/www/big.bin" > /dev/null

printf '%-22s %14s %14s %8s\n' "case" "companion MB/s" "nginx MB/s" "ratio"
for script in whole ranges; do
    for connections in 1 64; do
        ours=$(rate "$COMPANION_PORT" "$script" "$connections")
        theirs=$(rate "$NGINX_PORT" "$script" "$connections")
        awk -v name="$script x $connections conn" -v a="$ours" -v b="$theirs" \
            'BEGIN { printf "%-22s %14.0f %14.0f %8.2f\n", name, a / 1e6, b / 1e6, a / b }'
    done
done

cat > "$WORK/count.lua" <<'LUA'
done = function(summary, latency, requests)
    io.write(string.format("REQUESTS_PER_SECOND %f\n", summary.requests / (summary.duration / 1e6)))
end
LUA

# Prints the median requests a second of three runs against a path.
requests() {
    local port=$1 path=$2 connections=$3
    local threads=$(( connections < 4 ? connections : 4 ))
    for _ in 1 2 3; do
        wrk -t"$threads" -c"$connections" -d"${DURATION}s" --timeout 10s -s "$WORK/count.lua" \
            "http://127.0.0.1:$port$path" > "$WORK/wrk.out"
        if grep -q "Non-2xx" "$WORK/wrk.out"; then
            echo "Error answers from port $port for $path:" >&2
            cat "$WORK/wrk.out" >&2
            exit 1
        fi
        awk '/^REQUESTS_PER_SECOND/ { print $2 }' "$WORK/wrk.out"
    done | sort -g | sed -n 2p
}

printf '\n%-22s %14s %14s %8s\n' "case" "companion r/s" "nginx r/s" "ratio"
for connections in 1 64; do
    ours=$(requests "$COMPANION_PORT" /s/small/small.bin "$connections")
    theirs=$(requests "$NGINX_PORT" /s/small/small.bin "$connections")
    awk -v name="4 KiB x $connections conn" -v a="$ours" -v b="$theirs" \
        'BEGIN { printf "%-22s %14.0f %14.0f %8.2f\n", name, a, b, a / b }'
done
ours=$(requests "$COMPANION_PORT" /api/info 64)
awk -v a="$ours" 'BEGIN { printf "%-22s %14.0f %14s %8s\n", "/api/info x 64 conn", a, "-", "-" }'
