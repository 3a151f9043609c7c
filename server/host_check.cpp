#include "server/host_check.h"

#include <boost/url/parse.hpp>

#include <algorithm>

#include "base/ascii_case.h"

namespace velmora {

bool isAcceptedHost(std::string_view host, const std::function<std::vector<std::string>()>& ownNames) {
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
    if (name.ends_with('.')) name.pop_back();
    if (name.empty()) return false;
    if (name == "localhost") return true;
    const std::vector<std::string> names = ownNames();
    return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace velmora
