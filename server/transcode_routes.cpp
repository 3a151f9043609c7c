/*
 * Answers one request for a name within a transcode. The route finds the session by its id, then
 * picks what to send from the name's extension and its underscore-separated parts: a playlist, an
 * init or media segment, or a piece of subtitles. Failures caught around the session's awaited
 * calls are kept as exception pointers and turned into 404 or 500 answers by one shared function.
 */
#include "server/transcode_routes.h"

#include "base/decimal_integer.h"
#include "base/file_names.h"
#include "base/split_text.h"
#include "base/user_error.h"
#include "http/http_answers.h"
#include "http/serve_file.h"
#include "transcode/transcode_service.h"

namespace velmora {

namespace {

// Rethrows to sort the failure by its type, so `failure` must hold an exception; a null pointer is
// not allowed here.
HttpResponse failureResponse(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const TranscodeSession::Failure& error) {
        if (error.kind() == TranscodeSession::Failure::Kind::noSuchSegment)
            return makeResponse(404, "No such segment.");
        return makeResponse(500, error.sentence());
    } catch (const UserError& error) {
        // Any other error goes on to the connection's one answer.
        return makeResponse(500, error.sentence());
    }
}

// "s" followed by a decimal integer.
std::optional<std::int64_t> subtitleNumber(std::string_view text) {
    // "s3" gives 3, while "s" alone, "3" and an empty text give nothing.
    if (text.size() < 2 || text.front() != 's') return std::nullopt;
    return parseDecimalInteger(text.substr(1));
}

// The init segment without a slot, else media segment `slot`.
asio::awaitable<HttpResponse> segmentResponse(HttpRequest request, std::shared_ptr<TranscodeSession> session,
                                              TranscodeSession::Stream stream, std::optional<std::int64_t> slot) {
    std::exception_ptr failure;
    try {
        std::filesystem::path segment;
        if (slot) {
            segment = co_await session->sessionSegmentURL(stream, *slot);
        } else {
            segment = co_await session->sessionInitSegmentURL(stream);
        }
        // Inside the try, so an error thrown while serving the file is answered like one from the
        // session. Clients may keep the segment for a day (86400 seconds).
        co_return serveFile(request, segment, "video/mp4", "max-age=86400");
    } catch (...) {
        failure = std::current_exception();
    }
    co_return failureResponse(failure);
}

}  // namespace

// `transcoder` is held by reference across the awaits, so it must outlive this coroutine.
asio::awaitable<HttpResponse> routeTranscode(HttpRequest request, std::string id, std::string name,
                                             TranscodeService& transcoder) {
    auto session = co_await transcoder.transcodeSessionForID(id);
    if (!session) co_return makeResponse(404, "This transcode is gone (the file changed or was removed).");

    const std::string base = baseName(name);
    const std::string extension = pathExtension(name);
    // "s2_15.vtt" splits into "s2" and "15": track 2, slot 15. Empty parts are dropped, so
    // "s2__15.vtt" means the same.
    auto parts = splitDroppingEmpty(base, '_');
    std::exception_ptr failure;

    if (extension == "m3u8") {
        if (parts.size() == 1) {
            if (auto stream = parseStreamName(base)) {
                co_return playlistResponse(session->sessionMediaPlaylist(*stream));
            }
            if (auto track = subtitleNumber(base)) {
                // Tracks count from 0: with two subtitles, "s1" passes and "s2" is not found.
                if (*track < 0 || *track >= session->subtitleCount()) co_return notFoundResponse();
                co_return playlistResponse(session->subtitlePlaylist(*track));
            }
        }
        // Reached by every other m3u8 name, whatever its parts, so an unknown playlist name gets
        // the master playlist and not a 404.
        try {
            // The prefix is this route's own path for the session.
            auto master = co_await session->sessionMasterPlaylist("/hls/" + id + "/");
            co_return playlistResponse(std::move(master));
        } catch (...) {
            failure = std::current_exception();
        }
        co_return failureResponse(failure);
    }

    if (extension == "mp4" && parts.size() == 2 && parts[1] == "init") {
        auto stream = parseStreamName(parts[0]);
        if (!stream) co_return notFoundResponse();
        co_return co_await segmentResponse(std::move(request), std::move(session), *stream, std::nullopt);
    }

    if (extension == "m4s" && parts.size() == 2) {
        auto stream = parseStreamName(parts[0]);
        auto slot = parseDecimalInteger(parts[1]);
        // Only the form is checked here; a slot the session rejects as `noSuchSegment` becomes a
        // 404 in `failureResponse`.
        if (!stream || !slot) co_return notFoundResponse();
        co_return co_await segmentResponse(std::move(request), std::move(session), *stream, *slot);
    }

    if (extension == "vtt" && parts.size() == 2) {
        auto track = subtitleNumber(parts[0]);
        auto slot = parseDecimalInteger(parts[1]);
        if (!track || !slot) co_return notFoundResponse();
        try {
            auto text = co_await session->sessionSubtitleSegment(*track, *slot);
            // Unlike media segments, subtitle text must be revalidated before a client reuses it.
            co_return contentResponse(std::move(text), mimeTypeForExtension("vtt"), "no-cache");
        } catch (...) {
            failure = std::current_exception();
        }
        co_return failureResponse(failure);
    }

    co_return notFoundResponse();
}

}  // namespace velmora
