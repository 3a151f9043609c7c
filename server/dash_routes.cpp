/*
 * Answers one request under a DASH stream's path by matching the form of the name. The session is
 * looked up first, and an unknown id ends in 404. The branches then run from the most specific
 * name to the least: the fixed master playlist, track playlists, segments, init segments, and last
 * whatever else ends in ".m3u8". For tracks and segments, an exception from the session is caught
 * and handed to one function that picks the status.
 */
#include "server/dash_routes.h"

#include "base/decimal_integer.h"
#include "base/file_names.h"
#include "base/split_text.h"
#include "base/user_error.h"
#include "http/http_answers.h"
#include "streams/stream_service.h"

namespace velmora {

namespace {

HttpResponse failureResponse(std::exception_ptr failure) {
    try {
        // The handlers are tried in order, so a DASHSession::Failure gives 404 even if it is a
        // UserError too. An exception that matches neither leaves this function and the coroutine
        // that called it.
        std::rethrow_exception(failure);
    } catch (const DASHSession::Failure&) {
        return makeResponse(404, "No such playlist.");
    } catch (const UserError& error) {
        // The origin's failure, said for the user; any other error goes on to
        // the connection's one answer.
        return makeResponse(502, error.sentence());
    }
}

HttpResponse segmentResponse(std::string bytes) { return contentResponse(std::move(bytes), "video/mp4", "no-cache"); }

// A relayed segment goes on to the client while it still arrives from the origin.
HttpResponse segmentResponse(DASHSegmentBody body) {
    // Without a stream the bytes are already complete and go out as an ordinary body.
    if (!body.stream) return segmentResponse(std::move(body.bytes));
    HttpResponse response = contentResponse({}, "video/mp4", "no-cache");
    response.stream = StreamBody{body.length, std::move(body.stream)};
    return response;
}

// "f" (relayed flavour), then the kind letter v, a or t, then decimal digits.
bool isTrackPlaylistBase(std::string_view base) {
    if (base.starts_with('f')) base.remove_prefix(1);
    // The letter needs at least one digit after it: "fv12" is tested as "v12" and passes, while
    // "v" and "fv" fail.
    if (base.size() < 2 || (base[0] != 'v' && base[0] != 'a' && base[0] != 't')) return false;
    return base.substr(1).find_first_not_of("0123456789") == std::string_view::npos;
}

// At most two splits at "_"; empty parts are dropped and count as none, and
// the rest (with any further "_") is the third part.
std::vector<std::string> splitInitName(std::string_view base) {
    std::vector<std::string> parts;
    // "init_v0_1_2" gives "init", "v0" and "1_2". "init_v0_" gives only two parts, which the
    // caller answers with not found.
    while (parts.size() < 2) {
        auto mark = base.find('_');
        if (mark == std::string_view::npos) break;
        if (mark > 0) parts.emplace_back(base.substr(0, mark));
        base.remove_prefix(mark + 1);
    }
    if (!base.empty()) parts.emplace_back(base);
    return parts;
}

}  // namespace

asio::awaitable<HttpResponse> routeDASH(HttpRequest request, std::string id, std::string name, StreamService& streams) {
    auto session = co_await streams.sessionForID(id);
    if (!session) co_return makeResponse(404, "This stream is gone.");

    std::string prefix = "/dash/" + id + "/";
    std::string base = baseName(name);
    // This views the coroutine's own copy of the name, so it stays valid across each co_await.
    std::string_view text = name;
    std::exception_ptr failure;

    // Must come before the last ".m3u8" branch, which would take "src" as an ordinary base name.
    if (name == "src.m3u8") {
        // A track name written straight after this prefix begins with "f", which the next branch
        // reads as the relayed flavour.
        co_return playlistResponse(co_await session->masterPlaylist(std::nullopt, prefix + "f"));
    }
    if (text.ends_with(".m3u8") && isTrackPlaylistBase(base)) {
        bool proxied = base.starts_with('f');
        std::string track = proxied ? base.substr(1) : base;
        try {
            auto playlist = co_await session->trackPlaylist(track, proxied, prefix);
            co_return playlistResponse(std::move(playlist));
        } catch (...) {
            failure = std::current_exception();
        }
        co_return failureResponse(failure);
    }
    if (text.starts_with("seg_") && text.ends_with(".m4s")) {
        auto parts = splitDroppingEmpty(base, '_');
        // "seg_v0_12.m4s" asks for index 12 of track "v0". A part too many or too few, or an index
        // that does not parse, is not found.
        std::optional<std::int64_t> index = parts.size() == 3 ? parseDecimalInteger(parts[2]) : std::nullopt;
        if (!index) co_return notFoundResponse();
        try {
            auto body = co_await session->proxiedSegmentBody(parts[1], *index);
            co_return segmentResponse(std::move(body));
        } catch (...) {
            failure = std::current_exception();
        }
        co_return failureResponse(failure);
    }
    if (text.starts_with("init_") && text.ends_with(".mp4")) {
        auto parts = splitInitName(base);
        if (parts.size() != 3) co_return notFoundResponse();
        try {
            auto bytes = co_await session->initSegment(parts[1], parts[2]);
            co_return segmentResponse(std::move(bytes));
        } catch (...) {
            failure = std::current_exception();
        }
        co_return failureResponse(failure);
    }
    // Reached only by names that are not track playlists, so "movie.m3u8" passes "movie" on, with
    // a prefix that lacks the "f".
    if (text.ends_with(".m3u8")) {
        co_return playlistResponse(co_await session->masterPlaylist(base, prefix));
    }
    co_return notFoundResponse();
}

}  // namespace velmora
