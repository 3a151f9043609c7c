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

start_host() {  # name namespace interface
    local name="$1" ns="$2" interface="$3" dir="$D/$1"
    mkdir -p "$dir"
    cat >"$dir/dbus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=$dir/system_bus_socket</listen>
  <pidfile>$dir/dbus.pid</pidfile>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
CONF
    # No AAAA records over IPv4: the veth's link-local IPv6 address would
    # otherwise race the IPv4 one in what host B resolves.
    cat >"$dir/avahi-daemon.conf" <<CONF
[server]
host-name=vc$name$tag
domain-name=local
use-ipv4=yes
use-ipv6=no
allow-interfaces=$interface
disallow-other-stacks=yes
enable-dbus=yes
ratelimit-interval-usec=1000000
ratelimit-burst=1000
[wide-area]
enable-wide-area=no
[publish]
publish-hinfo=no
publish-workstation=no
publish-addresses=yes
publish-aaaa-on-ipv4=no
[reflector]
enable-reflector=no
CONF
    ip netns exec "$ns" dbus-daemon --config-file="$dir/dbus.conf" --nofork >"$dir/dbus.log" 2>&1 &
    pids+=($!)
    for _ in $(seq 50); do [[ -S "$dir/system_bus_socket" ]] && break; sleep 0.1; done
    ip netns exec "$ns" unshare -m sh -c "mount -t tmpfs tmpfs /run && mkdir -p /run/avahi-daemon && \
        exec env DBUS_SYSTEM_BUS_ADDRESS=unix:path=$dir/system_bus_socket \
        avahi-daemon -f $dir/avahi-daemon.conf --no-drop-root --no-chroot --no-rlimits" >"$dir/avahi.log" 2>&1 &
    pids+=($!)
    for _ in $(seq 100); do
        ip netns exec "$ns" env DBUS_SYSTEM_BUS_ADDRESS="unix:path=$dir/system_bus_socket" dbus-send --system \
            --print-reply --dest=org.freedesktop.Avahi / org.freedesktop.Avahi.Server.GetVersionString >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    cat "$dir/avahi.log"
    fail "avahi-daemon in $ns did not come up"
}

start_host A "$nsA" "$ifA"
start_host B "$nsB" "$ifB"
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
