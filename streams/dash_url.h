#pragma once

// RFC 3986 reference resolution for the addresses of a DASH manifest.

#include <optional>
#include <string>
#include <string_view>

namespace velmora {

// `reference` resolved against the absolute `base`, dot segments removed;
// nothing when `reference` is no URI reference or `base` is not absolute.
std::optional<std::string> resolveURLReference(std::string_view reference, std::string_view base);

// `text` with every character a URL fragment may not hold percent-encoded
// ("a b" → "a%20b"; "%" itself becomes "%25").
std::string percentEncodedForFragment(std::string_view text);

// Resolves many references against one base: plain relative paths (the
// usual segment names) are appended to the base's folder without a parse;
// anything else goes through `resolveURLReference`. Same results either way.
class URLResolver {
public:
    explicit URLResolver(std::string base);
    std::optional<std::string> resolve(std::string_view reference) const;

private:
    std::string base_;
    std::optional<std::string> folder_;  // the base resolved against "x", without the "x"
};

// The last path segment of an address, percent-decoded (the query left out); the empty
// text when it has none.
std::string urlLastPathComponent(std::string_view url);

}  // namespace velmora
