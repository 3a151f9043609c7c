#pragma once

#include <boost/asio/ip/address.hpp>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct ifaddrs;
struct sockaddr;

namespace velmora::NetworkInfo {

// One IPv4 address of an interface; an interface with two addresses gives two.
struct Interface {
    std::string name;
    std::string address;
    std::string netmask;
    bool operator==(const Interface&) const = default;
};

NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(Interface, name, address, netmask)

// This machine's IPv4 interfaces that are up and not loopback, best first:
// the one carrying the default route, then wired and Wi-Fi ("en", "eth",
// "wl"), then the others, then container and virtual bridges. Asks the
// system afresh; a failure gives an empty list.
std::vector<Interface> localInterfaces();

// This machine's address as the peer reaches it: the interface on the
// peer's IPv4 subnet, else the first interface that is no virtual bridge.
std::optional<std::string> localAddressToward(const std::optional<std::string>& peer);

// The IP address that `text` spells, an IPv4-mapped IPv6 one (how a
// dual-stack server sees IPv4 peers) in its IPv4 form; nothing for other text.
std::optional<boost::asio::ip::address> parsedAddress(std::string_view text);

// Wired and Wi-Fi interfaces: names starting "en", "eth" or "wl".
bool isWiredOrWiFi(std::string_view name);

// The numeric host text of a socket address, or nothing.
std::optional<std::string> numericHost(const sockaddr* address);

// The parts above, apart from the system, for tests and tools.
std::vector<Interface> interfacesFromList(const ifaddrs* list);
std::optional<std::string> defaultRouteInterface(std::string_view procNetRoute);
bool isVirtualBridge(std::string_view name);
std::vector<Interface> sortedInterfaces(std::vector<Interface> interfaces,
                                        const std::optional<std::string>& defaultRoute);
std::optional<std::string> addressToward(const std::vector<Interface>& interfaces,
                                         const std::optional<std::string>& peer);

}  // namespace velmora::NetworkInfo
