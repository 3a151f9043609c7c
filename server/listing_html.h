#pragma once

#include <string>
#include <vector>

#include "server/listing_entry.h"

namespace velmora {

// The HTML page of a listing. `components` are the listed folder's decoded
// path components (empty for the list of shares).
std::string listingHTML(const std::string& title, const std::vector<std::string>& components,
                        const std::vector<ListingEntry>& entries, const std::string& serverName);

}  // namespace velmora
