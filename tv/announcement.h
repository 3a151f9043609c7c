#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/network_info.h"

namespace velmora {

// What the Bonjour announcement of the server says about this machine.
struct Announcement {
    std::string instanceName;
    std::map<std::string, std::string> txt;
    bool operator==(const Announcement&) const = default;
};

struct AnnouncementInputs {
    std::string companionID;
    std::optional<std::string> computerName;
    std::optional<std::string> localHostName;
    std::vector<NetworkInfo::Interface> interfaces;  // best first
    std::uint16_t port = 0;
    bool sharing = false;  // sharing is on and at least one folder is shared
};

Announcement makeAnnouncement(const AnnouncementInputs& inputs);

}  // namespace velmora
