/*
 * Converts the probe cache's entries between their packed form in memory and the store's JSON
 * text. loadEntries packs entries from inside the parser's callback and judges the store as a
 * whole only after the parse, clearing what it gathered if the store is stale or malformed.
 * storeText goes the other way, unpacking and writing one entry at a time under the current
 * probeCard(), the value a later load compares.
 */
#include "media/probe_store.h"

#include <stdexcept>

#include "base/json_fields.h"
#include "base/stored_file.h"
#include "media/probe_cache.h"

namespace velmora {

// The summary is left out, so a loaded entry starts again at noSummary.
nlohmann::json entryJSON(const StoredEntry& entry, const OutcomePacker& packer) {
    return nlohmann::json{{"size", entry.size}, {"modified", entry.modified}, {"outcome", packer.unpack(entry.packed)}};
}

StoredEntry entryFromJSON(const nlohmann::json& json, OutcomePacker& packer) {
    // Read into a plain entry first, because StoredEntry packs in its constructor: a missing field
    // throws before the packer is touched.
    ProbeCache::Entry entry;
    json_fields::required(json, "size", entry.size);
    json_fields::required(json, "modified", entry.modified);
    json_fields::required(json, "outcome", entry.outcome);
    return StoredEntry(entry.size, entry.modified, entry.outcome, packer);
}

// A store written under other rules is an ordinary miss; one that does not
// read is kept aside, and a bad entry costs only itself. Each entry is packed
// as soon as it is parsed and its JSON dropped, so a large store never
// stands in memory as one JSON tree.
EntryMap loadEntries(const std::filesystem::path& file, OutcomePacker& packer) {
    EntryMap loaded;
    readStoredFile(file, [&](const std::string& text) {
        // These outlive the single callback because the parser reports a key before its value.
        std::string topKey;
        std::string path;
        std::optional<std::string> firstFault;
        auto takeEntry = [&](const nlohmann::json& value) {
            try {
                loaded.insert_or_assign(path, entryFromJSON(value, packer));
            } catch (const std::exception& error) {
                if (!firstFault) firstFault = path + ": " + jsonErrorReason(error);
            }
        };
        // Depth 1 holds the store's own keys, depth 2 the members of "entries".
        auto perValue = [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
            using Event = nlohmann::json::parse_event_t;
            if (event == Event::key) {
                if (depth == 1) topKey = parsed.get<std::string>();
                if (depth == 2 && topKey == "entries") path = parsed.get<std::string>();
                return true;
            }
            const bool ended = event == Event::value || event == Event::object_end || event == Event::array_end;
            if (depth == 2 && topKey == "entries" && ended) {
                takeEntry(parsed);
                // Returning false drops the packed entry from the tree, so "entries" ends as an
                // empty object and still passes the check below. The start event must return true,
                // or the entry's contents would be discarded.
                return false;
            }
            return true;
        };
        nlohmann::json store;
        try {
            store = nlohmann::json::parse(text, perValue);
        } catch (const nlohmann::json::parse_error& error) {
            loaded.clear();
            throw std::runtime_error(jsonErrorReason(error));
        }
        try {
            if (!store.is_object()) throw std::runtime_error("its top is not a JSON object");
            std::string card;
            json_fields::required(store, "card", card);
            // Checked after the parse because "card" may follow "entries" in the text. Returning
            // here also skips the copy made for bad entries.
            if (card != probeCard()) {
                loaded.clear();
                return;
            }
            const nlohmann::json* entries = json_fields::presentMember(store, "entries");
            if (!entries || !entries->is_object()) throw std::runtime_error("\"entries\" is not a JSON object");
        } catch (...) {
            loaded.clear();
            throw;
        }
        if (firstFault) keepCopyOfStoredFile(file, text, *firstFault);
    });
    return loaded;
}

bool isVanished(const std::string& path) {
    std::error_code error;
    std::filesystem::path file(path);
    // An error is no proof of absence, so it counts as not vanished. With /films/a.mkv gone, the
    // answer is true while /films exists and false once that is gone too.
    if (std::filesystem::exists(file, error) || error) return false;
    return std::filesystem::exists(file.parent_path(), error) && !error;
}

std::string storeText(const EntryMap& entries, const OutcomePacker& packer) {
    // Paths need not be valid UTF-8, and the default strict dump throws on such bytes; here they
    // become U+FFFD.
    constexpr auto replaceInvalid = nlohmann::json::error_handler_t::replace;
    std::string text = "{\"card\":" + nlohmann::json(probeCard()).dump() + ",\"entries\":{";
    bool first = true;
    for (const auto& [path, entry] : entries) {
        if (!first) text += ',';
        first = false;
        text += nlohmann::json(path).dump(-1, ' ', false, replaceInvalid);
        text += ':';
        text += entryJSON(entry, packer).dump(-1, ' ', false, replaceInvalid);
    }
    text += "}}";
    return text;
}

}  // namespace velmora
