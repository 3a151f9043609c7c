#!/usr/bin/env bash
# Soak on loopback: the server runs with its open-file limit at 1024 (soft and
# hard), one local peer (127.0.0.2) keeps 1,100 connections half-open (a
# request header begun and never ended, opened again whenever the server
# closes one), and a second peer (127.0.0.3) asks for /api/info twice a second;
# each answer must come within 1 s, every time, for SOAK_SECONDS (180).
# Run by hand, not in CI. Prints the checks made, the late or failed ones and
# the slowest answer; exits 1 when any check failed.
set -euo pipefail

ROOT="$(cd "$(dirname "$0")/.." && pwd)"
SOAK_SECONDS="${SOAK_SECONDS:-180}"
HALF_OPEN="${HALF_OPEN:-1100}"
PORT="${COMPANION_PORT:-18791}"
BUILD="${BUILD:-$ROOT/build/release}"

[ "$BUILD" = "$ROOT/build/release" ] && "$ROOT/scripts/setup" release
cmake --build "$BUILD" --target velmora-companion >/dev/null

WORK="$(mktemp -d)"
SERVER=""
cleanup() {
    [ -n "$SERVER" ] && kill "$SERVER" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$WORK"
}
trap cleanup EXIT

echo "Load before the run: $(uptime)"
mkdir -p "$WORK/data/Velmora Companion" "$WORK/config/Velmora Companion" "$WORK/cache"
printf '{"port":%d}' "$PORT" > "$WORK/config/Velmora Companion/defaults.json"
(
    ulimit -n 1024
    XDG_DATA_HOME="$WORK/data" XDG_CONFIG_HOME="$WORK/config" XDG_CACHE_HOME="$WORK/cache" \
        exec "$BUILD/app/velmora-companion"
) >"$WORK/companion.log" 2>&1 &
SERVER=$!

for _ in $(seq 100); do
    curl -s -o /dev/null "http://127.0.0.1:$PORT/api/info" && break
    sleep 0.1
done

status=0
python3 - "$PORT" "$HALF_OPEN" "$SOAK_SECONDS" <<'PY' || status=$?
import errno, resource, selectors, socket, sys, threading, time

port, wanted, seconds = int(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3])
soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
resource.setrlimit(resource.RLIMIT_NOFILE, (max(soft, min(hard, 65536)), hard))
end = time.monotonic() + seconds
stats = {"opened": 0, "closed_by_server": 0}

def attacker():
    chosen = selectors.DefaultSelector()
    open_count = 0
    while time.monotonic() < end:
        started = 0
        while open_count < wanted and started < 200:
            s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            s.bind(("127.0.0.2", 0))
            s.setblocking(False)
            if s.connect_ex(("127.0.0.1", port)) not in (0, errno.EINPROGRESS):
                s.close()
                break
            chosen.register(s, selectors.EVENT_WRITE, "connecting")
            open_count += 1
            started += 1
            stats["opened"] += 1
        for key, events in chosen.select(timeout=0.05):
            s = key.fileobj
            if key.data == "connecting":
                if s.getsockopt(socket.SOL_SOCKET, socket.SO_ERROR) != 0:
                    chosen.unregister(s); s.close(); open_count -= 1
                    continue
                try:
                    s.send(b"GET /api/info HTTP/1.1\r\nHost: x\r\n")
                except OSError:
                    chosen.unregister(s); s.close(); open_count -= 1
                    continue
                chosen.modify(s, selectors.EVENT_READ, "half-open")
            else:
                # The server closed it (or answered): open another.
                chosen.unregister(s); s.close(); open_count -= 1
                stats["closed_by_server"] += 1
        stats["open"] = open_count
    for key in list(chosen.get_map().values()):
        key.fileobj.close()

thread = threading.Thread(target=attacker, daemon=True)
thread.start()
time.sleep(2)  # let the half-open connections pile up

checks = late = 0
slowest = 0.0
reasons = {}
request = b"GET /api/info HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n"
while time.monotonic() < end:
    start = time.monotonic()
    ok = False
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=1, source_address=("127.0.0.3", 0)) as s:
            s.sendall(request)
            answer = b""
            while time.monotonic() - start < 1:
                s.settimeout(max(0.01, 1 - (time.monotonic() - start)))
                chunk = s.recv(65536)
                if not chunk:
                    break
                answer += chunk
            ok = answer.startswith(b"HTTP/1.1 200")
            reason = "answer: " + (answer.split(b"\r\n")[0].decode(errors="replace") or "none")
    except OSError as error:
        ok = False
        reason = type(error).__name__
    took = time.monotonic() - start
    checks += 1
    slowest = max(slowest, took)
    if not ok or took > 1:
        late += 1
        reasons[reason] = reasons.get(reason, 0) + 1
    time.sleep(max(0, 0.5 - took))
thread.join()
print(f"half-open connections held by one peer: {stats.get('open', 0)} (opened {stats['opened']}, "
      f"closed by the server {stats['closed_by_server']})")
print(f"checks by a second peer over {seconds:.0f} s: {checks}, late or failed: {late}, slowest: {slowest * 1000:.1f} ms")
if reasons:
    print("why: " + ", ".join(f"{why} x{count}" for why, count in reasons.items()))
sys.exit(1 if late else 0)
PY
echo "Server log lines about the limit: $(grep -c "Near the limit" "$WORK/companion.log" || true)"
echo "Load after the run: $(uptime)"
exit $status
