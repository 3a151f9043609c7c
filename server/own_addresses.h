#pragma once

#include <string_view>

namespace velmora {

// Whether the address (IPv4 or IPv6 text) belongs to one of this machine's
// interfaces, as seen from the calling thread's network namespace.
bool isOwnAddress(std::string_view address);

}  // namespace velmora
