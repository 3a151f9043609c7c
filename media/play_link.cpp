/*
 * Turns a file path or a link's text into a play link and back, and reads the path out of a file
 * URL. playLinkFor escapes the value and readPlayLink undoes it, so an item with a value that is
 * not empty survives the round trip. The functions share the scheme text and keep no state.
 */
#include "media/play_link.h"

#include <boost/url/encode.hpp>
#include <boost/url/parse.hpp>
#include <boost/url/rfc/unreserved_chars.hpp>

#include "base/ascii_case.h"

namespace velmora {
namespace {

constexpr std::string_view scheme = "velmora-companion";

}  // namespace

std::string playLinkFor(const PlayLinkItem& item) {
    const std::string_view name = item.kind == PlayLinkItem::Kind::path ? "path" : "url";
    // Slashes are escaped too: the path "/v/a b.mkv" becomes "path=%2Fv%2Fa%20b.mkv".
    return std::string(scheme) + "://play?" + std::string(name) + "=" +
           boost::urls::encode(item.value, boost::urls::unreserved_chars);
}

std::optional<std::string> localFilePath(std::string_view fileURL) {
    const auto parsed = boost::urls::parse_absolute_uri(fileURL);
    if (!parsed || asciiLowercased(parsed->scheme()) != "file") return std::nullopt;
    if (parsed->has_authority() && !parsed->encoded_host().empty() && parsed->encoded_host() != "localhost")
        return std::nullopt;
    std::string path = parsed->path();  // decoded
    if (!path.starts_with('/')) return std::nullopt;
    return path;
}

std::optional<PlayLinkItem> readPlayLink(std::string_view text) {
    const auto parsed = boost::urls::parse_uri(text);
    if (!parsed || parsed->scheme() != scheme) return std::nullopt;
    if (!parsed->has_authority() || parsed->encoded_host() != "play") return std::nullopt;
    if (!parsed->has_query()) return std::nullopt;
    // Decoded as a URL query, not as a form: "+" is a plus sign.
    boost::urls::encoding_opts options;
    options.space_as_plus = false;
    std::optional<std::string> path;
    std::optional<std::string> url;
    for (const auto& param : parsed->params(options)) {
        // An empty first item still counts as set: "path=&path=/a&url=b" skips the second path and
        // ends as the url "b".
        if (param.key == "path" && !path) path = param.has_value ? param.value : std::string();
        if (param.key == "url" && !url) url = param.has_value ? param.value : std::string();
    }
    // An item written without a value, or with an empty one, gives way to the other.
    if (path && !path->empty()) return PlayLinkItem{PlayLinkItem::Kind::path, *path};
    if (url && !url->empty()) return PlayLinkItem{PlayLinkItem::Kind::url, *url};
    return std::nullopt;
}

}  // namespace velmora
