#include "base/network_info.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <deque>

namespace velmora::NetworkInfo {
namespace {

std::vector<std::string> names(const std::vector<Interface>& interfaces) {
    std::vector<std::string> result;
    for (const auto& interface : interfaces) result.push_back(interface.name + " " + interface.address);
    return result;
}

Interface at(std::string name, std::string address, std::string netmask = "255.255.255.0") {
    return {std::move(name), std::move(address), std::move(netmask)};
}

TEST(SortedInterfaces, Table) {
    struct Case {
        std::vector<Interface> given;
        std::optional<std::string> defaultRoute;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {{at("bridge100", "192.168.64.1"), at("en0", "192.168.1.10")},
         std::nullopt,
         {"en0 192.168.1.10", "bridge100 192.168.64.1"}},
        {{at("en1", "10.0.1.2"), at("en10", "10.0.10.2"), at("en2", "10.0.2.2"), at("en0", "10.0.0.2")},
         std::nullopt,
         {"en0 10.0.0.2", "en1 10.0.1.2", "en10 10.0.10.2", "en2 10.0.2.2"}},
        {{at("tun0", "10.8.0.2"), at("eth0", "192.168.1.4"), at("wlp2s0", "192.168.2.7"), at("enp3s0", "10.1.1.1")},
         "wlp2s0",
         {"wlp2s0 192.168.2.7", "enp3s0 10.1.1.1", "eth0 192.168.1.4", "tun0 10.8.0.2"}},
        {{at("veth12ab", "169.254.1.1"), at("docker0", "172.17.0.1"), at("br-5f2e", "172.18.0.1"),
          at("virbr0", "192.168.122.1"), at("lxcbr0", "10.0.3.1"), at("tailscale0", "100.64.0.2"),
          at("eth0", "192.168.1.4")},
         "docker0",
         {"eth0 192.168.1.4", "tailscale0 100.64.0.2", "br-5f2e 172.18.0.1", "docker0 172.17.0.1", "lxcbr0 10.0.3.1",
          "veth12ab 169.254.1.1", "virbr0 192.168.122.1"}},
        {{at("eth0", "192.168.1.4"), at("bond0", "10.0.0.1"), at("eth0", "192.168.1.5")},
         std::nullopt,
         {"eth0 192.168.1.4", "eth0 192.168.1.5", "bond0 10.0.0.1"}},
    };
    for (const auto& [given, defaultRoute, expected] : cases) {
        EXPECT_EQ(names(sortedInterfaces(given, defaultRoute)), expected) << expected.front();
    }
}

TEST(AddressToward, Table) {
    const std::vector<Interface> mac = {at("en0", "192.168.1.10"), at("bridge100", "192.168.64.1")};
    const std::vector<Interface> withBridges = {at("eth0", "192.168.1.4", "255.255.0.0"),
                                                at("docker0", "172.17.0.1", "255.255.0.0")};
    const std::vector<Interface> onlyBridges = {at("docker0", "172.17.0.1", "255.255.0.0")};
    const std::vector<Interface> none;
    const std::vector<Interface> badMaskFirst = {at("eth1", "10.0.0.2", "not a mask"), at("eth0", "192.168.1.4")};
    struct Case {
        const std::vector<Interface>& interfaces;
        std::optional<std::string> peer;
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases = {
        {mac, "192.168.64.2", "192.168.64.1"},        {mac, "10.0.0.5", "192.168.1.10"},
        {mac, "living-room.local", "192.168.1.10"},   {mac, "fe80::1", "192.168.1.10"},
        {mac, "::ffff:192.168.64.2", "192.168.64.1"}, {mac, "192.168.64", "192.168.1.10"},
        {mac, std::nullopt, "192.168.1.10"},          {withBridges, "172.17.0.5", "172.17.0.1"},
        {withBridges, "10.0.0.5", "192.168.1.4"},     {onlyBridges, "172.17.0.5", "172.17.0.1"},
        {onlyBridges, "10.0.0.5", std::nullopt},      {badMaskFirst, "10.0.0.9", "10.0.0.2"},
        {none, "192.168.1.2", std::nullopt},
    };
    for (const auto& [interfaces, peer, expected] : cases) {
        EXPECT_EQ(addressToward(interfaces, peer), expected) << peer.value_or("(none)");
    }
}

TEST(DefaultRouteInterface, LowestMetricOfTheUpDefaultRoutes) {
    const std::string table =
        "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
        "eth0\t0000A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n"
        "eth1\t00000000\t0101A8C0\t0002\t0\t0\t10\t00000000\t0\t0\t0\n"
        "eth0\t00000000\t0100A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
        "wlan0\t00000000\t0102A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n"
        "garbage line\n";
    EXPECT_EQ(defaultRouteInterface(table), "eth0");
    EXPECT_EQ(defaultRouteInterface(table.substr(0, table.find('\n') + 1)), std::nullopt);
    EXPECT_EQ(defaultRouteInterface(""), std::nullopt);
}

// Builds the system's linked list by hand.
class FakeInterfaceList {
public:
    void add(const char* name, unsigned flags, std::optional<std::string> ipv4, std::optional<std::string> mask,
             bool ipv6 = false) {
        auto& entry = entries_.emplace_back();
        entry.ifa_name = const_cast<char*>(name);
        entry.ifa_flags = flags;
        if (ipv6) {
            auto& address = v6_.emplace_back();
            address.sin6_family = AF_INET6;
            address.sin6_addr = in6addr_loopback;
            entry.ifa_addr = reinterpret_cast<sockaddr*>(&address);
        } else if (ipv4) {
            entry.ifa_addr = v4(*ipv4);
        }
        if (mask) entry.ifa_netmask = v4(*mask);
        if (entries_.size() > 1) entries_[entries_.size() - 2].ifa_next = &entry;
    }
    const ifaddrs* list() const { return entries_.empty() ? nullptr : &entries_.front(); }

private:
    sockaddr* v4(const std::string& text) {
        auto& address = v4_.emplace_back();
        address.sin_family = AF_INET;
        ::inet_pton(AF_INET, text.c_str(), &address.sin_addr);
        return reinterpret_cast<sockaddr*>(&address);
    }
    // deques keep the addresses of earlier elements when growing
    std::deque<ifaddrs> entries_;
    std::deque<sockaddr_in> v4_;
    std::deque<sockaddr_in6> v6_;
};

TEST(InterfacesFromList, TakesUpIPv4NonLoopbackEntriesWithAMask) {
    FakeInterfaceList system;
    system.add("lo", IFF_UP | IFF_LOOPBACK, "127.0.0.1", "255.0.0.0");
    system.add("eth0", IFF_UP, "192.168.1.4", "255.255.255.0");
    system.add("eth1", 0, "10.0.0.4", "255.0.0.0");
    system.add("wlan0", IFF_UP, std::nullopt, std::nullopt, true);
    system.add("tun0", IFF_UP, std::nullopt, "255.255.255.0");
    system.add("tun1", IFF_UP, "10.9.0.2", std::nullopt);
    system.add("eth0", IFF_UP | IFF_RUNNING, "192.168.1.5", "255.255.0.0");
    const std::vector<Interface> expected = {at("eth0", "192.168.1.4"), at("eth0", "192.168.1.5", "255.255.0.0")};
    EXPECT_EQ(interfacesFromList(system.list()), expected);
    EXPECT_TRUE(interfacesFromList(nullptr).empty());
}

TEST(LocalInterfaces, ThisMachineListsNoLoopback) {
    for (const auto& interface : localInterfaces()) {
        EXPECT_NE(interface.name, "lo");
        in_addr parsed{};
        EXPECT_EQ(::inet_pton(AF_INET, interface.address.c_str(), &parsed), 1) << interface.address;
        EXPECT_EQ(::inet_pton(AF_INET, interface.netmask.c_str(), &parsed), 1) << interface.netmask;
    }
}

}  // namespace
}  // namespace velmora::NetworkInfo
