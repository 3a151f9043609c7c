/*
 * Lists this machine's IPv4 interfaces and picks the address that a given peer can most likely
 * reach. `localInterfaces` drives the chain: the kernel's list goes through `interfacesFromList`,
 * the routing table through `defaultRouteInterface`, and `sortedInterfaces` joins the two results.
 * `localAddressToward` hands that sorted list to `addressToward`, whose fallback relies on the
 * order because it takes the first entry that is no bridge. Addresses travel as text and become
 * numbers only for the subnet comparison. No state is kept between calls.
 */
#include "base/network_info.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <net/route.h>
#include <netdb.h>
#include <netinet/in.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <sstream>

#include "base/atomic_file.h"
#include "base/utf8_text.h"

namespace velmora::NetworkInfo {
namespace {

// `getnameinfo` wants the size of the concrete address type, which only the family tells. A family
// other than these two gives nothing, and `numericHost` then gives nothing too.
std::optional<socklen_t> addressLength(const sockaddr* address) {
    switch (address->sa_family) {
        case AF_INET:
            return sizeof(sockaddr_in);
        case AF_INET6:
            return sizeof(sockaddr_in6);
        default:
            return std::nullopt;
    }
}

// Best first; equal ranks keep text order.
int rank(const Interface& interface, const std::optional<std::string>& defaultRoute) {
    const std::string_view name = interface.name;
    // Tested before the default route, so a bridge ranks last even when it carries that route.
    if (isVirtualBridge(name)) return 3;
    if (defaultRoute && name == *defaultRoute) return 0;
    if (isWiredOrWiFi(name)) return 1;
    return 2;
}

std::optional<std::uint32_t> parsedIPv4(const std::string& text) {
    const auto address = parsedAddress(text);
    if (!address || !address->is_v4()) return std::nullopt;
    return address->to_v4().to_uint();
}

std::optional<std::string> systemDefaultRoute() {
    const auto table = readFile("/proc/net/route");
    return table ? defaultRouteInterface(*table) : std::nullopt;
}

}  // namespace

std::optional<boost::asio::ip::address> parsedAddress(std::string_view text) {
    boost::system::error_code error;
    const auto address = boost::asio::ip::make_address(text, error);
    if (error) return std::nullopt;
    if (address.is_v6() && address.to_v6().is_v4_mapped()) {
        // This conversion throws for an address that is not mapped, so the test above has to come
        // first.
        return boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, address.to_v6());
    }
    return address;
}

bool isWiredOrWiFi(std::string_view name) {
    return name.starts_with("en") || name.starts_with("eth") || name.starts_with("wl");
}

std::optional<std::string> numericHost(const sockaddr* address) {
    if (!address) return std::nullopt;
    const auto length = addressLength(address);
    if (!length) return std::nullopt;
    std::array<char, NI_MAXHOST> host{};
    // NI_NUMERICHOST keeps this a pure formatting step: no name lookup, so no waiting for a name
    // server.
    if (::getnameinfo(address, *length, host.data(), host.size(), nullptr, 0, NI_NUMERICHOST) != 0) return std::nullopt;
    return decodeCString(host);
}

std::vector<Interface> interfacesFromList(const ifaddrs* list) {
    std::vector<Interface> interfaces;
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        // An interface without an address has a null `ifa_addr`, so the pointer is tested before
        // its family is read.
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET) continue;
        if (!(entry->ifa_flags & IFF_UP) || (entry->ifa_flags & IFF_LOOPBACK)) continue;
        const auto address = numericHost(entry->ifa_addr);
        if (!address || !entry->ifa_netmask) continue;
        const auto netmask = numericHost(entry->ifa_netmask);
        if (!netmask) continue;
        interfaces.push_back({entry->ifa_name ? entry->ifa_name : "", *address, *netmask});
    }
    return interfaces;
}

// The lowest metric wins, and on a tie the earlier line stays. With default routes on eth0 at
// metric 100 and wlan0 at 600, the result is eth0.
std::optional<std::string> defaultRouteInterface(std::string_view procNetRoute) {
    std::istringstream lines{std::string(procNetRoute)};
    std::string line;
    std::getline(lines, line);  // column titles
    std::optional<std::string> best;
    long bestMetric = 0;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string name, destination, gateway, mask;
        unsigned flags = 0;
        long references = 0, use = 0, metric = 0;
        // The flags column is hexadecimal and the three counts after it are decimal, hence the
        // switch of base and back. Destination and mask stay text. A line with too few fields
        // fails to parse and is skipped.
        if (!(fields >> name >> destination >> gateway >> std::hex >> flags >> std::dec >> references >> use >>
              metric >> mask))
            continue;
        // A default route matches every destination: address and mask are both zero. Routes that
        // are not up don't count.
        if (destination != "00000000" || mask != "00000000" || !(flags & RTF_UP)) continue;
        if (!best || metric < bestMetric) {
            best = name;
            bestMetric = metric;
        }
    }
    return best;
}

bool isVirtualBridge(std::string_view name) {
    for (std::string_view prefix : {"docker", "br-", "virbr", "veth", "lxcbr"}) {
        if (name.starts_with(prefix)) return true;
    }
    return false;
}

std::vector<Interface> sortedInterfaces(std::vector<Interface> interfaces,
                                        const std::optional<std::string>& defaultRoute) {
    std::stable_sort(interfaces.begin(), interfaces.end(), [&](const Interface& left, const Interface& right) {
        const int leftRank = rank(left, defaultRoute), rightRank = rank(right, defaultRoute);
        // The rank decides first and the name only between equals. The stable sort then leaves
        // several addresses of one interface in the order the system listed them.
        if (leftRank != rightRank) return leftRank < rightRank;
        return left.name < right.name;
    });
    return interfaces;
}

std::optional<std::string> addressToward(const std::vector<Interface>& interfaces,
                                         const std::optional<std::string>& peer) {
    // Without a peer, or with one that is not IPv4, the subnet search is skipped and the fallback
    // below decides.
    if (const auto peerAddress = peer ? parsedIPv4(*peer) : std::nullopt) {
        for (const auto& interface : interfaces) {
            const auto address = parsedIPv4(interface.address);
            const auto netmask = parsedIPv4(interface.netmask);
            if (address && netmask && ((*address ^ *peerAddress) & *netmask) == 0) return interface.address;
        }
    }
    for (const auto& interface : interfaces) {
        if (!isVirtualBridge(interface.name)) return interface.address;
    }
    return std::nullopt;
}

std::vector<Interface> localInterfaces() {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return {};
    // The entries copy their texts out of the list, so it can be freed before they are sorted and
    // returned.
    std::vector<Interface> interfaces = interfacesFromList(list);
    ::freeifaddrs(list);
    return sortedInterfaces(std::move(interfaces), systemDefaultRoute());
}

std::optional<std::string> localAddressToward(const std::optional<std::string>& peer) {
    return addressToward(localInterfaces(), peer);
}

}  // namespace velmora::NetworkInfo
