#pragma once

#include <cstdint>
#include <filesystem>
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

struct ByteRangeRequest {
    enum class Kind { whole, bytes, unsatisfiable };
    Kind kind = Kind::whole;
    std::int64_t first = 0;  // inclusive
    std::int64_t last = 0;   // inclusive

    static ByteRangeRequest whole() { return {}; }
    static ByteRangeRequest bytes(std::int64_t first, std::int64_t last) { return {Kind::bytes, first, last}; }
    static ByteRangeRequest unsatisfiable() { return {Kind::unsatisfiable}; }

    bool operator==(const ByteRangeRequest&) const = default;
};

ByteRangeRequest parseRangeHeader(std::optional<std::string_view> value, std::int64_t size);

// A regular file, whole or as the one byte range the request asks for.
// Without a content type the file's extension decides it. The file is opened
// for HEAD too: the connection sends the same headers without the bytes.
HttpResponse serveFile(const HttpRequest& request, const std::filesystem::path& file,
                       std::optional<std::string> contentType, std::string_view cacheControl);
// The same for a file already opened; `fileName` gives the type by its extension.
HttpResponse serveOpenedFile(const HttpRequest& request, FileBody::Opened opened, const std::filesystem::path& fileName,
                             std::optional<std::string> contentType, std::string_view cacheControl);

}  // namespace velmora

namespace velmora {

// A 200 answer with content made in memory.
HttpResponse contentResponse(std::string body, std::string_view contentType, std::string_view cacheControl);

// An HLS playlist made in memory, never cached.
HttpResponse playlistResponse(std::string text);

// 404 with the text "Not found.".
HttpResponse notFoundResponse();

}  // namespace velmora
