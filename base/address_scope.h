#pragma once

// Which network addresses an outbound connection may reach, decided on the
// address actually connected to. A request made for someone on the network
// never reaches further than where its instructions came from: a document
// from a public address leads to public addresses only; one from a private or
// link-local address (or a file in a share) also to private and link-local
// ones; loopback only when the document itself came from loopback. Cloud
// metadata, unspecified, multicast and broadcast addresses are never reached.
//
//   addressClass(make_address("192.168.1.4"))           → AddressClass::local
//   reachFrom(AddressClass::linkLocal)                   → AddressReach::local
//   reachAllows(AddressReach::local, AddressClass::loopback) → false

#include <boost/asio/ip/address.hpp>

#include <optional>
#include <string_view>

struct sockaddr;

namespace velmora {

enum class AddressClass {
    publicAddress,
    local,      // 10/8, 172.16/12, 192.168/16, 100.64/10 (shared), fc00::/7
    linkLocal,  // 169.254/16, fe80::/10
    loopback,   // 127/8, ::1
    never,      // metadata, unspecified, multicast, broadcast
};

// How far connections may go, from the narrowest to the widest.
enum class AddressReach { publicOnly = 0, local = 1, loopback = 2 };

// An IPv4-mapped or NAT64 IPv6 address is judged as the IPv4 address it holds.
AddressClass addressClass(const boost::asio::ip::address& address);
// Nothing for a family other than IPv4 or IPv6.
std::optional<boost::asio::ip::address> addressOf(const sockaddr* address);

// The widest reach granted by instructions that came from an address of `origin`.
AddressReach reachFrom(AddressClass origin);
bool reachAllows(AddressReach reach, AddressClass address);
AddressReach narrower(AddressReach a, AddressReach b);

std::string_view describe(AddressReach reach);

}  // namespace velmora
