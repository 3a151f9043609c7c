/*
 * Tells whether an address is one of this machine's by parsing it and comparing it with each
 * interface address until one matches. The interface list is read afresh on every call, so changes
 * show at once.
 */
#include "server/own_addresses.h"

#include <boost/asio/ip/address.hpp>

#include <ifaddrs.h>
#include <netinet/in.h>

#include <cstring>
#include <optional>

#include "media/network_info.h"

namespace velmora {

namespace {

std::optional<boost::asio::ip::address> interfaceAddress(const sockaddr* address) {
    // getifaddrs may list an interface without an address.
    if (!address) return std::nullopt;
    if (address->sa_family == AF_INET) {
        const auto* ipv4 = reinterpret_cast<const sockaddr_in*>(address);
        // The socket address is in network byte order, while address_v4 takes a number in host
        // order.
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
    // A failed query answers false, just as an unparsable text does.
    if (::getifaddrs(&list) != 0) return false;
    bool found = false;
    for (auto* entry = list; entry && !found; entry = entry->ifa_next) {
        auto address = interfaceAddress(entry->ifa_addr);
        found = address && *address == *wanted;
    }
    ::freeifaddrs(list);
    return found;
}

}  // namespace velmora
