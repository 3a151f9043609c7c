#include "streams/dash_url.h"

#include <boost/url/encode.hpp>
#include <boost/url/parse.hpp>
#include <boost/url/rfc/pchars.hpp>
#include <boost/url/url.hpp>

namespace velmora {

namespace urls = boost::urls;

std::optional<std::string> resolveURLReference(std::string_view reference, std::string_view base) {
    const auto baseURL = urls::parse_uri(base);
    if (!baseURL) return std::nullopt;
    const auto referenceURL = urls::parse_uri_reference(reference);
    if (!referenceURL) return std::nullopt;
    urls::url resolved;
    if (!urls::resolve(*baseURL, *referenceURL, resolved)) return std::nullopt;
    return std::string(resolved.buffer());
}

std::string percentEncodedForFragment(std::string_view text) {
    static constexpr auto fragmentChars = urls::pchars + urls::grammar::lut_chars("/?");
    return urls::encode(text, fragmentChars);
}

std::string lastPathComponent(std::string_view url) {
    const auto parsed = urls::parse_uri_reference(url);
    if (!parsed) return {};
    const auto segments = parsed->segments();
    if (segments.empty()) return {};
    return std::string(segments.back());
}

}  // namespace velmora
