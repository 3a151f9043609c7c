#include <algorithm>
#include <string>
#include <string_view>

#include "base/unicode_text.h"
#include "server/listing_entry.h"

namespace velmora {

void sortListingEntries(std::vector<ListingEntry>& entries) {
    // One collation key per entry, made once and compared as bytes, keeps a
    // sort of thousands of names cheap; all keys share one buffer.
    struct Keyed {
        bool directory;
        std::size_t keyStart;
        std::size_t keySize;
        std::size_t index;
    };
    std::string keys;
    keys.reserve(entries.size() * 48);
    std::vector<Keyed> keyed;
    keyed.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::size_t start = keys.size();
        keyed.push_back({entries[i].isDirectory(), start, appendStandardSortKey(keys, entries[i].name), i});
    }
    const auto key = [&keys](const Keyed& item) { return std::string_view(keys).substr(item.keyStart, item.keySize); };
    std::stable_sort(keyed.begin(), keyed.end(), [&key](const Keyed& a, const Keyed& b) {
        if (a.directory != b.directory) return a.directory;
        return key(a) < key(b);
    });
    std::vector<ListingEntry> sorted;
    sorted.reserve(entries.size());
    for (const auto& item : keyed) sorted.push_back(std::move(entries[item.index]));
    entries = std::move(sorted);
}

}  // namespace velmora
