#pragma once

#include <string>
#include <vector>

#include "server/listing_entry.h"

namespace velmora {

// Compact JSON array of {"name", "type", "mtime"?, "size"?}; "[]" when empty.
std::string listingJSON(const std::vector<ListingEntry>& entries);

}  // namespace velmora
