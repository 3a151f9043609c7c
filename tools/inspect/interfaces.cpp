#include <nlohmann/json.hpp>

#include <iostream>

#include "base/network_info.h"
#include "tools/inspect/command.h"

namespace {

// Prints this machine's IPv4 interfaces in their order and, given a peer,
// the address that peer reaches.
int runInterfaces(const std::vector<std::string>& args) {
    namespace info = velmora::NetworkInfo;
    const auto interfaces = info::localInterfaces();
    nlohmann::json result{{"interfaces", interfaces}};
    const std::optional<std::string> peer = args.empty() ? std::nullopt : std::optional(args.front());
    const auto toward = info::addressToward(interfaces, peer);
    result["localAddressToward"] = toward ? nlohmann::json(*toward) : nlohmann::json(nullptr);
    std::cout << result.dump(2) << '\n';
    return 0;
}

const velmora::inspect::Registration interfacesCommand{"interfaces", "[PEER]", runInterfaces};

}  // namespace
