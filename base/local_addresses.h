#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmora {

// Whether the address (IPv4 or IPv6 text) belongs to one of this machine's
// interfaces, as seen from the calling thread's network namespace.
bool isOwnAddress(std::string_view address);

// Private, link-local, loopback and shared (CGNAT) addresses; an
// IPv4-mapped IPv6 address is judged as IPv4.
bool isLocalAddress(const std::optional<std::string>& address);

}  // namespace velmora
