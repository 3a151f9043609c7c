/*
 * Sorts IP addresses into classes and decides which classes a request may reach. addressOf() turns
 * a socket address into the form addressClass() takes; reachFrom() turns the class of an origin
 * into a reach, narrower() combines two reaches, and reachAllows() tests a target's class against
 * the result. Whatever is classed as never is refused under every reach.
 */
#include "base/address_scope.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace velmora {

namespace {

using boost::asio::ip::address_v4;
using boost::asio::ip::address_v6;

// network is in host byte order with every bit past the prefix zero; otherwise the masked
// comparison in classOfIPv4 could not match.
struct IPv4Block {
    std::uint32_t network;
    unsigned prefix;
    AddressClass kind;
};

constexpr std::uint32_t v4(unsigned a, unsigned b, unsigned c, unsigned d) { return (a << 24) | (b << 16) | (c << 8) | d; }

// Blocks overlap only where a more specific one comes first.
constexpr std::array ipv4Blocks{
    IPv4Block{v4(169, 254, 169, 254), 32, AddressClass::never},  // cloud metadata
    IPv4Block{v4(255, 255, 255, 255), 32, AddressClass::never},  // broadcast
    IPv4Block{v4(169, 254, 0, 0), 16, AddressClass::linkLocal},
    IPv4Block{v4(192, 168, 0, 0), 16, AddressClass::local},
    IPv4Block{v4(172, 16, 0, 0), 12, AddressClass::local},
    IPv4Block{v4(100, 64, 0, 0), 10, AddressClass::local},  // shared (carrier-grade NAT)
    IPv4Block{v4(0, 0, 0, 0), 8, AddressClass::never},     // "this network": connecting there reaches this computer
    IPv4Block{v4(10, 0, 0, 0), 8, AddressClass::local},
    IPv4Block{v4(127, 0, 0, 0), 8, AddressClass::loopback},
    IPv4Block{v4(224, 0, 0, 0), 4, AddressClass::never},  // multicast
    IPv4Block{v4(240, 0, 0, 0), 4, AddressClass::never},  // reserved
};

AddressClass classOfIPv4(const address_v4& address) {
    const std::uint32_t value = address.to_uint();
    for (const auto& block : ipv4Blocks) {
        // Shifting a 32-bit value by 32 is undefined, so a prefix of 0 gets its mask separately.
        const std::uint32_t mask = block.prefix == 0 ? 0 : ~std::uint32_t(0) << (32 - block.prefix);
        if ((value & mask) == block.network) return block.kind;
    }
    return AddressClass::publicAddress;
}

// The prefix may hold at most 16 bytes, as the comparison doesn't check the address's length.
bool startsWith(const address_v6::bytes_type& bytes, std::initializer_list<unsigned char> prefix) {
    return std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

}  // namespace

AddressClass addressClass(const boost::asio::ip::address& address) {
    if (address.is_v4()) return classOfIPv4(address.to_v4());
    const address_v6 ipv6 = address.to_v6();
    const auto bytes = ipv6.to_bytes();
    // IPv4 addresses carried inside IPv6 are judged by the IPv4 table first. Without this, the
    // mapped form of a loopback address would match none of the tests below and count as public.
    if (ipv6.is_v4_mapped()) return classOfIPv4(boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, ipv6));
    // NAT64 (64:ff9b::/96) carries an IPv4 address in its last four bytes.
    if (startsWith(bytes, {0x00, 0x64, 0xff, 0x9b, 0, 0, 0, 0, 0, 0, 0, 0}))
        return classOfIPv4(address_v4({bytes[12], bytes[13], bytes[14], bytes[15]}));
    // Must come before the test for twelve zero bytes at the end, which ::1 would also match.
    if (ipv6.is_loopback()) return AddressClass::loopback;
    if (ipv6.is_unspecified() || ipv6.is_multicast()) return AddressClass::never;
    // fd00:ec2::254, the IPv6 form of the cloud metadata address.
    if (ipv6 == boost::asio::ip::make_address_v6("fd00:ec2::254")) return AddressClass::never;
    // The mask keeps the top two bits of the second byte, so fe80 to febf match.
    if ((bytes[0] == 0xfe) && ((bytes[1] & 0xc0) == 0x80)) return AddressClass::linkLocal;
    // Ignoring the lowest bit accepts both fc and fd as first byte. The metadata address above
    // also starts with fd, so it has to be tested earlier.
    if ((bytes[0] & 0xfe) == 0xfc) return AddressClass::local;
    // IPv4-compatible addresses (::a.b.c.d, deprecated) are not routed; never reach them.
    if (startsWith(bytes, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})) return AddressClass::never;
    return AddressClass::publicAddress;
}

// The family field decides how the memory is read, so the caller must supply a full structure for
// that family. Null and other families give no address.
std::optional<boost::asio::ip::address> addressOf(const sockaddr* address) {
    if (!address) return std::nullopt;
    if (address->sa_family == AF_INET) {
        const auto* ipv4 = reinterpret_cast<const sockaddr_in*>(address);
        return address_v4(ntohl(ipv4->sin_addr.s_addr));
    }
    if (address->sa_family == AF_INET6) {
        const auto* ipv6 = reinterpret_cast<const sockaddr_in6*>(address);
        address_v6::bytes_type bytes;
        // These bytes are already in network order, as address_v6 expects, so nothing is swapped.
        // The scope id goes along because a link-local address is only meaningful with its
        // interface.
        std::memcpy(bytes.data(), ipv6->sin6_addr.s6_addr, bytes.size());
        return address_v6(bytes, ipv6->sin6_scope_id);
    }
    return std::nullopt;
}

// An origin gets no more than its own surroundings; a public or never-reached one gets the
// narrowest reach.
AddressReach reachFrom(AddressClass origin) {
    switch (origin) {
        case AddressClass::loopback:
            return AddressReach::loopback;
        case AddressClass::local:
        case AddressClass::linkLocal:
            return AddressReach::local;
        case AddressClass::publicAddress:
        case AddressClass::never:
            break;
    }
    return AddressReach::publicOnly;
}

// The comparison here and the min in narrower() rely on the AddressReach values rising from
// publicOnly through local to loopback.
bool reachAllows(AddressReach reach, AddressClass address) {
    switch (address) {
        case AddressClass::publicAddress:
            return true;
        case AddressClass::local:
        case AddressClass::linkLocal:
            return reach >= AddressReach::local;
        case AddressClass::loopback:
            return reach == AddressReach::loopback;
        case AddressClass::never:
            break;
    }
    // Also refuses a value outside the enumeration.
    return false;
}

AddressReach narrower(AddressReach a, AddressReach b) { return std::min(a, b); }

std::string_view describe(AddressReach reach) {
    switch (reach) {
        case AddressReach::publicOnly:
            return "public addresses";
        case AddressReach::local:
            return "public, private and link-local addresses";
        case AddressReach::loopback:
            break;
    }
    return "any address but the never-reached ones";
}

}  // namespace velmora
