#pragma once

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/user_error.h"

namespace velmora {

namespace asio = boost::asio;

struct MediaInfo;

// One running transcode of a source into HLS with fragmented-MP4 segments.
// Implementations are actors: the awaitable operations run on their strand.
class TranscodeSession {
public:
    // A rendition: the video ("v") or audio track N ("a" + N).
    struct Stream {
        enum class Kind { video, audio };
        Kind kind = Kind::video;
        std::int64_t number = 0;

        static Stream video() { return {}; }
        static Stream audio(std::int64_t number) { return {Kind::audio, number}; }
        // "v" or "a" + N: the prefix of the rendition's files.
        std::string name() const;

        bool operator==(const Stream&) const = default;
    };

    class Failure : public UserError {
    public:
        enum class Kind { ffmpeg, noSuchSegment, timedOut };

        static Failure ffmpeg(const std::string& message) { return {Kind::ffmpeg, "ffmpeg stopped: " + message}; }
        static Failure noSuchSegment() { return {Kind::noSuchSegment, "No such segment."}; }
        static Failure timedOut() { return {Kind::timedOut, "The transcode didn't produce this segment in time."}; }

        Kind kind() const { return kind_; }

    private:
        Failure(Kind kind, const std::string& sentence) : UserError(sentence), kind_(kind) {}
        Kind kind_;
    };

    virtual ~TranscodeSession() = default;

    // 20 lower-case hexadecimal digits; also the session's cache folder name.
    virtual const std::string& id() const = 0;
    // Number of subtitle tracks in the session's fixed plan.
    virtual std::int64_t subtitleCount() const = 0;

    // Master playlist with every rendition URI under `uriPrefix` ("/hls/<id>/").
    // May wait for the first video init segment. Throws `Failure`.
    virtual asio::awaitable<std::string> sessionMasterPlaylist(std::string uriPrefix) = 0;
    // Media playlist of a rendition, from the fixed plan; does not wait.
    virtual std::string sessionMediaPlaylist(Stream stream) const = 0;
    // Media playlist of subtitle track `track` ("s" + N, "vtt", no init
    // segment), from the fixed plan; does not wait. `track` is in range.
    virtual std::string subtitlePlaylist(std::int64_t track) const = 0;
    // File of the rendition's init segment, once written. Throws `Failure`.
    virtual asio::awaitable<std::filesystem::path> sessionInitSegmentURL(Stream stream) = 0;
    // File of segment `slot`, once written; may wait up to 100 s. Throws `Failure`.
    virtual asio::awaitable<std::filesystem::path> sessionSegmentURL(Stream stream, std::int64_t slot) = 0;
    // WebVTT text of subtitle track `track` for `slot`. Throws `Failure`.
    virtual asio::awaitable<std::string> sessionSubtitleSegment(std::int64_t track, std::int64_t slot) = 0;
};

// "v" gives the video; "a" followed by a decimal integer gives that audio
// track; anything else gives nothing.
std::optional<TranscodeSession::Stream> parseStreamName(std::string_view text);

// Why a source cannot be transcoded; the message is the user's sentence.
class TranscodeRefusal : public UserError {
public:
    explicit TranscodeRefusal(const std::string& message) : UserError(message) {}
};

inline constexpr std::string_view noFFmpegTranscodeMessage =
    "The companion's ffmpeg didn't start. Install Velmora Companion again, or choose an ffmpeg folder in "
    "Settings \u2192 Transcoding.";

// The transcoding subsystem as the server sees it (an actor).
class TranscodeService {
public:
    virtual ~TranscodeService() = default;

    // The live session with `id`, or one rebuilt from the session registry;
    // nothing when the id is unknown or its source changed. Never throws.
    virtual asio::awaitable<std::shared_ptr<TranscodeSession>> transcodeSessionForID(std::string id) = 0;

    // The session for `source` (an absolute file path, or a web URL text),
    // made when new. Without a title it is named after the source. Throws
    // `TranscodeRefusal`.
    virtual asio::awaitable<std::shared_ptr<TranscodeSession>> transcodeSessionForSource(
        std::string source, std::shared_ptr<const MediaInfo> info, std::optional<std::string> title) = 0;
};

// Used while no transcoder exists: knows no sessions and refuses every source.
class NoTranscodeService final : public TranscodeService {
public:
    asio::awaitable<std::shared_ptr<TranscodeSession>> transcodeSessionForID(std::string id) override;
    asio::awaitable<std::shared_ptr<TranscodeSession>> transcodeSessionForSource(
        std::string source, std::shared_ptr<const MediaInfo> info, std::optional<std::string> title) override;
};

}  // namespace velmora
