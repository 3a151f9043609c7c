#!/usr/bin/env bash
# The announcement seen from another host: two network namespaces joined by a
# veth pair, each with its own D-Bus bus and avahi-daemon, so that nothing
# leaves the machine. Exits 77 (skipped) where namespaces cannot be made.
#   bonjour_namespaces.sh VELMORA_COMPANION VELMORA_INSPECT
set -uo pipefail
program="$1"
inspect="$2"

skip() { echo "SKIPPED: $*"; exit 77; }
fail() { echo "FAILED: $*"; exit 1; }

[[ "$(id -u)" == 0 ]] || skip "network namespaces need root"
for tool in ip avahi-daemon avahi-browse dbus-daemon dbus-send curl; do
    command -v "$tool" >/dev/null || skip "$tool is not installed"
done

tag="$$"
nsA="vcA$tag"; nsB="vcB$tag"
ifA="enA$tag"; ifB="enB$tag"
addrA=169.254.77.1; addrB=169.254.77.2
D="$(mktemp -d /tmp/velmora-bonjour.XXXXXX)"
pids=()

cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
    sleep 0.3
    for pid in "${pids[@]}"; do kill -9 "$pid" 2>/dev/null; done
    ip netns del "$nsA" 2>/dev/null
    ip netns del "$nsB" 2>/dev/null
    rm -rf "$D"
}
trap cleanup EXIT

ip netns add "$nsA" 2>/dev/null || skip "ip netns add is not permitted here"
ip netns add "$nsB" || fail "second namespace"
ip link add "$ifA" netns "$nsA" type veth peer name "$ifB" netns "$nsB" || skip "veth pairs are not permitted here"
ip -n "$nsA" addr add "$addrA/24" dev "$ifA"
ip -n "$nsB" addr add "$addrB/24" dev "$ifB"
for ns in "$nsA" "$nsB"; do ip -n "$ns" link set lo up; done
ip -n "$nsA" link set "$ifA" up
ip -n "$nsB" link set "$ifB" up

source "$(dirname "$0")/namespace_hosts.sh"

start_host A "$nsA" "$ifA" "vcA$tag"
start_host B "$nsB" "$ifB" "vcB$tag"
busA="unix:path=$D/A/system_bus_socket"
busB="unix:path=$D/B/system_bus_socket"

browse() {  # resolved "_http._tcp" services as host B sees them
    ip netns exec "$nsB" env DBUS_SYSTEM_BUS_ADDRESS="$busB" avahi-browse -rpt _http._tcp 2>/dev/null | grep '^=' || true
}

wait_for() {  # pattern present|absent
    for _ in $(seq 100); do
        local found
        found="$(browse | grep -c -- "$1")"
        [[ "$2" == present && "$found" -gt 0 ]] && return 0
        [[ "$2" == absent && "$found" -eq 0 ]] && return 0
        sleep 0.2
    done
    return 1
}

# The program, announcing its server from host A.
home="$D/home"
mkdir -p "$home/data" "$home/cache" "$home/config/Velmora Companion"
echo '{"port": 8790, "companionID": "TEST-COMPANION-ID"}' >"$home/config/Velmora Companion/defaults.json"
ip netns exec "$nsA" env DBUS_SYSTEM_BUS_ADDRESS="$busA" HOME="$home" XDG_DATA_HOME="$home/data" \
    XDG_CACHE_HOME="$home/cache" XDG_CONFIG_HOME="$home/config" "$program" >"$D/program.log" 2>&1 &
programPID=$!
pids+=($programPID)

instance='Velmora\\032Companion\\032on\\032'
wait_for "$instance" present || { cat "$D/program.log"; fail "the announcement did not reach host B"; }
line="$(browse | grep -- "$instance" | head -1)"
echo "seen on host B: $line"
[[ "$line" == *";$addrA;8790;"* ]] || fail "wrong address or port: $line"
for entry in '"app=velmora-companion"' '"path=/"' '"v=1"' '"id=TEST-COMPANION-ID"' '"port=8790"' '"sharing=0"' \
             "\"ip=$addrA\"" '"name=' '"host='; do
    [[ "$line" == *"$entry"* ]] || fail "TXT entry $entry is missing"
done

status="$(ip netns exec "$nsB" curl -s -o /dev/null -w '%{http_code}' --max-time 5 "http://$addrA:8790/api/info")"
[[ "$status" == 200 ]] || fail "/api/info from host B answered $status"

kill -TERM "$programPID"
wait "$programPID" 2>/dev/null
wait_for "$instance" absent || fail "stopping the program did not withdraw the announcement"

# Publishing twice leaves one registration; stopping withdraws it.
ip netns exec "$nsA" env DBUS_SYSTEM_BUS_ADDRESS="$busA" "$inspect" announce --twice "Twice Test" 9000 a=b >"$D/twice.log" 2>&1 &
twicePID=$!
pids+=($twicePID)
wait_for 'Twice\\032Test' present || { cat "$D/twice.log"; fail "the twice-published service did not appear"; }
sleep 2
count="$(browse | grep -c 'IPv4;Twice\\032Test')"
[[ "$count" == 1 ]] || { browse; fail "publishing twice left $count registrations"; }
kill -TERM "$twicePID"
wait "$twicePID" 2>/dev/null
wait_for 'Twice\\032Test' absent || fail "stop did not withdraw the service"

echo "bonjour namespaces: passed"
