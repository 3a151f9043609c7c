/*
 * Turns groups of resolved services into one sorted list of Apple TVs. Each group is first reduced
 * to its best reachable instance, and instances belonging to this computer or, among receivers, to
 * other models are dropped. Receivers are then paired with app services, and the app services left
 * over get records of their own. Sorting comes before the removal of repeated ids, so the sort
 * order decides which record of an id is kept.
 */
#include "tv/service_merge.h"

#include <arpa/inet.h>

#include <algorithm>
#include <set>

#include "base/ascii_case.h"
#include "base/unicode_text.h"

namespace velmora {
namespace {

// Accepts dotted-decimal IPv4 alone; a host name or IPv6 text gives nothing. The result is in
// network byte order, which does for the bitwise comparisons here but not for ordering addresses.
std::optional<in_addr_t> parsedIPv4(const std::string& text) {
    in_addr address{};
    if (inet_pton(AF_INET, text.c_str(), &address) != 1) return std::nullopt;
    return address.s_addr;
}

bool onOwnSubnet(const TVService& service, const std::vector<NetworkInfo::Interface>& interfaces) {
    const auto address = parsedIPv4(service.address);
    if (!address) return false;
    return std::any_of(interfaces.begin(), interfaces.end(), [&](const NetworkInfo::Interface& interface) {
        const auto own = parsedIPv4(interface.address);
        const auto mask = parsedIPv4(interface.netmask);
        return own && mask && ((*address ^ *own) & *mask) == 0;
    });
}

// Makes host names comparable: "Living-Room.local." and "living-room.local" give the same text. A
// name that is empty or all dots gives an empty one.
std::string normalisedHost(const std::string& host) {
    std::string text = asciiLowercased(host);
    const auto first = text.find_first_not_of('.');
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of('.');
    return text.substr(first, last - first + 1);
}

// The service reached best from here: one on this computer's subnets, else the
// smallest address text.
std::vector<TVService> picks(const std::vector<std::vector<TVService>>& groups,
                             const std::vector<NetworkInfo::Interface>& interfaces) {
    std::vector<TVService> chosen;
    for (const auto& group : groups) {
        if (group.empty()) continue;
        const TVService* choice = &group.front();
        bool choiceOnSubnet = onOwnSubnet(*choice, interfaces);
        for (std::size_t i = 1; i < group.size(); ++i) {
            const bool onSubnet = onOwnSubnet(group[i], interfaces);
            if ((onSubnet && !choiceOnSubnet) || (onSubnet == choiceOnSubnet && group[i].address < choice->address)) {
                choice = &group[i];
                choiceOnSubnet = onSubnet;
            }
        }
        chosen.push_back(*choice);
    }
    return chosen;
}

// With no own host name known, the address checks alone decide.
bool isElsewhere(const TVService& service, const std::optional<std::string>& ownHost,
                 const std::vector<NetworkInfo::Interface>& interfaces) {
    if (service.address.starts_with("127.")) return false;
    for (const auto& interface : interfaces)
        if (interface.address == service.address) return false;
    return !ownHost || normalisedHost(service.hostTarget) != normalisedHost(*ownHost);
}

// The key is looked up in lower case, as the records keep it; the model's own letter case matters.
bool isAppleTV(const TVService& service) {
    const auto model = service.txt.find("model");
    return model != service.txt.end() && model->second.starts_with("AppleTV");
}

// "Living-Room.local." becomes "Living Room". The final dot must go first, or the ".local" ending,
// six characters long, would not be found.
std::string nameFromHost(std::string host) {
    if (host.ends_with('.')) host.pop_back();
    if (host.ends_with(".local")) host.resize(host.size() - 6);
    std::replace(host.begin(), host.end(), '-', ' ');
    return host;
}

}  // namespace

std::vector<AppleTV> mergeServices(const std::vector<std::vector<TVService>>& airplayGroups,
                                   const std::vector<std::vector<TVService>>& appGroups,
                                   const std::optional<std::string>& ownHost,
                                   const std::vector<NetworkInfo::Interface>& interfaces) {
    // The filter sees one instance per group, the one already picked. If that one is rejected, the
    // group's other instances are not tried.
    std::vector<TVService> receivers;
    for (auto& pick : picks(airplayGroups, interfaces))
        if (isAppleTV(pick) && isElsewhere(pick, ownHost, interfaces)) receivers.push_back(std::move(pick));
    std::vector<TVService> apps;
    for (auto& pick : picks(appGroups, interfaces))
        if (isElsewhere(pick, ownHost, interfaces)) apps.push_back(std::move(pick));

    std::vector<AppleTV> records;
    for (const auto& receiver : receivers) {
        const std::string receiverHost = normalisedHost(receiver.hostTarget);
        const auto twin = std::find_if(apps.begin(), apps.end(), [&](const TVService& app) {
            return normalisedHost(app.hostTarget) == receiverHost || app.address == receiver.address;
        });
        // The record is made before the erase, which invalidates `twin`. Erasing keeps the app
        // service from being claimed by a second receiver or listed again below.
        if (twin != apps.end()) {
            records.push_back({receiver.name, twin->address, twin->port, false, true});
            apps.erase(twin);
        } else {
            records.push_back({receiver.name, receiver.address, 8080, false, false});
        }
    }
    for (const auto& app : apps) records.push_back({nameFromHost(app.hostTarget), app.address, app.port, false, true});

    // Stability matters for equal names: records from receivers were added first and so stay ahead
    // of those from app services.
    std::stable_sort(records.begin(), records.end(),
                     [](const AppleTV& a, const AppleTV& b) { return compareForDisplay(a.name, b.name) < 0; });
    std::vector<AppleTV> unique;
    std::set<std::string> seen;
    // insert reports whether the id is new, and the id is taken before the record is moved from.
    for (auto& record : records)
        if (seen.insert(record.id()).second) unique.push_back(std::move(record));
    return unique;
}

}  // namespace velmora
