# Shared by the namespace tests: a host in a network namespace with its own D-Bus
# system bus and avahi-daemon, so that nothing multicasts outside the namespace.
# Needs: D (scratch folder), pids (array of started processes), fail().

#   start_host NAME NAMESPACE INTERFACES HOSTNAME
# INTERFACES is a comma-separated list; $D/NAME/system_bus_socket is the bus.
start_host() {
    local name="$1" ns="$2" interfaces="$3" hostname="$4" dir="$D/$1"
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
    # otherwise race the IPv4 one in what other hosts resolve.
    cat >"$dir/avahi-daemon.conf" <<CONF
[server]
host-name=$hostname
domain-name=local
use-ipv4=yes
use-ipv6=no
allow-interfaces=$interfaces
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
