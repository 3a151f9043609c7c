/*
 * Decides whether a Host value is accepted, with the cheapest test first. A plain IPv4 address is
 * settled in a stack buffer, other values go through the full authority parser, and only a real
 * name is compared with the server's own.
 */
#include "server/host_check.h"

#include <boost/url/parse.hpp>

#include <arpa/inet.h>

#include <algorithm>

#include "base/ascii_case.h"

namespace velmora {

namespace {

// "192.168.1.10:8790", as nearly every TV sends it: an IPv4 literal (four
// decimal octets without leading zeros, as an authority reads them) and an
// optional port of digits.
bool isIPv4Authority(std::string_view host) {
    const std::size_t colon = host.rfind(':');
    const std::string_view address = host.substr(0, colon);
    if (colon != std::string_view::npos) {
        const std::string_view port = host.substr(colon + 1);
        if (!std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
    }
    char text[INET_ADDRSTRLEN];
    // The buffer has room for the longest dotted address, 15 characters, and its NUL.
    if (address.size() >= sizeof text) return false;
    *std::copy(address.begin(), address.end(), text) = '\0';
    in_addr ignored{};
    return ::inet_pton(AF_INET, text, &ignored) == 1;
}

}  // namespace

bool isAcceptedHost(std::string_view host, const std::function<std::vector<std::string>()>& ownNames) {
    if (isIPv4Authority(host)) return true;
    const auto authority = boost::urls::parse_authority(host);
    if (!authority || authority->has_userinfo()) return false;
    switch (authority->host_type()) {
        case boost::urls::host_type::ipv4:
        case boost::urls::host_type::ipv6:
            return true;
        case boost::urls::host_type::name:
            break;
        default:
            return false;
    }
    std::string name = asciiLowercased(authority->host());
    // Only one dot is dropped, so "localhost." matches "localhost".
    if (name.ends_with('.')) name.pop_back();
    if (name.empty()) return false;
    if (name == "localhost") return true;
    const std::vector<std::string> names = ownNames();
    return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace velmora
