#pragma once

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/byte_stream.h"
#include "base/user_error.h"

namespace velmora {

namespace asio = boost::asio;

// A relayed segment: `bytes`, or, when `stream` is set, read from it while
// it is sent. `length` is unknown only for a stream whose origin gave none.
struct DASHSegmentBody {
    std::optional<std::int64_t> length = 0;
    std::string bytes;
    std::shared_ptr<ByteStream> stream;
};

// One MPEG-DASH stream relayed as HLS. Implementations are actors.
class DASHSession {
public:
    // What the relay does with the stream, decided when it opens. The tracks
    // stay inside the session; `masterPlaylist` lists them.
    struct Plan {
        enum class Kind { passthrough, transcode, refuse };
        Kind kind = Kind::refuse;
        // The summary (passthrough), the reason (transcode) or the refusal.
        std::string text;

        bool operator==(const Plan&) const = default;
    };

    // No such playlist, track, segment or period.
    class Failure : public UserError {
    public:
        Failure() : UserError("No such playlist.") {}
    };

    virtual ~DASHSession() = default;

    // "d" + the stable id of the manifest URL.
    virtual const std::string& id() const = 0;
    virtual asio::awaitable<std::string> title() = 0;
    virtual asio::awaitable<Plan> plan() = 0;

    // In one turn: the master playlist over the plan's tracks (none for a
    // refused stream), titled `title` or, without one, the session's title;
    // every playlist URI is `uriPrefix` + track name + ".m3u8".
    virtual asio::awaitable<std::string> masterPlaylist(std::optional<std::string> title, std::string uriPrefix) = 0;
    // Media playlist of a track; `proxied` names relayed "seg_"/"init_" files.
    // Throws `Failure` for an unknown track, other errors for the origin.
    virtual asio::awaitable<std::string> trackPlaylist(std::string track, bool proxied, std::string uriPrefix) = 0;
    // Bytes of entry `index` of a track, fetched from the origin by range.
    virtual asio::awaitable<std::string> proxiedSegment(std::string track, std::int64_t index) = 0;
    // The same segment, failing the same way once the origin's answer has
    // begun; its bytes may still be arriving.
    virtual asio::awaitable<DASHSegmentBody> proxiedSegmentBody(std::string track, std::int64_t index) {
        std::string bytes = co_await proxiedSegment(std::move(track), index);
        const auto length = static_cast<std::int64_t>(bytes.size());
        co_return DASHSegmentBody{length, std::move(bytes), nullptr};
    }
    // Init segment bytes of a track in a period, renamed where needed.
    virtual asio::awaitable<std::string> initSegment(std::string track, std::string periodID) = 0;
};

inline constexpr std::string_view noFFmpegDASHMessage =
    "The companion's ffmpeg didn't start, so it can't read DASH. Install Velmora Companion again, or choose an "
    "ffmpeg folder in Settings \u2192 Transcoding.";

// The stream relay as the server sees it (an actor).
class StreamService {
public:
    virtual ~StreamService() = default;

    // The session of a manifest URL, opened when new. Throws with the user's
    // sentence when the stream cannot be opened.
    virtual asio::awaitable<std::shared_ptr<DASHSession>> sessionForURL(std::string manifestURL) = 0;
    // The open session with `id`, or one reopened from the registry of known
    // streams; nothing otherwise. Never throws.
    virtual asio::awaitable<std::shared_ptr<DASHSession>> sessionForID(std::string id) = 0;
};

// Used while no stream relay exists: knows no sessions and opens none.
class NoStreamService final : public StreamService {
public:
    asio::awaitable<std::shared_ptr<DASHSession>> sessionForURL(std::string manifestURL) override;
    asio::awaitable<std::shared_ptr<DASHSession>> sessionForID(std::string id) override;
};

}  // namespace velmora
