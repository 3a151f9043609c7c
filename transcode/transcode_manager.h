#pragma once

// Owns every transcode session of the program: makes or reuses the session
// of a source, brings one back by id after a restart from the registry
// "sessions.json", reports, stops and sweeps them, and keeps the segment
// cache under the user's limit.
//
//   TranscodeManager manager(executor, {.root = hlsCacheDirectory(), ...}, probes);
//   co_await manager.setEnvironment({tools, settings, transcodeHardware(*tools, machine)});
//   auto session = co_await manager.transcodeSessionForSource(path, info, std::nullopt);
//
// transcodeSessionForSource throws TranscodeRefusal: the no-ffmpeg sentence
// (noFFmpegTranscodeMessage) before tools are set, the plan's refusal, or the
// factory's. transcodeSessionForID never throws: every problem gives no
// session. File-system errors of listing, measuring, deleting and writing are
// ignored; a folder that can't be listed counts as empty.

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/actor.h"
#include "base/async_limiter.h"
#include "media/ffmpeg_tools.h"
#include "media/probe_cache.h"
#include "transcode/hardware_support.h"
#include "transcode/managed_session.h"
#include "transcode/transcode_service.h"
#include "transcode/transcode_settings.h"
#include "transcode/video_encoding.h"

namespace velmora {

// What new sessions and the sweep use; replaced as a whole.
struct TranscodeEnvironment {
    std::optional<FFmpegTools> tools;
    TranscodeSettings settings;
    HardwareSupport hardware;

    bool operator==(const TranscodeEnvironment&) const = default;
};

// Runs without a request for longer than this are stopped by the sweep.
inline constexpr double transcodeIdleSeconds = 300;
// The sweep spares the folders of sessions used within this time.
inline constexpr std::chrono::seconds transcodeInUseSpan{600};

struct TranscodeManagerSetup {
    std::filesystem::path root;                         // one folder per session id
    std::optional<std::filesystem::path> registryFile;  // "sessions.json"; none: nothing is saved
    std::shared_ptr<const VideoEncoding> encoder;       // its name goes into the ids
    TranscodeSessionFactory makeSession;
    HardwareSupport hardware;                                    // of the environment until one is set
    std::function<std::chrono::system_clock::time_point()> now;  // system_clock::now when empty
    // Where the cache is walked and measured, off the strand; the strand's own executor when empty.
    asio::any_io_executor walkExecutor{};
    // Sessions wait for the first setEnvironment: the program listens before
    // ffmpeg is located, and "no ffmpeg" would then be a wrong answer.
    bool waitsForEnvironment = false;
};

class TranscodeManager final : public Actor, public TranscodeService {
public:
    // Reads the registry now: a file that does not read is kept as
    // an unreadable copy and logged, and the registry starts empty; an entry
    // whose value is no text is skipped (the file kept aside the same way).
    TranscodeManager(asio::any_io_executor executor, TranscodeManagerSetup setup, ProbeCache& probes);

    asio::awaitable<std::shared_ptr<TranscodeSession>> transcodeSessionForID(std::string id) override;
    asio::awaitable<std::shared_ptr<TranscodeSession>> transcodeSessionForSource(
        std::string source, std::shared_ptr<const MediaInfo> info, std::optional<std::string> title) override;

    // The same session as its owner sees it, for a sender that reads its plan and prewarms it.
    asio::awaitable<std::shared_ptr<ManagedTranscodeSession>> managedSessionForSource(
        std::string source, std::shared_ptr<const MediaInfo> info, std::optional<std::string> title);

    asio::awaitable<TranscodeEnvironment> environment();
    asio::awaitable<void> setEnvironment(TranscodeEnvironment environment);

    // One per live session, most recently used first.
    asio::awaitable<std::vector<TranscodeSnapshot>> transcodeSnapshots();
    // Stops ffmpeg and fails waiting requests with "stopped"; the session stays live.
    asio::awaitable<void> stopTranscode(std::string id);
    asio::awaitable<void> stopAllTranscodes();
    // Stops everything, forgets the live sessions (not the registry) and
    // deletes everything in the cache root.
    asio::awaitable<void> clearSegmentCache();
    // Idle stop of every session, then the oldest items of the cache root are
    // deleted until it is within the limit, sparing sessions in use.
    asio::awaitable<void> sweepTranscodes();
    // Drops registry entries whose file is gone and writes "sessions.json".
    asio::awaitable<void> saveTranscodeRegistry();
    // Bytes the cache root takes on disk, measured on the walk executor.
    asio::awaitable<std::int64_t> cacheSize();

    // id → source path or URL text.
    asio::awaitable<std::map<std::string, std::string>> registry();

private:
    using SessionPointer = std::shared_ptr<ManagedTranscodeSession>;

    SessionPointer sessionForSourceNow(const std::string& source, const MediaInfo& info,
                                                          const std::optional<std::string>& title);
    asio::awaitable<std::shared_ptr<TranscodeSession>> forIDOnActor(std::string id);
    asio::awaitable<SessionPointer> forSourceOnActor(std::string source, std::shared_ptr<const MediaInfo> info,
                                                     std::optional<std::string> title);
    asio::awaitable<TranscodeEnvironment> environmentOnActor();
    asio::awaitable<void> setEnvironmentOnActor(TranscodeEnvironment environment);
    asio::awaitable<std::vector<TranscodeSnapshot>> snapshotsOnActor();
    asio::awaitable<void> stopOnActor(std::optional<std::string> id);
    asio::awaitable<void> clearOnActor();
    asio::awaitable<void> sweepOnActor();
    asio::awaitable<void> saveOnActor();
    asio::awaitable<std::int64_t> measureCache() const;
    asio::awaitable<std::map<std::string, std::string>> registryOnActor();

    static asio::awaitable<void> stopSession(SessionPointer session);
    void saveRegistry();
    std::chrono::system_clock::time_point now() const;

    asio::awaitable<void> environmentSet();

    TranscodeEnvironment environment_;
    bool environmentSet_ = false;
    WaitingQueue environmentWaiters_;
    std::map<std::string, SessionPointer> sessions_;
    std::map<std::string, std::string> known_;
    TranscodeManagerSetup setup_;
    ProbeCache& probes_;
};

}  // namespace velmora
