#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/url/url.hpp>
#include <boost/url/url_view.hpp>
#include <nlohmann/json.hpp>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "base/http_fetch.h"

namespace velmora {

// What a link leads to: an HLS playlist the Apple TV plays itself, an
// MPEG-DASH manifest to relay, or anything else, taken for a video file.
enum class MediaURLKind { hls, dash, file };

NLOHMANN_JSON_SERIALIZE_ENUM(MediaURLKind, {
                                               {MediaURLKind::hls, "hls"},
                                               {MediaURLKind::dash, "dash"},
                                               {MediaURLKind::file, "file"},
                                           })

// The kind told by the path's extension alone, when it tells one.
std::optional<MediaURLKind> mediaKindFromExtension(boost::urls::url_view url);

// The kind told by a "Content-Type" value, when it tells one.
std::optional<MediaURLKind> mediaKindFromContentType(std::string_view contentType);

// The kind told by the first bytes of a body.
MediaURLKind mediaKindFromBody(std::string_view firstBytes);

// The kind of a link, by its extension or else by the type and first 2048
// bytes of a ranged GET. Never fails: an unanswered request gives `file`.
asio::awaitable<MediaURLKind> classifyMediaURL(boost::urls::url url, HttpClient& client,
                                               std::chrono::milliseconds timeout = std::chrono::seconds(10));

}  // namespace velmora
