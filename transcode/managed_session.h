#pragma once

// A transcode session as its owner, the transcode manager, sees it: besides
// what the server asks of it, its snapshot for the screens, stopping, and the
// idle stop of the sweep. The manager makes sessions through a factory, so
// its tests can stand in for ffmpeg.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "media/ffmpeg_tools.h"
#include "transcode/transcode_plan.h"
#include "transcode/transcode_service.h"
#include "transcode/video_encoding.h"

namespace velmora {

// What the screens show of a session.
struct TranscodeSnapshot {
    // In this order; `failed` carries `failure`.
    enum class State { failed, idle, encoding, paused, finished };

    std::string id;
    std::string title;
    std::string source;  // a file path or an absolute URL text
    TranscodePlan plan;
    State state = State::idle;
    std::optional<std::string> failure;  // the stored failure text when failed
    std::set<std::int64_t> readySlots;   // committed video slots, none negative
    std::int64_t playhead = 0;
    std::optional<std::int64_t> encodingSlot;  // absent without a run
    std::optional<double> speed;               // absent without a run
    bool hardwareDecode = false;
    std::chrono::system_clock::time_point lastAccess;
    std::vector<std::string> diagnostics;

    bool operator==(const TranscodeSnapshot&) const = default;
};

// "failed", "idle", "encoding", "paused" or "finished".
std::string rawValue(TranscodeSnapshot::State state);

class ManagedTranscodeSession : public TranscodeSession {
public:
    // When the session was last asked for something.
    virtual asio::awaitable<std::chrono::system_clock::time_point> lastAccess() = 0;
    virtual asio::awaitable<TranscodeSnapshot> sessionSnapshot() = 0;
    // Stops ffmpeg; the session stays usable and a later request starts a new run.
    virtual asio::awaitable<void> stopRun() = 0;
    // Fails every waiting request with `failure`.
    virtual asio::awaitable<void> failWaiters(Failure failure) = 0;
    // Stops a run idle for more than `idleSeconds` and deletes slot files far
    // behind the playhead.
    virtual asio::awaitable<void> idleStopAndTrim(double idleSeconds) = 0;
    // The plan the session was made with; it never changes.
    virtual const TranscodePlan& plan() const = 0;
    // Starts a run at slot 0 before the viewer asks, unless a run is going or
    // slot 0 is there already.
    virtual asio::awaitable<void> prewarmSession() = 0;
};

// What the manager hands a new session, in the order a session takes it.
struct TranscodeSessionSetup {
    std::string id;
    std::string source;  // a file path or an absolute URL text
    TranscodePlan plan;
    std::filesystem::path directory;
    FFmpegTools tools;
    std::shared_ptr<const VideoEncoding> encoder;
    bool allowSoftwareDecode = true;
};

using TranscodeSessionFactory =
    std::function<std::shared_ptr<ManagedTranscodeSession>(asio::any_io_executor, TranscodeSessionSetup)>;

}  // namespace velmora
