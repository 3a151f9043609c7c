/*
 * Feeds service lists from JSON through mergeServices and prints the resulting TVs with all their
 * fields. The network facts come from the input too, so a case can be replayed without a network.
 * Reading happens inside the function given to answerStandardInput, so a JSONReadError becomes a
 * printed error.
 */
#include <nlohmann/json.hpp>

#include <iostream>

#include "base/json_fields.h"
#include "tools/inspect/command.h"
#include "tools/inspect/tv_input.h"
#include "tv/service_merge.h"

namespace velmora::inspect {
namespace {

using ServiceGroups = std::vector<std::vector<TVService>>;

// Reads a list of lists in two stages, first as raw JSON and then entry by entry. For example,
// [[a, b], []] gives two groups, of two services and of none.
ServiceGroups groups(const nlohmann::json& input, const char* key) {
    std::vector<nlohmann::json> lists;
    json_fields::required(input, key, lists);
    ServiceGroups result;
    for (const auto& list : lists) {
        std::vector<nlohmann::json> services;
        json_fields::readValue(list, services);
        // Added before its entries are read, so an empty list still yields a group and the groups
        // keep their positions.
        auto& group = result.emplace_back();
        for (const auto& entry : services) {
            TVService service;
            json_fields::required(entry, "name", service.name);
            json_fields::required(entry, "hostTarget", service.hostTarget);
            json_fields::required(entry, "address", service.address);
            json_fields::required(entry, "port", service.port);
            // "txt" may be left out and then becomes an empty map, unlike the four required fields
            // above.
            std::optional<std::map<std::string, std::string>> txt;
            json_fields::optional(entry, "txt", txt);
            service.txt = txt.value_or(std::map<std::string, std::string>{});
            group.push_back(std::move(service));
        }
    }
    return result;
}

// tv-merge: the Apple TVs that {"airplay", "app", "ownHost", "interfaces"} give.
int runTVMerge(const std::vector<std::string>& args) {
    if (!args.empty()) throw std::invalid_argument("usage: tv-merge < JSON");
    return answerStandardInput([](const nlohmann::json& input) {
        std::optional<std::string> ownHost;
        // A missing "ownHost" stays an empty optional, while missing "interfaces" become an empty
        // list.
        json_fields::optional(input, "ownHost", ownHost);
        std::optional<std::vector<NetworkInfo::Interface>> interfaces;
        json_fields::optional(input, "interfaces", interfaces);
        const auto tvs = mergeServices(groups(input, "airplay"), groups(input, "app"), ownHost,
                                       interfaces.value_or(std::vector<NetworkInfo::Interface>{}));
        nlohmann::json list = nlohmann::json::array();
        for (const auto& tv : tvs) list.push_back(allFields(tv));
        return list;
    });
}

const Registration tvMergeCommand{"tv-merge", "< JSON", runTVMerge};

}  // namespace
}  // namespace velmora::inspect
