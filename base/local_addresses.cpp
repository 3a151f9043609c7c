/*
 * Answers two questions about an IP address given as text: whether one of this machine's
 * interfaces holds it now, and whether it lies in a private or otherwise local range. Both have
 * NetworkInfo parse the text first and answer false when that yields nothing. The first then reads
 * the system's interface list afresh on each call, while the second looks only at the address
 * itself.
 */
#include "base/local_addresses.h"

#include <boost/asio/ip/address.hpp>

#include <ifaddrs.h>
#include <netinet/in.h>

#include <cstring>
#include <optional>

#include "base/network_info.h"

namespace velmora {

namespace {

std::optional<boost::asio::ip::address> interfaceAddress(const sockaddr* address) {
    if (!address) return std::nullopt;
    if (address->sa_family == AF_INET) {
        const auto* ipv4 = reinterpret_cast<const sockaddr_in*>(address);
        // The socket structure holds the address in network byte order, while this constructor
        // takes a number in host order.
        return boost::asio::ip::address_v4(ntohl(ipv4->sin_addr.s_addr));
    }
    if (address->sa_family == AF_INET6) {
        const auto* ipv6 = reinterpret_cast<const sockaddr_in6*>(address);
        boost::asio::ip::address_v6::bytes_type bytes;
        std::memcpy(bytes.data(), ipv6->sin6_addr.s6_addr, bytes.size());
        return boost::asio::ip::address_v6(bytes);
    }
    return std::nullopt;
}

}  // namespace

bool isOwnAddress(std::string_view text) {
    const auto wanted = NetworkInfo::parsedAddress(text);
    if (!wanted) return false;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return false;
    bool found = false;
    // Stops at the first match; an entry without an address, or of another family, yields nothing
    // and cannot match.
    for (auto* entry = list; entry && !found; entry = entry->ifa_next) {
        auto address = interfaceAddress(entry->ifa_addr);
        found = address && *address == *wanted;
    }
    ::freeifaddrs(list);
    return found;
}

namespace {

bool isLocalIPv4(const boost::asio::ip::address_v4& address) {
    const auto bytes = address.to_bytes();
    const unsigned a = bytes[0], b = bytes[1];
    return a == 10 || a == 127 || (a == 100 && b >= 64 && b <= 127) || (a == 169 && b == 254) ||
           (a == 172 && b >= 16 && b <= 31) || (a == 192 && b == 168);
}

// Loopback, link-local (fe80::/10) and unique local (fc00::/7).
bool isLocalIPv6(const boost::asio::ip::address_v6& address) {
    // The mask drops the lowest bit, so fc and fd both pass: 0xfd & 0xfe is 0xfc.
    return address.is_loopback() || address.is_link_local() || (address.to_bytes()[0] & 0xfe) == 0xfc;
}

}  // namespace

bool isLocalAddress(const std::optional<std::string>& address) {
    const auto parsed = address ? NetworkInfo::parsedAddress(*address) : std::nullopt;
    if (!parsed) return false;
    return parsed->is_v4() ? isLocalIPv4(parsed->to_v4()) : isLocalIPv6(parsed->to_v6());
}

}  // namespace velmora
