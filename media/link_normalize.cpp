#include "media/link_normalize.h"

#include <boost/url/parse.hpp>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cctype>
#include <string>

#include "base/ascii_case.h"

namespace velmora {
namespace {

std::string_view trimmedUnicode(std::string_view text) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    int32_t start = 0;
    const auto length = static_cast<int32_t>(text.size());
    // Decodes whole code points, so wide Unicode spaces go too. Malformed UTF-8 decodes to a
    // negative value, which is no white space, and trimming stops there.
    while (start < length) {
        int32_t next = start;
        UChar32 character;
        U8_NEXT(bytes, next, length, character);
        if (!u_isUWhiteSpace(character)) break;
        start = next;
    }
    int32_t end = length;
    while (end > start) {
        int32_t previous = end;
        UChar32 character;
        U8_PREV(bytes, start, previous, character);
        if (!u_isUWhiteSpace(character)) break;
        end = previous;
    }
    return text.substr(static_cast<size_t>(start), static_cast<size_t>(end - start));
}

// Only a scheme at the very start counts: a bare host whose query carries
// another address ("example.com/?next=https://x") still gets https.
bool startsWithScheme(std::string_view text) {
    const auto separator = text.find("://");
    if (separator == std::string_view::npos || separator == 0) return false;
    if (!std::isalpha(static_cast<unsigned char>(text[0]))) return false;
    return std::all_of(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(separator), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
    });
}

bool isWebScheme(std::string_view scheme) {
    const std::string lower = asciiLowercased(scheme);
    return lower == "http" || lower == "https";
}

}  // namespace

std::optional<boost::urls::url> normalizedLinkURL(std::string_view text) {
    const std::string_view link = trimmedUnicode(text);
    if (link.empty() || link.find(' ') != std::string_view::npos) return std::nullopt;
    const std::string completed = startsWithScheme(link) ? std::string(link) : "https://" + std::string(link);
    const auto parsed = boost::urls::parse_uri(completed);
    if (!parsed) return std::nullopt;
    if (!isWebScheme(parsed->scheme())) return std::nullopt;
    if (!parsed->has_authority() || parsed->encoded_host().empty()) return std::nullopt;
    // The parsed view points into `completed`, so the result must be an owning copy.
    return boost::urls::url(*parsed);
}

}  // namespace velmora
