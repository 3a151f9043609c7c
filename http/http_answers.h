#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http/http_message.h"

namespace velmora {

inline constexpr std::string_view plainTextType = "text/plain; charset=utf-8";

// A plain answer: the one header Content-Type and the text as body.
HttpResponse makeResponse(unsigned status, std::string_view text, std::string_view contentType = plainTextType);

// The decoded components of the request path (query left out, empty parts
// dropped), or nothing when a part does not decode to UTF-8, is "." or "..",
// or holds "/" or NUL.
std::optional<std::vector<std::string>> requestPathComponents(const HttpRequest& request);
bool pathEndsWithSlash(const HttpRequest& request);
// A query item named exactly "format" with exactly the value "json".
bool wantsJSON(const HttpRequest& request);

std::string mimeTypeForExtension(std::string_view extension);

}  // namespace velmora

namespace velmora {

// A 200 answer with content made in memory.
HttpResponse contentResponse(std::string body, std::string_view contentType, std::string_view cacheControl);

// An HLS playlist made in memory, never cached.
HttpResponse playlistResponse(std::string text);

// 404 with the text "Not found.".
HttpResponse notFoundResponse();

}  // namespace velmora
