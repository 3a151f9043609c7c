#!/usr/bin/env bash
# Apple TV discovery seen from a computer whose namespace is joined by a veth
# pair to each of two TV namespaces (one link each: names that differ only in
# letter case would collide on one link). Every namespace has its own D-Bus bus
# and avahi-daemon; nothing leaves the machine. Exits 77 (skipped) where
# namespaces cannot be made.
#   discovery_namespaces.sh VELMORA_INSPECT
set -uo pipefail
inspect="$1"
here="$(cd "$(dirname "$0")" && pwd)"

skip() { echo "SKIPPED: $*"; exit 77; }
fail() { echo "FAILED: $*"; exit 1; }

D="$(mktemp -d /tmp/velmora-discovery.XXXXXX)"
pids=()
tag="$$"
nsC="vdC$tag"; nsT="vdT$tag"; nsU="vdU$tag"
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
    sleep 0.3
    for pid in "${pids[@]}"; do kill -9 "$pid" 2>/dev/null; done
    ip netns del "$nsC" 2>/dev/null
    ip netns del "$nsT" 2>/dev/null
    ip netns del "$nsU" 2>/dev/null
    rm -rf "$D"
}
trap cleanup EXIT

home="$D/home"
mkdir -p "$home/config" "$home/data" "$home/cache"
as_user() { env HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache" "$@"; }

# Without a reachable daemon both browses fail, and the command still ends cleanly.
# No daemon is started for this: the bus address names a socket that does not exist.
out="$(as_user env DBUS_SYSTEM_BUS_ADDRESS="unix:path=$D/no_bus_socket" "$inspect" tv-browse 0.5)" ||
    fail "tv-browse without a daemon exited $?"
last="$(tail -1 <<<"$out")"
echo "without a daemon: $last"
[[ "$last" == *'"problems":{"_airplay._tcp":{"failed":-65555},"_http._tcp":{"failed":-65555}}'* ]] ||
    fail "both browses should fail with -65555, the service not running"
[[ "$last" == *'"discoveryProblem":{"failed":-65555}'* && "$last" == *'"isBrowsing":false'* ]] ||
    fail "discoveryProblem should be the AirPlay code"

[[ "$(id -u)" == 0 ]] || skip "network namespaces need root"
for tool in ip avahi-daemon avahi-publish dbus-daemon dbus-send unshare; do
    command -v "$tool" >/dev/null || skip "$tool is not installed"
done
source "$here/namespace_hosts.sh"

ip netns add "$nsC" 2>/dev/null || skip "ip netns add is not permitted here"
ip netns add "$nsT" || fail "TV namespace"
ip netns add "$nsU" || fail "second TV namespace"
ifC1="c1$tag"; ifT="t$tag"; ifC2="c2$tag"; ifU="u$tag"
ip link add "$ifC1" netns "$nsC" type veth peer name "$ifT" netns "$nsT" || skip "veth pairs are not permitted here"
ip link add "$ifC2" netns "$nsC" type veth peer name "$ifU" netns "$nsU" || fail "second veth pair"
ip -n "$nsC" addr add 10.77.1.1/24 dev "$ifC1"
ip -n "$nsC" addr add 10.77.2.1/24 dev "$ifC2"
ip -n "$nsT" addr add 10.77.1.2/24 dev "$ifT"
ip -n "$nsU" addr add 10.77.2.2/24 dev "$ifU"
for ns in "$nsC" "$nsT" "$nsU"; do ip -n "$ns" link set lo up; done
ip -n "$nsC" link set "$ifC1" up; ip -n "$nsC" link set "$ifC2" up
ip -n "$nsT" link set "$ifT" up; ip -n "$nsU" link set "$ifU" up

start_host C "$nsC" "$ifC1,$ifC2" "companion$tag"
computerDaemon="${pids[-1]}"
start_host T "$nsT" "$ifT" "Living-Room$tag"
start_host U "$nsU" "$ifU" "Den-Box$tag"

publish() {  # host namespace log NAME TYPE PORT [TXT...]
    local host="$1" ns="$2" log="$3"; shift 3
    ip netns exec "$ns" env DBUS_SYSTEM_BUS_ADDRESS="unix:path=$D/$host/system_bus_socket" \
        avahi-publish -s "$@" >"$D/$log.log" 2>&1 &
    pids+=($!)
}

# The first TV: an Apple TV with the app running on 8090.
publish T "$nsT" airplay "Living Room" _airplay._tcp 7000 "model=AppleTV14,1"
publish T "$nsT" app "Velmora" _http._tcp 8090
appPID=$!
publish T "$nsT" other "Velmora 2" _http._tcp 8091
# The second: a speaker's AirPlay, and the app under the other name.
publish U "$nsU" speaker "Kitchen" _airplay._tcp 7000 "model=AudioAccessory5,1"
publish U "$nsU" orvanel "Orvanel (12)" _http._tcp 8095
publish U "$nsU" lower "velmora" _http._tcp 8096
# This computer's own services.
publish C "$nsC" ownAirplay "This Computer" _airplay._tcp 7000 "model=AppleTV5,3"
publish C "$nsC" ownApp "Velmora (3)" _http._tcp 8097
publish C "$nsC" announcement "Velmora Companion on Test" _http._tcp 8790

ip netns exec "$nsC" env DBUS_SYSTEM_BUS_ADDRESS="unix:path=$D/C/system_bus_socket" \
    HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache" \
    "$inspect" tv-browse 15 >"$D/browse.out" 2>"$D/browse.err" &
browsePID=$!
pids+=($browsePID)

livingSeen='{"addedByHand":false,"host":"10.77.1.2","name":"Living Room","port":8090,"velmoraSeen":true}'
livingGone='{"addedByHand":false,"host":"10.77.1.2","name":"Living Room","port":8080,"velmoraSeen":false}'
denBox="{\"addedByHand\":false,\"host\":\"10.77.2.2\",\"name\":\"Den Box$tag\",\"port\":8095,\"velmoraSeen\":true}"
expected="[$denBox,$livingSeen]"

wait_line() {  # text [first line]: waits for an output line from the first line on holding it
    for _ in $(seq 150); do
        tail -n +"${2:-1}" "$D/browse.out" | grep -qF -- "$1" && return 0
        sleep 0.1
    done
    return 1
}
wait_line "\"discovered\":$expected" || {
    cat "$D/browse.out" "$D/browse.err"
    fail "the two TVs were not discovered as $expected"
}
echo "discovered: $expected"

seen="$(wc -l <"$D/browse.out")"
kill "$appPID"
wait_line "\"discovered\":[$denBox,$livingGone]" $((seen + 1)) || {
    cat "$D/browse.out" "$D/browse.err"
    fail "withdrawing the app did not bring Living Room back to 8080"
}
echo "after the app withdrew: Living Room at 8080 without velmoraSeen"

for unwanted in Kitchen "Velmora 2" '"velmora"' "This Computer" "Velmora (3)" "Velmora Companion" 10.77.1.1 10.77.2.1 \
    "companion$tag"; do
    if grep -qF -- "$unwanted" "$D/browse.out"; then
        cat "$D/browse.out"
        fail "$unwanted appeared"
    fi
done

# Losing the daemon fails both browses mid-way; what was found stays until browsing stops.
kill "$computerDaemon"
wait "$browsePID" || fail "tv-browse exited $? after the daemon went away"
last="$(tail -1 "$D/browse.out")"
echo "after the daemon went away: $last"
[[ "$last" == *'"problems":{"_airplay._tcp":{"failed":-65555},"_http._tcp":{"failed":-65555}}'* ]] ||
    fail "both browses should have failed with -65555 when the daemon went away"
[[ "$last" == *"\"discovered\":[$denBox,$livingGone]"* && "$last" == *'"isBrowsing":false'* ]] ||
    { cat "$D/browse.out"; fail "the TVs found before should stay listed until browsing stops"; }
echo "discovery namespaces: passed"
