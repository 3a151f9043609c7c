#pragma once

#include <string>

#include "server/listing_entry.h"

namespace velmora {

// "Tue, 15 Dec 2026 04:13:15 GMT": the JSON listing's dates.
std::string jsonListingDate(ListingDate date);
// "15-Dec-2026 04:13" in UTC: the HTML listing's dates.
std::string htmlListingDate(ListingDate date);

// The same texts appended to `out`: a listing writes one per entry.
void appendJSONListingDate(std::string& out, ListingDate date);
void appendHTMLListingDate(std::string& out, ListingDate date);

}  // namespace velmora
