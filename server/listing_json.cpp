#include "server/listing_json.h"

#include <nlohmann/json.hpp>

#include "server/listing_dates.h"

namespace velmora {

std::string listingJSON(const std::vector<ListingEntry>& entries) {
    nlohmann::json array = nlohmann::json::array();
    for (const auto& entry : entries) {
        nlohmann::json object{{"name", entry.name}, {"type", entry.isDirectory() ? "directory" : "file"}};
        if (entry.modified) object["mtime"] = jsonListingDate(*entry.modified);
        if (entry.size && !entry.isDirectory()) object["size"] = *entry.size;
        array.push_back(std::move(object));
    }
    try {
        return array.dump();
    } catch (const nlohmann::json::exception&) {
        return "[]";
    }
}

}  // namespace velmora
