#include <algorithm>
#include <mutex>
#include <type_traits>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "base/unicode_text.h"
#include "server/listing_entry.h"

namespace velmora {
namespace {

// An entry's place in the sort: its collation key in the shared buffer and
// the key's first 16 bytes past what the whole group shares, as numbers. Most
// comparisons end on those numbers without reading the buffer, so a folder of
// 100,000 names does not miss the cache at every step.
struct Keyed {
    std::uint64_t head = 0;
    std::uint64_t next = 0;
    std::uint32_t keyStart;
    std::uint32_t keySize;
    std::uint32_t index;
    bool directory;
};

// Bytes [from, from + 8) of `key` read big-endian, zeros past its end: a key
// never holds a zero byte, so a shorter key still orders first.
std::uint64_t bigEndianWord(std::string_view key, std::size_t from) {
    unsigned char bytes[8] = {};
    if (from < key.size()) std::memcpy(bytes, key.data() + from, std::min<std::size_t>(8, key.size() - from));
    std::uint64_t word = 0;
    for (const unsigned char byte : bytes) word = word << 8 | byte;
    return word;
}

// The index of each entry in sorted order.
std::vector<std::uint32_t> listingOrder(const std::vector<ListingEntry>& entries) {
    // One collation key per entry, made once and compared as bytes, keeps a
    // sort of thousands of names cheap; all keys share one buffer.
    std::string keys;
    keys.reserve(entries.size() * 48);
    std::vector<Keyed> keyed(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::size_t start = keys.size();
        const std::size_t size = appendStandardSortKey(keys, entries[i].name);
        keyed[i] = {.keyStart = static_cast<std::uint32_t>(start),
                    .keySize = static_cast<std::uint32_t>(size),
                    .index = static_cast<std::uint32_t>(i),
                    .directory = entries[i].isDirectory()};
    }
    const auto key = [&keys](const Keyed& item) { return std::string_view(keys).substr(item.keyStart, item.keySize); };

    // Names in a folder often share a long start ("Show S01E"): the numbers
    // begin where the keys of each group (folders, files) first differ.
    std::size_t shared[2] = {SIZE_MAX, SIZE_MAX};
    std::string_view first[2];
    for (const auto& item : keyed) {
        const std::string_view itemKey = key(item);
        std::size_t& common = shared[item.directory];
        if (common == SIZE_MAX) {
            first[item.directory] = itemKey;
            common = itemKey.size();
            continue;
        }
        const std::string_view base = first[item.directory];
        const std::size_t limit = std::min(common, itemKey.size());
        common = static_cast<std::size_t>(std::mismatch(base.begin(), base.begin() + limit, itemKey.begin()).first -
                                          base.begin());
    }
    for (auto& item : keyed) {
        const std::string_view itemKey = key(item);
        const std::size_t from = shared[item.directory];
        item.head = bigEndianWord(itemKey, from);
        item.next = bigEndianWord(itemKey, from + 8);
    }

    // Equal keys keep their first order through the index: stable without a merge buffer.
    std::sort(keyed.begin(), keyed.end(), [&key, &shared](const Keyed& a, const Keyed& b) {
        if (a.directory != b.directory) return a.directory;
        if (a.head != b.head) return a.head < b.head;
        if (a.next != b.next) return a.next < b.next;
        const std::size_t from = shared[a.directory] + 16;
        const std::string_view restA = key(a), restB = key(b);
        const int order =
            restA.substr(std::min(from, restA.size())).compare(restB.substr(std::min(from, restB.size())));
        if (order != 0) return order < 0;
        return a.index < b.index;
    });
    std::vector<std::uint32_t> order(keyed.size());
    for (std::size_t i = 0; i < keyed.size(); ++i) order[i] = keyed[i].index;
    return order;
}

// Puts the entry at `from[i]` at `i`. The entries move in place along the
// cycles of the order: a second vector of a large folder's entries would be
// fresh memory, faulted in page by page. The sources are fetched several
// steps ahead: in a folder of 100,000 entries they are seldom in the cache,
// and waiting for each was the largest part of what such a folder cost
// beyond its size.
void applyOrder(std::vector<ListingEntry>& entries, std::vector<std::uint32_t> from) {
    constexpr std::uint32_t placed = UINT32_MAX;
    constexpr int stepsAhead = 16;
    for (std::size_t start = 0; start < from.size(); ++start) {
        if (from[start] == placed || from[start] == start) continue;
        // Walks the cycle's sources ahead of `at`, where nothing is placed yet.
        std::size_t ahead = from[start];
        for (int step = 0; step < stepsAhead && ahead != start; ++step) {
            prefetchListingEntry<true>(entries[ahead]);
            ahead = from[ahead];
        }
        ListingEntry first = std::move(entries[start]);
        std::size_t at = start;
        while (from[at] != start) {
            if (ahead != start) {
                prefetchListingEntry<true>(entries[ahead]);
                ahead = from[ahead];
            }
            const std::size_t next = from[at];
            entries[at] = std::move(entries[next]);
            from[at] = placed;
            at = next;
        }
        entries[at] = std::move(first);
        from[at] = placed;
    }
}

// Each entry as the order depends on it, one after the other: whether it is
// a folder, then its name, then a "/", which no name holds.
template <typename Visit>
bool eachOrderedName(const std::vector<ListingEntry>& entries, Visit visit) {
    for (std::size_t i = 0; i < entries.size(); ++i) {
        prefetchListingEntry(entries, i);
        const ListingEntry& entry = entries[i];
        if (!visit(entry.isDirectory() ? 'd' : 'f') || !visit(std::string_view(entry.name)) || !visit('/'))
            return false;
    }
    return true;
}

}  // namespace

void sortListingEntries(std::vector<ListingEntry>& entries) { applyOrder(entries, listingOrder(entries)); }

ListingOrderMemo& ListingOrderMemo::shared() {
    // Never destroyed: a listing may still sort while the program exits.
    static auto* const memo = new ListingOrderMemo;
    return *memo;
}

bool ListingOrderMemo::sort(const std::string& folder, std::vector<ListingEntry>& entries,
                            std::vector<std::uint32_t>* moved) {
    // Entries that came in listing order, as those of a folder the memo arranged do, stay where they are.
    const auto apply = [&entries, moved](const std::vector<std::uint32_t>& from) {
        bool still = true;
        for (std::size_t i = 0; i < from.size() && still; ++i) still = from[i] == i;
        if (still) return;
        if (moved) *moved = from;
        applyOrder(entries, from);
    };
    if (entries.size() < smallest || entries.size() > largest) {
        apply(listingOrder(entries));
        return false;
    }
    std::shared_ptr<const Order> last;
    {
        std::lock_guard lock(mutex_);
        const auto found =
            std::find_if(orders_.begin(), orders_.end(), [&](const auto& kept) { return kept.first == folder; });
        if (found != orders_.end()) last = found->second;
    }
    if (last && last->from.size() == entries.size()) {
        std::string_view rest = last->names;
        const bool same = eachOrderedName(entries, [&rest](auto part) {
            if constexpr (std::is_same_v<decltype(part), char>) {
                if (rest.empty() || rest.front() != part) return false;
                rest.remove_prefix(1);
            } else {
                if (!rest.starts_with(part)) return false;
                rest.remove_prefix(part.size());
            }
            return true;
        });
        if (same && rest.empty()) {
            apply(last->from);
            return true;
        }
    }
    auto order = std::make_shared<Order>();
    order->names.reserve(entries.size() * 24);
    eachOrderedName(entries, [&order](auto part) {
        order->names += part;
        return true;
    });
    order->from = listingOrder(entries);
    apply(order->from);
    std::lock_guard lock(mutex_);
    std::erase_if(orders_, [&](const auto& kept) { return kept.first == folder; });
    orders_.insert(orders_.begin(), {folder, std::move(order)});
    if (orders_.size() > kept) orders_.pop_back();
    return false;
}

}  // namespace velmora
