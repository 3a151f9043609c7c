/*
 * Turns request paths and queries into values a route can compare, and builds answers whose whole
 * body is in memory. A path is cut at its slashes first and decoded part by part afterwards, so an
 * escaped slash can't pass for a separator. The functions share no mutable state; the one static
 * table is only read once built.
 */
#include "http/http_answers.h"

#include <boost/url/pct_string_view.hpp>

#include <algorithm>
#include <map>

#include "base/ascii_case.h"
#include "base/split_text.h"
#include "base/utf8_text.h"

namespace velmora {

namespace {

// The checks run on the decoded text, since escapes can hide what they look for: "%2e%2e" becomes
// ".." and "a%2Fb" becomes "a/b", and both are refused. A malformed escape such as "%4" already
// fails before decoding.
std::optional<std::string> decodeComponent(std::string_view part) {
    auto encoded = boost::urls::make_pct_string_view(part);
    if (!encoded) return std::nullopt;
    std::string decoded = encoded->decode();
    if (!isValidUTF8(decoded)) return std::nullopt;
    if (decoded == "." || decoded == "..") return std::nullopt;
    if (decoded.find('/') != std::string::npos || decoded.find('\0') != std::string::npos) return std::nullopt;
    return decoded;
}

}  // namespace

HttpResponse makeResponse(unsigned status, std::string_view text, std::string_view contentType) {
    HttpResponse response;
    response.status = status;
    response.headers.emplace_back("Content-Type", std::string(contentType));
    response.body = std::string(text);
    return response;
}

// "/a//b%20c/" gives "a" and "b c"; "/" gives an empty list, which is not the same as nothing, the
// result for a refused path.
std::optional<std::vector<std::string>> requestPathComponents(const HttpRequest& request) {
    std::string_view path = request.path();
    std::vector<std::string> components;
    components.reserve(static_cast<std::size_t>(std::count(path.begin(), path.end(), '/')));
    while (!path.empty()) {
        const std::size_t slash = path.find('/');
        const std::string_view part = path.substr(0, slash);
        // The last part has no slash after it: npos + 1 would wrap to 0, remove nothing and loop
        // forever.
        path.remove_prefix(slash == std::string_view::npos ? path.size() : slash + 1);
        if (part.empty()) continue;
        // Most parts hold no escape: they decode to themselves.
        if (part.find('%') == std::string_view::npos) {
            // The rules of `decodeComponent`, to be kept in step with it; "/" needs no check here
            // because the part was cut at one.
            if (part == "." || part == ".." || part.find('\0') != std::string_view::npos || !isValidUTF8(part))
                return std::nullopt;
            components.emplace_back(part);
            continue;
        }
        auto decoded = decodeComponent(part);
        if (!decoded) return std::nullopt;
        components.push_back(std::move(*decoded));
    }
    return components;
}

bool pathEndsWithSlash(const HttpRequest& request) { return request.path().ends_with('/'); }

bool wantsJSON(const HttpRequest& request) {
    for (const auto& [name, value] : request.queryItems()) {
        if (name == "format" && value == "json") return true;
    }
    return false;
}

std::string mimeTypeForExtension(std::string_view extension) {
    // Keys are lower case, without a dot, because the lookup lowercases the extension: "MP4" is
    // found, ".mp4" gets the fallback type.
    static const std::map<std::string, std::string, std::less<>> types = {
        {"m3u8", "application/vnd.apple.mpegurl"},
        {"m4s", "video/mp4"},
        {"mp4", "video/mp4"},
        {"m4v", "video/mp4"},
        {"mov", "video/quicktime"},
        {"mkv", "video/x-matroska"},
        {"mk3d", "video/x-matroska"},
        {"webm", "video/webm"},
        {"ts", "video/mp2t"},
        {"m2ts", "video/mp2t"},
        {"mts", "video/mp2t"},
        {"m2t", "video/mp2t"},
        {"avi", "video/x-msvideo"},
        {"divx", "video/x-msvideo"},
        {"vtt", "text/vtt; charset=utf-8"},
        {"srt", "application/x-subrip"},
        {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},
        {"png", "image/png"},
        {"json", "application/json"},
        {"html", "text/html; charset=utf-8"},
    };
    auto found = types.find(asciiLowercased(extension));
    return found == types.end() ? "application/octet-stream" : found->second;
}

}  // namespace velmora

namespace velmora {

HttpResponse contentResponse(std::string body, std::string_view contentType, std::string_view cacheControl) {
    HttpResponse response;
    response.headers = {{"Content-Type", std::string(contentType)}, {"Cache-Control", std::string(cacheControl)}};
    response.body = std::move(body);
    return response;
}

HttpResponse playlistResponse(std::string text) {
    return contentResponse(std::move(text), mimeTypeForExtension("m3u8"), "no-cache");
}

HttpResponse notFoundResponse() { return makeResponse(404, "Not found."); }

}  // namespace velmora
