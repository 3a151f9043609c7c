#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// Whether a Host header names this server: an IP address literal, "localhost"
// or one of the names `ownNames` gives (lower case), with or without a port; names compare
// without regard to ASCII case and a trailing dot. Anything else (another
// host, as a page loaded by DNS rebinding sends, or a malformed value) is
// refused. `ownNames` is asked only for a name other than "localhost", so an
// address, as TVs send it, costs no lookup.
bool isAcceptedHost(std::string_view host, const std::function<std::vector<std::string>()>& ownNames);

}  // namespace velmora
