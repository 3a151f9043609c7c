#include <algorithm>

#include "base/unicode_text.h"
#include "server/listing_entry.h"

namespace velmora {

void sortListingEntries(std::vector<ListingEntry>& entries) {
    // One collation key per entry keeps a sort of thousands of names cheap.
    struct Keyed {
        bool directory;
        std::string key;
        std::size_t index;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i)
        keyed.push_back({entries[i].isDirectory(), standardSortKey(entries[i].name), i});
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        if (a.directory != b.directory) return a.directory;
        return a.key < b.key;
    });
    std::vector<ListingEntry> sorted;
    sorted.reserve(entries.size());
    for (const auto& item : keyed) sorted.push_back(std::move(entries[item.index]));
    entries = std::move(sorted);
}

}  // namespace velmora
