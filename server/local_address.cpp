/*
 * Decides whether an address text names a local or private-network peer, by parsing it and testing
 * the ranges of its family.
 */
#include "server/http_answers.h"

#include "media/network_info.h"

namespace velmora {

namespace {

bool isLocalIPv4(const boost::asio::ip::address_v4& address) {
    const auto bytes = address.to_bytes();
    const unsigned a = bytes[0], b = bytes[1];
    return a == 10 || a == 127 || (a == 100 && b >= 64 && b <= 127) || (a == 169 && b == 254) ||
           (a == 172 && b >= 16 && b <= 31) || (a == 192 && b == 168);
}

// Loopback, link-local (fe80::/10) and unique local (fc00::/7).
bool isLocalIPv6(const boost::asio::ip::address_v6& address) {
    // The mask drops the lowest bit, so 0xfc and 0xfd both match.
    return address.is_loopback() || address.is_link_local() || (address.to_bytes()[0] & 0xfe) == 0xfc;
}

}  // namespace

bool isLocalAddress(const std::optional<std::string>& address) {
    const auto parsed = address ? NetworkInfo::parsedAddress(*address) : std::nullopt;
    // A missing or unparsable address counts as not local.
    if (!parsed) return false;
    return parsed->is_v4() ? isLocalIPv4(parsed->to_v4()) : isLocalIPv6(parsed->to_v6());
}

}  // namespace velmora
