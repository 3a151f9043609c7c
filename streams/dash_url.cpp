/*
 * Resolves references against a base address and encodes or picks apart pieces of addresses. A
 * resolver works out its base's folder once, when it is built; later references that need no
 * normalizing are joined to that folder as text, and the others are parsed together with the base.
 */
#include "streams/dash_url.h"

#include <boost/url/encode.hpp>
#include <boost/url/parse.hpp>
#include <boost/url/rfc/pchars.hpp>
#include <boost/url/rfc/unreserved_chars.hpp>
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
    // `%` is not among these characters, so text that is already escaped gets escaped again: `%20`
    // becomes `%2520`.
    static constexpr auto fragmentChars = urls::pchars + urls::grammar::lut_chars("/?");
    return urls::encode(text, fragmentChars);
}

namespace {

// A relative path of plain segments: no scheme, query, fragment, escape or dot segment.
bool isPlainRelativePath(std::string_view text) {
    // An empty reference means the base itself, and a leading slash starts again at the root or
    // the host, so neither may be appended to the folder.
    if (text.empty() || text.front() == '/') return false;
    // `:` is left out because `a:b` would read as a scheme; `%`, `?` and `#` are left out so that
    // such references are parsed.
    static constexpr auto plain = urls::unreserved_chars + urls::grammar::lut_chars("!$&'()*+,;=@/");
    for (char c : text) {
        if (!plain(c)) return false;
    }
    std::size_t start = 0;
    while (start <= text.size()) {
        auto end = text.find('/', start);
        if (end == std::string_view::npos) end = text.size();
        const auto segment = text.substr(start, end - start);
        if (segment == "." || segment == "..") return false;
        start = end + 1;
    }
    return true;
}

}  // namespace

URLResolver::URLResolver(std::string base) : base_(std::move(base)) {
    if (auto resolved = resolveURLReference("x", base_); resolved && resolved->ends_with('x')) {
        resolved->pop_back();
        folder_ = std::move(*resolved);
    }
}

std::optional<std::string> URLResolver::resolve(std::string_view reference) const {
    if (folder_ && isPlainRelativePath(reference)) {
        std::string resolved;
        resolved.reserve(folder_->size() + reference.size());
        resolved.append(*folder_).append(reference);
        return resolved;
    }
    return resolveURLReference(reference, base_);
}

std::string urlLastPathComponent(std::string_view url) {
    const auto parsed = urls::parse_uri_reference(url);
    if (!parsed) return {};
    const auto segments = parsed->segments();
    if (segments.empty()) return {};
    // After a trailing slash the last segment is empty, so `/a/` gives the empty text.
    return std::string(segments.back());
}

}  // namespace velmora
