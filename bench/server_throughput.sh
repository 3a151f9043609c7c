#!/usr/bin/env bash
# The server under load, beside nginx on loopback in the same run, medians of
# 3 runs per row (5 for the large file), the two sides of a row run by turns.
# Beside every rate stands each server's own CPU time for the same work (per
# GB sent, or per 1000 requests), read from /proc, and its ratio:
#   - the whole of a 1 GiB file and random 1 MiB ranges of it, over 1 and 64
#     connections, in MB/s (target >= 1.0x nginx; random ranges over one
#     connection: server CPU per GB <= 1.2x); below each, the CPU time per GB
#     sent of server and wrk together, and how busy wrk's threads were: on
#     loopback the kernel's work for a transfer falls to whichever side runs
#     it first, and when wrk is the limit the rate measures wrk more than the
#     server;
#   - a 4 KiB file over 1 and 64 connections, in requests/s (target >= 1.0x,
#     server CPU per request <= 1.1x);
#   - 100-byte ranges of the 1 GiB file over 10,000 connections (target
#     >= 0.9x, server CPU per request <= 1.2x); the open-file limit is raised
#     to its hard limit for it, which must allow 10,000 connections;
#   - /api/info over 64 connections (nginx answers a fixed JSON text there);
#   - the JSON listing of a folder of LISTING_FILES files and of one of a
#     tenth as many, over one connection, in listings/s with each server's
#     CPU time per listing; then how much more CPU the larger listing takes
#     than the smaller on each server (target <= 11x; nginx lists them with
#     autoindex, statting every file as the companion does);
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

# 10,000 connections need as many descriptors in wrk and in each server;
# nginx and the companion inherit this limit (the companion raises its own too).
ulimit -n "$(ulimit -Hn)"
OPEN_FILES=$(ulimit -n)
[ "$OPEN_FILES" = unlimited ] && OPEN_FILES=1048576
MANY_CONNECTIONS=10000
if [ "$OPEN_FILES" -lt $((MANY_CONNECTIONS + 1000)) ]; then
    echo "The open-file limit ($OPEN_FILES) is too low for $MANY_CONNECTIONS connections; that row is left out." >&2
fi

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
# l0 to l3 hold LISTING_FILES files each, t a tenth as many.
for folder, files in [(f"l{n}", count) for n in range(4)] + [("t", count // 10)]:
    path = os.path.join(root, folder)
    os.mkdir(path)
    for i in range(files):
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
worker_rlimit_nofile $OPEN_FILES;
pid $WORK/nginx/nginx.pid;
error_log $WORK/nginx/logs/error.log;
events { worker_connections $OPEN_FILES; }
http {
    # The companion keeps a connection for as long as the client does, and so
    # does nginx here. Its default of a new connection every 1000 requests
    # lets the scheduler place each new one afresh, often on the client's CPU,
    # which on a VM costs a few times less per request than two CPUs waking
    # each other; at 64 connections the same default cost nginx 15-20% of its
    # rate. Either way the rows measured the default, not the servers' work.
    keepalive_requests 1000000000;
    access_log off;
    sendfile on;
    tcp_nopush on;
    client_body_temp_path $WORK/nginx;
    proxy_temp_path $WORK/nginx;
    fastcgi_temp_path $WORK/nginx;
    uwsgi_temp_path $WORK/nginx;
    scgi_temp_path $WORK/nginx;
    server {
        # The backlog the companion's listener has (SOMAXCONN), for 10,000 connections at once.
        listen 127.0.0.1:$NGINX_PORT backlog=4096;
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

# Every script ends by reporting its RESULT, the requests made and the bytes read.
totals='
    io.write(string.format("REQUESTS %d\n", summary.requests))
    io.write(string.format("BYTES %d\n", summary.bytes))
    io.write(string.format("ERRORS %d\n", summary.errors.connect + summary.errors.read + summary.errors.write
        + summary.errors.status + summary.errors.timeout))
end'
cat > "$WORK/whole.lua" <<LUA
done = function(summary, latency, requests)
    io.write(string.format("RESULT %f\n", summary.bytes / (summary.duration / 1e6)))
$totals
LUA
cat > "$WORK/ranges.lua" <<LUA
math.randomseed(os.time())
request = function()
    local first = math.random(0, 1023) * 1048576
    return wrk.format("GET", wrk.path, { ["Range"] = "bytes=" .. first .. "-" .. (first + 1048575) })
end
done = function(summary, latency, requests)
    io.write(string.format("RESULT %f\n", summary.bytes / (summary.duration / 1e6)))
$totals
LUA
cat > "$WORK/count.lua" <<LUA
done = function(summary, latency, requests)
    io.write(string.format("RESULT %f\n", summary.requests / (summary.duration / 1e6)))
$totals
LUA
# 100 bytes from anywhere in the file, as many players ask of many pieces.
cat > "$WORK/pieces.lua" <<LUA
math.randomseed(os.time())
request = function()
    local first = math.random(0, 1073741724)
    return wrk.format("GET", wrk.path, { ["Range"] = "bytes=" .. first .. "-" .. (first + 99) })
end
done = function(summary, latency, requests)
    io.write(string.format("RESULT %f\n", summary.requests / (summary.duration / 1e6)))
$totals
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
$totals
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
# notes in $WORK/cpu the side it was run for, the port, that result, the
# server's CPU ticks, wrk's user and system seconds, its threads, and the
# requests made and bytes read.
run() {
    local side=$1 port=$2 script=$3 connections=$4 path=$5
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
    awk '/^ERRORS/ { print $2 }' "$WORK/wrk.out" >> "$WORK/errors"
    echo "$side $port $result $((after - before)) $(tail -n 1 "$WORK/wrk.time") $threads" \
        "$(awk '/^REQUESTS/ { print $2 }' "$WORK/wrk.out")" "$(awk '/^BYTES/ { print $2 }' "$WORK/wrk.out")" \
        >> "$WORK/cpu"
}

# Two sides run by turns, $PAIRS times each (3 unless set), so that a change
# in the load of the machine weighs on both alike:
# "median-of-first median-of-second". The runs are noted in $WORK/cpu, as
# sides a and b, emptied first.
# Arguments: connections, then port, script and path of each side.
paired() {
    local connections=$1 firstPort=$2 firstScript=$3 firstPath=$4 secondPort=$5 secondScript=$6 secondPath=$7
    local pairs=${PAIRS:-3} first=() second=()
    : > "$WORK/cpu"
    for _ in $(seq "$pairs"); do
        first+=("$(run a "$firstPort" "$firstScript" "$connections" "$firstPath")")
        second+=("$(run b "$secondPort" "$secondScript" "$connections" "$secondPath")")
    done
    local middle=$(((pairs + 1) / 2))
    echo "$(printf '%s\n' "${first[@]}" | sort -g | sed -n "${middle}p")" \
        "$(printf '%s\n' "${second[@]}" | sort -g | sed -n "${middle}p")"
}

# The awk median of the runs of one side in a table filled from $WORK/cpu.
medianAwk='
    function median(values, count,   i, j, swap) {
        for (i = 2; i <= count; i++)
            for (j = i; j > 1 && values[j - 1] > values[j]; j--) {
                swap = values[j]; values[j] = values[j - 1]; values[j - 1] = swap
            }
        return values[int((count + 1) / 2)]
    }
    function middle(table, side,   i, values) {
        for (i = 1; i <= count[side]; i++) values[i] = table[side, i]
        return median(values, count[side])
    }'

# From the runs of the last pairs, each side's median server CPU for the same
# work: seconds per GB read ("GB"), milliseconds per 1000 requests ("kreq") or
# per request ("req").
# Prints "first second".
server_cpu() {
    awk -v unit="$1" -v tick="$(getconf CLK_TCK)" "$medianAwk"'
        {
            n = ++count[$1]
            seconds = $4 / tick
            cost[$1, n] = unit == "GB" ? seconds / ($9 / 1e9) : 1000 * seconds / ($8 / (unit == "req" ? 1 : 1000))
        }
        END { printf "%f %f\n", middle(cost, "a"), middle(cost, "b") }' "$WORK/cpu"
}

# From the same runs, for each side: the median CPU seconds per GB sent of
# server and wrk together, and the median share of wrk's threads kept busy.
cpu_line() {
    awk -v tick="$(getconf CLK_TCK)" -v duration="$DURATION" "$medianAwk"'
        {
            n = ++count[$1]
            gigabytes = $9 / 1e9
            total[$1, n] = ($4 / tick + $5 + $6) / gigabytes
            busy[$1, n] = ($5 + $6) / (duration * $7)
        }
        END {
            printf "  CPU s per GB, server + wrk: companion %.3f, nginx %.3f; wrk busy %.0f%% / %.0f%%\n",
                middle(total, "a"), middle(total, "b"), 100 * middle(busy, "a"), 100 * middle(busy, "b")
        }' "$WORK/cpu"
}

# A row: name, divisor, decimals, ours, theirs, then the CPU unit ("GB" or
# "kreq") whose figures from the last pairs stand beside the rates.
row() {
    local cpu
    cpu=$(server_cpu "$6")
    # shellcheck disable=SC2086
    set -- "$1" "$2" "$3" "$4" "$5" $cpu
    awk -v name="$1" -v divisor="$2" -v decimals="$3" -v a="$4" -v b="$5" -v ca="$6" -v cb="$7" 'BEGIN {
        format = "%-28s %13." decimals "f %13." decimals "f %7.2f %12.3f %12.3f %7.2f\n"
        printf format, name, a / divisor, b / divisor, a / b, ca, cb, ca / cb
    }'
}
header() {
    printf '\n%-28s %13s %13s %7s %12s %12s %7s\n' "case" "$1" "$2" "ratio" "$3" "$4" "ratio"
}

# Fills the page cache so both servers read from memory.
cat "$WORK/www/big.bin" > /dev/null

header "companion MB/s" "nginx MB/s" "s/GB, ours" "s/GB, nginx"
for script in whole ranges; do
    for connections in 1 64; do
        read -r ours theirs < <(PAIRS=5 paired "$connections" "$COMPANION_PORT" "$script" /s/bench/big.bin \
            "$NGINX_PORT" "$script" /s/bench/big.bin)
        row "$script x $connections conn" 1e6 0 "$ours" "$theirs" GB
        cpu_line
    done
done

header "companion r/s" "nginx r/s" "ms/kreq, ours" "ms/kreq, nginx"
for connections in 1 64; do
    read -r ours theirs < <(paired "$connections" "$COMPANION_PORT" count /Bench/small.bin \
        "$NGINX_PORT" count /Bench/small.bin)
    row "4 KiB shared x $connections conn" 1 0 "$ours" "$theirs" kreq
done
read -r ours theirs < <(paired 64 "$COMPANION_PORT" count /s/small/small.bin "$NGINX_PORT" count /s/small/small.bin)
row "4 KiB sent x 64 conn" 1 0 "$ours" "$theirs" kreq
if [ "$OPEN_FILES" -ge $((MANY_CONNECTIONS + 1000)) ]; then
    : > "$WORK/errors"
    read -r ours theirs < <(paired "$MANY_CONNECTIONS" "$COMPANION_PORT" pieces /s/bench/big.bin \
        "$NGINX_PORT" pieces /s/bench/big.bin)
    row "100 B ranges x $MANY_CONNECTIONS conn" 1 0 "$ours" "$theirs" kreq
    echo "  (socket errors per run: $(tr '\n' ' ' < "$WORK/errors"))"
fi
read -r info theirs < <(paired 64 "$COMPANION_PORT" count /api/info "$NGINX_PORT" count /api/info)
row "/api/info x 64 conn" 1 0 "$info" "$theirs" kreq

header "companion l/s" "nginx l/s" "ms, ours" "ms, nginx"
smaller=$((LISTING_FILES / 10))
read -r ours theirs < <(paired 1 "$COMPANION_PORT" count "/Bench/t/?format=json" "$NGINX_PORT" count /Bench/t/)
row "listing $smaller files" 1 1 "$ours" "$theirs" req
read -r smallerOurs smallerTheirs < <(server_cpu req)
read -r ours theirs < <(paired 1 "$COMPANION_PORT" count "/Bench/l0/?format=json" "$NGINX_PORT" count /Bench/l0/)
row "listing $LISTING_FILES files" 1 1 "$ours" "$theirs" req
read -r largerOurs largerTheirs < <(server_cpu req)
awk -v a="$largerOurs" -v b="$smallerOurs" -v c="$largerTheirs" -v d="$smallerTheirs" 'BEGIN {
    printf "  CPU of the larger listing against the smaller: companion %.1fx, nginx %.1fx (target <= 11x)\n",
        a / b, c / d
}'

# A file's p99 while the listings run on 4 other connections.
listing_p99() {
    local port=$1
    wrk -t4 -c4 -d"$((DURATION + 4))s" --timeout 60s -s "$WORK/listings.lua" "http://127.0.0.1:$port/" \
        > "$WORK/listings.out" &
    local listings=$!
    sleep 2
    run a "$port" p99 1 /Bench/small.bin
    wait "$listings"
    awk '/requests in/ { print $1 }' "$WORK/listings.out" >> "$WORK/listings.count"
}
printf '\n%-28s %13s %13s %7s\n' "case" "companion ms" "nginx ms" "ratio"
ours=$(for _ in 1 2 3; do listing_p99 "$COMPANION_PORT"; done | sort -g | sed -n 2p)
theirs=$(for _ in 1 2 3; do listing_p99 "$NGINX_PORT"; done | sort -g | sed -n 2p)
awk -v a="$ours" -v b="$theirs" 'BEGIN { printf "%-28s %13.1f %13.1f %7.2f\n", "file p99, 4 listings", a, b, a / b }'
echo "(listings of $LISTING_FILES files done per run: $(tr '\n' ' ' < "$WORK/listings.count"); target < 50 ms)"

header "check-ins r/s" "info r/s" "ms/kreq, in" "ms/kreq, info"
read -r checkins info < <(paired 64 "$COMPANION_PORT" checkin /api/info "$COMPANION_PORT" count /api/info)
made=$(tail -n 1 "$WORK/made")
row "/api/info + check-in x 64" 1 0 "$checkins" "$info" kreq
read -r checkins same < <(paired 64 "$COMPANION_PORT" checkin /api/info "$COMPANION_PORT" nocheckin /api/info)
row "  against Lua-made info" 1 0 "$checkins" "$same" kreq
# The store is written at most every 2 seconds.
sleep 3
kept=$(python3 -c 'import json, sys; print(len(json.load(open(sys.argv[1]))))' \
    "$WORK/data/Velmora Companion/apple-tvs.json")
echo "(check-ins with new names in the last run: $made; TVs kept in apple-tvs.json: $kept, target 100)"
echo "Load after the run: $(uptime)"
