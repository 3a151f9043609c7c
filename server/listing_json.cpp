#include "server/listing_json.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>

#include "server/listing_dates.h"

namespace velmora {
namespace {

// Writes the text nlohmann's dump gives for the same array of objects (keys
// in its sorted order) without building the document: a folder of thousands
// of files would otherwise cost a dozen allocations per row.
class ListingWriter {
public:
    explicit ListingWriter(std::string& out)
        : out_(out), strings_(nlohmann::detail::output_adapter<char, std::string>(out), ' ') {}

    void entry(const ListingEntry& entry) {
        out_ += out_.size() == 1 ? "{" : ",{";
        if (entry.modified) {
            // Letters, digits, blanks and punctuation that JSON leaves as they are.
            out_ += "\"mtime\":\"";
            appendJSONListingDate(out_, *entry.modified);
            out_ += "\",";
        }
        out_ += "\"name\":";
        string(entry.name);
        if (entry.size && !entry.isDirectory()) {
            out_ += ",\"size\":";
            char digits[24];
            out_.append(digits, std::to_chars(digits, digits + sizeof digits, *entry.size).ptr);
        }
        out_ += entry.isDirectory() ? ",\"type\":\"directory\"}" : ",\"type\":\"file\"}";
    }

private:
    // Escaped as dump escapes it; invalid UTF-8 throws as dump throws. Most
    // names are printable ASCII that nothing in them escapes: those go as they are.
    void string(const std::string& text) {
        const bool plain = std::all_of(text.begin(), text.end(),
                                       [](char c) { return c >= 0x20 && c < 0x7f && c != '"' && c != '\\'; });
        if (plain) {
            out_ += '"';
            out_ += text;
            out_ += '"';
            return;
        }
        scratch_.get_ref<std::string&>().assign(text);
        strings_.dump(scratch_, false, false, 0);
    }

    std::string& out_;
    nlohmann::detail::serializer<nlohmann::json> strings_;
    nlohmann::json scratch_ = std::string();
};

}  // namespace

std::string listingJSON(const std::vector<ListingEntry>& entries) {
    // Sized once: a row is its name and at most 94 bytes more, unless its name needs escapes.
    std::size_t size = 2;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        prefetchListingEntry(entries, i);
        size += entries[i].name.size() + 96;
    }
    std::string text;
    text.reserve(size);
    text += '[';
    try {
        ListingWriter writer(text);
        for (std::size_t i = 0; i < entries.size(); ++i) {
            prefetchListingEntry(entries, i);
            writer.entry(entries[i]);
        }
    } catch (const nlohmann::json::exception&) {
        return "[]";
    }
    text += ']';
    return text;
}

}  // namespace velmora
