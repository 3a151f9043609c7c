/*
 * Sorts a media link into hls, dash or file, taking the cheapest evidence first. classifyMediaURL
 * looks at the path's extension, which needs no request, and only when that tells nothing fetches
 * the start of the body. The answer's Content-Type is asked next and its bytes last. The extension
 * and Content-Type checks return nothing when undecided, which hands over to the next step, while
 * the body check has an answer for any input.
 */
#include "media/link_kind.h"

#include <unordered_set>

#include "base/ascii_case.h"
#include "base/log.h"
#include "media/link_redact.h"

namespace velmora {
namespace {

// The requested range, the body limit and mediaKindFromBody share this number, so the bytes
// fetched are the bytes examined.
constexpr std::size_t sniffedBytes = 2048;

const std::unordered_set<std::string>& hlsMIMETypes() {
    static const std::unordered_set<std::string> types{"application/vnd.apple.mpegurl", "application/x-mpegurl",
                                                       "audio/mpegurl", "audio/x-mpegurl"};
    return types;
}

// Uses the last non-empty segment, so a trailing slash does no harm: "/a/Movie.MP4/" gives "mp4".
// A name without a dot, one whose only dot comes first (".mp4") and one that ends with a dot all
// give an empty string.
std::string pathExtension(boost::urls::url_view url) {
    std::string last;
    for (const auto& segment : url.segments()) {
        if (!segment.empty()) last = segment;
    }
    const auto dot = last.rfind('.');
    if (dot == std::string::npos || dot == 0) return {};
    return asciiLowercased(std::string_view(last).substr(dot + 1));
}

bool startsPlaylist(std::string_view body) {
    constexpr std::string_view marker = "#EXTM3U";
    constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";
    // Some servers send a UTF-8 byte order mark before the text, which would otherwise hide the
    // marker.
    if (body.starts_with(byteOrderMark)) body.remove_prefix(byteOrderMark.size());
    return body.starts_with(marker);
}

// The body decides early once it starts a playlist or shows "<MPD"; reading
// further could only waste the transfer.
bool answerDecides(const FetchResponse& response) {
    // classifyMediaURL asks the header before the body, so a telling type makes the rest of the
    // transfer needless.
    if (mediaKindFromContentType(response.header("Content-Type").value_or(""))) return true;
    return startsPlaylist(response.body) || response.body.find("<MPD") != std::string::npos;
}

}  // namespace

std::optional<MediaURLKind> mediaKindFromExtension(boost::urls::url_view url) {
    static const std::unordered_set<std::string> fileExtensions{"mp4",  "m4v", "mov",  "mkv",
                                                                "webm", "ts",  "m2ts", "avi"};
    const std::string extension = pathExtension(url);
    if (extension == "m3u8" || extension == "m3u") return MediaURLKind::hls;
    if (extension == "mpd") return MediaURLKind::dash;
    if (fileExtensions.contains(extension)) return MediaURLKind::file;
    return std::nullopt;
}

std::optional<MediaURLKind> mediaKindFromContentType(std::string_view contentType) {
    std::string_view first;
    while (!contentType.empty()) {
        const auto semicolon = contentType.find(';');
        const std::string_view piece = contentType.substr(0, semicolon);
        contentType = semicolon == std::string_view::npos ? std::string_view() : contentType.substr(semicolon + 1);
        // Skips empty pieces, so ";audio/mpegurl; charset=utf-8" still yields "audio/mpegurl". A
        // piece of blanks counts as found and trims to nothing, which gives no kind.
        if (!piece.empty()) {
            first = piece;
            break;
        }
    }
    const auto start = first.find_first_not_of(" \t");
    first = start == std::string_view::npos ? std::string_view()
                                            : first.substr(start, first.find_last_not_of(" \t") - start + 1);
    const std::string type = asciiLowercased(first);
    if (hlsMIMETypes().contains(type)) return MediaURLKind::hls;
    if (type == "application/dash+xml") return MediaURLKind::dash;
    return std::nullopt;
}

// Works on the bytes: the markers are ASCII, and replacing invalid UTF-8
// never joins or splits ASCII bytes, so decoding first would change nothing.
MediaURLKind mediaKindFromBody(std::string_view firstBytes) {
    firstBytes = firstBytes.substr(0, sniffedBytes);
    // The playlist test goes first and looks only at the start, so a playlist that mentions "<MPD"
    // further on stays hls.
    if (startsPlaylist(firstBytes)) return MediaURLKind::hls;
    if (firstBytes.find("<MPD") != std::string_view::npos) return MediaURLKind::dash;
    return MediaURLKind::file;
}

asio::awaitable<MediaURLKind> classifyMediaURL(boost::urls::url url, HttpClient& client,
                                               std::chrono::milliseconds timeout) {
    if (const auto kind = mediaKindFromExtension(url)) co_return *kind;
    FetchRequest request;
    request.url = std::string(url.buffer());
    // Both ends of a byte range are included, so 0 to 2047 asks for 2048 bytes.
    request.range = {0, static_cast<std::int64_t>(sniffedBytes) - 1};
    request.timeout = timeout;
    // A server may ignore the range and answer with the whole file, so the body gets its own
    // limit.
    request.maxBodyBytes = sniffedBytes;
    request.stopWhen = answerDecides;
    FetchResponse response;
    try {
        response = co_await client.fetch(std::move(request));
    } catch (const std::exception& error) {
        serverLog().debug("Could not look at %{public}s: %{public}s", linkForLog(url), std::string(error.what()));
        co_return MediaURLKind::file;
    }
    if (const auto kind = mediaKindFromContentType(response.header("Content-Type").value_or(""))) co_return *kind;
    co_return mediaKindFromBody(response.body);
}

}  // namespace velmora
