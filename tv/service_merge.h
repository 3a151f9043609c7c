#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/network_info.h"
#include "tv/apple_tv.h"

namespace velmora {

// One DNS-SD instance resolved on one interface.
struct TVService {
    std::string name;
    std::string hostTarget;  // as delivered, with or without the final dot
    std::string address;     // numeric IPv4 text
    std::int64_t port = 0;
    std::map<std::string, std::string> txt;  // lowercased keys
    bool operator==(const TVService&) const = default;
};

// The Apple TVs among resolved services, sorted by name, one record per id.
// Each group is one instance on the interfaces it was seen on. AirPlay receivers
// whose model starts "AppleTV" give a record named after them, at their app
// service's address and port when one shares their host or address, else at
// port 8080. App services no receiver claims are named after their host.
// Services at loopback, at one of `interfaces`, or on `ownHost` never appear.
std::vector<AppleTV> mergeServices(const std::vector<std::vector<TVService>>& airplayGroups,
                                   const std::vector<std::vector<TVService>>& appGroups,
                                   const std::optional<std::string>& ownHost,
                                   const std::vector<NetworkInfo::Interface>& interfaces);

}  // namespace velmora
