#!/usr/bin/env bash
# The server under load, beside nginx on loopback in the same run, medians of
# 3 runs per row (5 for the large file), the two sides of a row run by turns:
#   - the whole of a 1 GiB file and random 1 MiB ranges of it, over 1 and 64
#     connections, in MB/s (target >= 1.0x nginx); below each, the CPU time
#     per GB sent of server and wrk together, and how busy wrk's threads
#     were: on loopback the kernel's work for a transfer falls to whichever
#     side runs it first, and when wrk is the limit the rate measures wrk
#     more than the server;
#   - a 4 KiB file over 1 and 64 connections, in requests/s (target >= 0.8x);
#   - /api/info over 64 connections (nginx answers a fixed JSON text there);
#   - the 99th percentile of a file request's time while 4 listings of
#     100,000-file folders run over and over (target < 50 ms; nginx lists the
#     same folders with autoindex);
#   - /api/info with a check-in under a new name each time against /api/info
#     alone (target >= 0.8x), and against the same requests made in Lua
#     without the check-in (wrk makes every request in Lua for the check-ins),
#     then how many TVs "apple-tvs.json" keeps (100).
# Run by hand (not in CI); installs wrk and nginx when missing. DURATION sets
# the seconds of each run, LISTING_FILES the files of each listed folder.
set -euo pipefail

ROOT="$(cd "$(dirname "$0")/.." && pwd)"
DURATION="${DURATION:-10}"
LISTING_FILES="${LISTING_FILES:-100000}"
COMPANION_PORT="${COMPANION_PORT:-18790}"
NGINX_PORT="${NGINX_PORT:-18880}"
BUILD="${BUILD:-$ROOT/build/release}"

need() { command -v "$1" >/dev/null 2>&1; }
if ! need wrk || ! need nginx; then
    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq wrk nginx >/dev/null
fi

[ "$BUILD" = "$ROOT/build/release" ] && "$ROOT/scripts/setup" release
cmake --build "$BUILD" --target velmora-companion >/dev/null

WORK="$(mktemp -d)"
# nginx workers drop to an unprivileged user: they must be able to read the files.
chmod 755 "$WORK"
PIDS=()
cleanup() {
    for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$WORK"
}
trap cleanup EXIT

# A server left from another run would answer in place of one that cannot listen.
for port in "$COMPANION_PORT" "$NGINX_PORT"; do
    if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
        echo "Port $port is already in use; stop what listens there or choose another port." >&2
        exit 1
    fi
done

echo "Load before the run: $(uptime)"
mkdir -p "$WORK/www" "$WORK/data/Velmora Companion" "$WORK/config/Velmora Companion" "$WORK/cache"
head -c $((1024 * 1024 * 1024)) /dev/urandom > "$WORK/www/big.bin"
head -c 4096 /dev/urandom > "$WORK/www/small.bin"
# The shared folder: the small file and four folders to list.
mkdir -p "$WORK/www/Bench"
cp "$WORK/www/small.bin" "$WORK/www/Bench/small.bin"
python3 - "$WORK/www/Bench" "$LISTING_FILES" <<'PY'
import os, sys
root, count = sys.argv[1], int(sys.argv[2])
for folder in range(4):
    path = os.path.join(root, f"l{folder}")
    os.mkdir(path)
    for i in range(count):
        os.close(os.open(os.path.join(path, f"file {i:06d}.txt"), os.O_CREAT | os.O_WRONLY, 0o644))
PY
chmod -R a+rX "$WORK/www"

# The companion serves the files as sent files under fixed tokens, and the folder as the share "Bench".
printf '{"bench":"%s","small":"%s"}' "$WORK/www/big.bin" "$WORK/www/small.bin" \
    > "$WORK/data/Velmora Companion/sent-files.json"
printf '{"port":%d,"shares":{"json":[{"id":"3F2C6A1E-0B7D-4E43-9A55-2D7C1B8E6F10","name":"Bench","path":"%s"}]}}' \
    "$COMPANION_PORT" "$WORK/www/Bench" > "$WORK/config/Velmora Companion/defaults.json"
XDG_DATA_HOME="$WORK/data" XDG_CONFIG_HOME="$WORK/config" XDG_CACHE_HOME="$WORK/cache" \
    "$BUILD/app/velmora-companion" >"$WORK/companion.log" 2>&1 &
COMPANION_PID=$!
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
        location /Bench/ { alias $WORK/www/Bench/; autoindex on; autoindex_format json; }
        location = /api/info { default_type application/json; return 200 '{"app":"nginx"}'; }
    }
}
CONF
nginx -p "$WORK/nginx" -c "$WORK/nginx/nginx.conf" -g 'daemon off;' &
NGINX_PID=$!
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
    io.write(string.format("RESULT %f\n", summary.bytes / (summary.duration / 1e6)))
end
LUA
cat > "$WORK/ranges.lua" <<'LUA'
math.randomseed(os.time())
request = function()
    local first = math.random(0, 1023) * 1048576
    return wrk.format("GET", wrk.path, { ["Range"] = "bytes=" .. first .. "-" .. (first + 1048575) })
end
done = function(summary, latency, requests)
    io.write(string.format("RESULT %f\n", summary.bytes / (summary.duration / 1e6)))
end
LUA
cat > "$WORK/count.lua" <<'LUA'
done = function(summary, latency, requests)
    io.write(string.format("RESULT %f\n", summary.requests / (summary.duration / 1e6)))
end
LUA
# /api/info under a name no request used before. With "X-Velmora-Share" it
# is a check-in; with that header renamed it is the baseline of the check-in
# row built the same way, so that wrk's cost of making each request in Lua
# weighs on both sides.
infoScript() {
    cat > "$2" <<LUA
local threads = 0
setup = function(thread)
    threads = threads + 1
    thread:set("id", threads)
end
local n = 0
request = function()
    n = n + 1
    return wrk.format("GET", "/api/info", { ["$1"] = "1", ["X-Velmora-TV"] = "TV%20" .. id .. "-" .. n })
end
done = function(summary, latency, requests)
    io.write(string.format("RESULT %f\\n", summary.requests / (summary.duration / 1e6)))
    io.write(string.format("REQUESTS %d\\n", summary.requests))
end
LUA
}
infoScript X-Velmora-Share "$WORK/checkin.lua"
infoScript X-Velmora-Other "$WORK/nocheckin.lua"
# Each connection lists its own folder over and over.
cat > "$WORK/listings.lua" <<'LUA'
local threads = 0
setup = function(thread)
    thread:set("folder", threads)
    threads = threads + 1
end
request = function()
    return wrk.format("GET", "/Bench/l" .. folder .. "/?format=json")
end
LUA
cat > "$WORK/p99.lua" <<'LUA'
done = function(summary, latency, requests)
    io.write(string.format("RESULT %f\n", latency:percentile(99) / 1000))
end
LUA

# The processes that serve a port, and the CPU ticks they have used.
serverPids() {
    if [ "$1" = "$COMPANION_PORT" ]; then echo "$COMPANION_PID"; else pgrep -P "$NGINX_PID"; fi
}
ticks() {
    local total=0 pid
    for pid in "$@"; do total=$((total + $(awk '{ print $14 + $15 }' "/proc/$pid/stat"))); done
    echo "$total"
}

# One run against a port: prints what its script reports as RESULT, and
# notes in $WORK/cpu the port, that result, the server's CPU ticks, wrk's
# user and system seconds and its threads.
run() {
    local port=$1 script=$2 connections=$3 path=$4
    local threads=$((connections < 4 ? connections : 4))
    local pids before after
    pids=$(serverPids "$port")
    # shellcheck disable=SC2086
    before=$(ticks $pids)
    local TIMEFORMAT='%U %S'
    { time wrk -t"$threads" -c"$connections" -d"${DURATION}s" --timeout 60s -s "$WORK/$script.lua" \
        "http://127.0.0.1:$port$path" > "$WORK/wrk.out"; } 2> "$WORK/wrk.time"
    # shellcheck disable=SC2086
    after=$(ticks $pids)
    local result
    result=$(awk '/^RESULT/ { print $2 }' "$WORK/wrk.out")
    if grep -q "Non-2xx" "$WORK/wrk.out"; then
        echo "Error answers from port $port for $path:" >&2
        cat "$WORK/wrk.out" >&2
        exit 1
    fi
    echo "$result"
    awk '/^REQUESTS/ { print $2 }' "$WORK/wrk.out" >> "$WORK/made"
    echo "$port $result $((after - before)) $(tail -n 1 "$WORK/wrk.time") $threads" >> "$WORK/cpu"
}

# The median of three runs.
median() {
    for _ in 1 2 3; do run "$@"; done | sort -g | sed -n 2p
}

# Two sides run by turns, $PAIRS times each (3 unless set), so that a change
# in the load of the machine weighs on both alike:
# "median-of-first median-of-second".
# Arguments: connections, then port, script and path of each side.
paired() {
    local connections=$1 firstPort=$2 firstScript=$3 firstPath=$4 secondPort=$5 secondScript=$6 secondPath=$7
    local pairs=${PAIRS:-3} first=() second=()
    for _ in $(seq "$pairs"); do
        first+=("$(run "$firstPort" "$firstScript" "$connections" "$firstPath")")
        second+=("$(run "$secondPort" "$secondScript" "$connections" "$secondPath")")
    done
    local middle=$(((pairs + 1) / 2))
    echo "$(printf '%s\n' "${first[@]}" | sort -g | sed -n "${middle}p")" \
        "$(printf '%s\n' "${second[@]}" | sort -g | sed -n "${middle}p")"
}

# From the runs noted in $WORK/cpu since it was emptied, for each side: the
# median CPU seconds per GB sent of server and wrk together, of the server
# alone, and the median share of wrk's threads kept busy.
cpu_line() {
    awk -v ours="$COMPANION_PORT" -v tick="$(getconf CLK_TCK)" -v duration="$DURATION" '
        function median(values, count,   i, j, swap) {
            for (i = 2; i <= count; i++)
                for (j = i; j > 1 && values[j - 1] > values[j]; j--) {
                    swap = values[j]; values[j] = values[j - 1]; values[j - 1] = swap
                }
            return values[int((count + 1) / 2)]
        }
        {
            side = $1 == ours ? "c" : "n"
            gigabytes = $2 * duration / 1e9
            n = ++count[side]
            server[side, n] = ($3 / tick) / gigabytes
            total[side, n] = ($3 / tick + $4 + $5) / gigabytes
            busy[side, n] = ($4 + $5) / (duration * $6)
        }
        function middle(table, side,   i, values) {
            for (i = 1; i <= count[side]; i++) values[i] = table[side, i]
            return median(values, count[side])
        }
        END {
            printf "  CPU s per GB, server + wrk: companion %.3f (server %.3f), nginx %.3f (server %.3f); wrk busy %.0f%% / %.0f%%\n",
                middle(total, "c"), middle(server, "c"), middle(total, "n"), middle(server, "n"),
                100 * middle(busy, "c"), 100 * middle(busy, "n")
        }' "$WORK/cpu"
}

# name, divisor, decimals, ours, theirs
row() {
    awk -v name="$1" -v divisor="$2" -v decimals="$3" -v a="$4" -v b="$5" 'BEGIN {
        format = "%-26s %14." decimals "f %14." decimals "f %8.2f\n"
        printf format, name, a / divisor, b / divisor, a / b
    }'
}

# Fills the page cache so both servers read from memory.
cat "$WORK/www/big.bin" > /dev/null

printf '%-26s %14s %14s %8s\n' "case" "companion MB/s" "nginx MB/s" "ratio"
for script in whole ranges; do
    for connections in 1 64; do
        : > "$WORK/cpu"
        read -r ours theirs < <(PAIRS=5 paired "$connections" "$COMPANION_PORT" "$script" /s/bench/big.bin \
            "$NGINX_PORT" "$script" /s/bench/big.bin)
        row "$script x $connections conn" 1e6 0 "$ours" "$theirs"
        cpu_line
    done
done

printf '\n%-26s %14s %14s %8s\n' "case" "companion r/s" "nginx r/s" "ratio"
for connections in 1 64; do
    read -r ours theirs < <(paired "$connections" "$COMPANION_PORT" count /s/small/small.bin \
        "$NGINX_PORT" count /s/small/small.bin)
    row "4 KiB x $connections conn" 1 0 "$ours" "$theirs"
done
read -r info theirs < <(paired 64 "$COMPANION_PORT" count /api/info "$NGINX_PORT" count /api/info)
row "/api/info x 64 conn" 1 0 "$info" "$theirs"

# A file's p99 while the listings run on 4 other connections.
listing_p99() {
    local port=$1
    wrk -t4 -c4 -d"$((DURATION + 4))s" --timeout 60s -s "$WORK/listings.lua" "http://127.0.0.1:$port/" \
        > "$WORK/listings.out" &
    local listings=$!
    sleep 2
    run "$port" p99 1 /Bench/small.bin
    wait "$listings"
    awk '/requests in/ { print $1 }' "$WORK/listings.out" >> "$WORK/listings.count"
}
printf '\n%-26s %14s %14s %8s\n' "case" "companion ms" "nginx ms" "ratio"
ours=$(for _ in 1 2 3; do listing_p99 "$COMPANION_PORT"; done | sort -g | sed -n 2p)
theirs=$(for _ in 1 2 3; do listing_p99 "$NGINX_PORT"; done | sort -g | sed -n 2p)
row "file p99, 4 listings" 1 1 "$ours" "$theirs"
echo "(listings of $LISTING_FILES files done per run: $(tr '\n' ' ' < "$WORK/listings.count"); target < 50 ms)"

printf '\n%-26s %14s %14s %8s\n' "case" "check-ins r/s" "info r/s" "ratio"
read -r checkins info < <(paired 64 "$COMPANION_PORT" checkin /api/info "$COMPANION_PORT" count /api/info)
made=$(tail -n 1 "$WORK/made")
row "/api/info + check-in x 64" 1 0 "$checkins" "$info"
read -r checkins same < <(paired 64 "$COMPANION_PORT" checkin /api/info "$COMPANION_PORT" nocheckin /api/info)
row "  against Lua-made info" 1 0 "$checkins" "$same"
# The store is written at most every 2 seconds.
sleep 3
kept=$(python3 -c 'import json, sys; print(len(json.load(open(sys.argv[1]))))' \
    "$WORK/data/Velmora Companion/apple-tvs.json")
echo "(check-ins with new names in the last run: $made; TVs kept in apple-tvs.json: $kept, target 100)"
echo "Load after the run: $(uptime)"
