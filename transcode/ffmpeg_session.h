#pragma once

// Transcode sessions that run ffmpeg into their folder.
//
// A session turns one source into 6-second slot files on demand: a request
// for a slot that is not there keeps the current ffmpeg run when it will
// reach the slot within about 8 seconds of encoding, and otherwise starts a
// run at the slot; it then waits (100 seconds at most) until a watcher, which
// looks at the run's output every 0.12 seconds, commits the slot. ffmpeg is
// paused (SIGSTOP) more than 50 video slots ahead of the viewer and resumed
// (SIGCONT) at 24 or fewer. Subtitle tracks are extracted once per session
// into "sub<k>.vtt" and served as WebVTT per slot.
//
// Errors reach the waiting requests as TranscodeSession::Failure:
//   "ffmpeg stopped: <ffmpeg's last error lines>" (also "couldn't start
//   ffmpeg: …", and "stopped" when the owner stops the session),
//   "No such segment.", "The transcode didn't produce this segment in time."
// Irregular output (unreadable chunks, chunks out of order, hardware decoding
// given up) is logged and the last 20 notes are kept for the screens.

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/any_io_executor.hpp>
#include <boost/url/url.hpp>

#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/actor.h"
#include "transcode/managed_session.h"
#include "transcode/running_process.h"
#include "transcode/session_slots.h"
#include "transcode/webvtt.h"

namespace velmora {

// What tests change of a session; the defaults are the product's.
struct FFmpegSessionOptions {
    using Seconds = std::chrono::duration<double>;
    using Sleep = std::function<asio::awaitable<void>(Seconds)>;

    // Starts the ffmpeg runs; outlives the session. Required.
    ChildLauncher* launcher = nullptr;

    Seconds waitTimeout{100.0};     // of a request waiting for a slot, an init segment or the subtitles
    Seconds watcherInterval{0.12};  // between looks at the run's output
    Seconds subtitleWarmUp{4.0};    // from a run's start to the subtitle extraction
    std::function<std::chrono::system_clock::time_point()> now;  // system_clock::now when empty
    Sleep sleep;                                                 // sleepOnBootClock when empty
    // Where hardware decoding runs; sharedRenderNode() when empty.
    std::function<std::optional<std::filesystem::path>()> renderNode;
};

// Makes sessions over `setup.directory`, each taking over what an earlier
// session left there; never fails. The launcher outlives the sessions.
TranscodeSessionFactory ffmpegSessionFactory(ChildLauncher& launcher);

class FFmpegTranscodeSession final : public ManagedTranscodeSession,
                                     public Actor,
                                     public std::enable_shared_from_this<FFmpegTranscodeSession> {
public:
    static std::shared_ptr<FFmpegTranscodeSession> make(asio::any_io_executor executor, TranscodeSessionSetup setup,
                                                        FFmpegSessionOptions options = {});
    // Kills a run that is still going.
    ~FFmpegTranscodeSession() override;

    const std::string& id() const override { return setup_.id; }
    std::int64_t subtitleCount() const override;
    asio::awaitable<std::string> sessionMasterPlaylist(std::string uriPrefix) override;
    std::string sessionMediaPlaylist(Stream stream) const override;
    std::string subtitlePlaylist(std::int64_t track) const override;
    asio::awaitable<std::filesystem::path> sessionInitSegmentURL(Stream stream) override;
    asio::awaitable<std::filesystem::path> sessionSegmentURL(Stream stream, std::int64_t slot) override;
    asio::awaitable<std::string> sessionSubtitleSegment(std::int64_t track, std::int64_t slot) override;

    asio::awaitable<std::chrono::system_clock::time_point> lastAccess() override;
    asio::awaitable<TranscodeSnapshot> sessionSnapshot() override;
    asio::awaitable<void> stopRun() override;
    asio::awaitable<void> failWaiters(Failure failure) override;
    asio::awaitable<void> idleStopAndTrim(double idleSeconds) override;
    const TranscodePlan& plan() const override { return setup_.plan; }
    asio::awaitable<void> prewarmSession() override;

private:
    using Completion = asio::any_completion_handler<void(std::exception_ptr)>;

    struct Run {
        std::shared_ptr<RunningProcess> process;
        std::int32_t pid = 0;  // 0 until the start reached the strand
        std::int64_t start = 0;
        std::chrono::system_clock::time_point startedAt;
        RunChunks chunks;
        bool suspended = false;
    };

    struct Waiter {
        std::uint64_t id = 0;
        Stream stream;
        std::int64_t slot = 0;  // initSlot for the init segment
        Completion completion;
    };

    // The one extraction of the subtitle tracks and the requests waiting for it.
    struct SubtitleTask {
        bool done = false;
        std::vector<WebVTT> tracks;
        std::list<Waiter> waiters;
    };

    // Hands the start and the end of a run from the launcher's and the
    // process's threads to the strand, for as long as the session lives.
    struct ExitRelay;

    class Events : public SlotEvents {
    public:
        explicit Events(FFmpegTranscodeSession& session) : session_(session) {}
        void slotReady(const Stream& stream, std::int64_t slot) override;
        void diagnostic(const std::string& text) override;

    private:
        FFmpegTranscodeSession& session_;
    };

    FFmpegTranscodeSession(asio::any_io_executor executor, TranscodeSessionSetup setup, FFmpegSessionOptions options);

    asio::awaitable<std::string> masterPlaylistOnActor(std::string uriPrefix);
    asio::awaitable<std::filesystem::path> initSegmentOnActor(Stream stream);
    asio::awaitable<std::filesystem::path> segmentOnActor(Stream stream, std::int64_t slot);
    asio::awaitable<std::string> subtitleSegmentOnActor(std::int64_t track, std::int64_t slot);
    asio::awaitable<TranscodeSnapshot> snapshotOnActor();
    asio::awaitable<void> stopRunOnActor();
    asio::awaitable<void> failWaitersOnActor(Failure failure);
    asio::awaitable<void> idleStopAndTrimOnActor(double idleSeconds);
    asio::awaitable<void> prewarmOnActor();
    asio::awaitable<std::chrono::system_clock::time_point> lastAccessOnActor();

    // Runs.
    bool hasStream(const Stream& stream) const;
    void ensureRun(std::int64_t slot, const Stream& stream);
    void startRun(std::int64_t slot);
    void stopCurrentRun();
    void endRun();
    void handleRunStart(std::int64_t runID, std::int32_t pid, std::exception_ptr failure);
    void handleRunExit(std::int64_t runID, std::int32_t status, bool stopped);
    bool collectChunks();
    void throttleRun();
    static asio::awaitable<void> watch(std::weak_ptr<FFmpegTranscodeSession> session, std::uint64_t generation);

    // Waiters, failures and diagnostics.
    asio::awaitable<void> waitFor(Stream stream, std::int64_t slot);
    bool isReady(const Stream& stream, std::int64_t slot);
    void startTimeOut(std::uint64_t waiterID);
    static asio::awaitable<void> timeOutLater(std::weak_ptr<FFmpegTranscodeSession> session,
                                              FFmpegSessionOptions::Sleep sleep, FFmpegSessionOptions::Seconds length,
                                              std::uint64_t waiterID);
    void timeOutWaiter(std::uint64_t waiterID);
    void resumeWaiters(const Stream& stream, std::int64_t slot);
    void failAllWaiters(std::exception_ptr error);
    void failUnservedWaiters();
    void resume(Completion completion, std::exception_ptr error);
    void recordFailure(const std::string& text);
    void noteDiagnostic(const std::string& text);

    // Subtitles.
    asio::awaitable<std::vector<WebVTT>> subtitleTracks();
    std::shared_ptr<SubtitleTask> startSubtitleExtraction();
    void finishSubtitleExtraction(const std::shared_ptr<SubtitleTask>& task, std::exception_ptr error,
                                  std::vector<WebVTT> tracks);
    static asio::awaitable<void> warmUpSubtitles(std::weak_ptr<FFmpegTranscodeSession> session,
                                                 FFmpegSessionOptions::Sleep sleep,
                                                 FFmpegSessionOptions::Seconds delay);

    std::chrono::system_clock::time_point now() const;

    const TranscodeSessionSetup setup_;
    const FFmpegSessionOptions options_;
    const boost::urls::url source_;
    const bool fromStartOnly_;
    const std::vector<Stream> streams_;
    Events events_{*this};
    std::shared_ptr<ExitRelay> exitRelay_;

    SessionSlots slots_;
    bool hardwareDecode_ = false;
    std::optional<Run> run_;
    std::int64_t runCount_ = 0;
    bool finishedAtEnd_ = false;
    std::list<Waiter> waiters_;
    std::uint64_t nextWaiterID_ = 1;
    // A watcher runs while its generation is the current one; stopping a run moves on.
    std::uint64_t watcherGeneration_ = 0;
    bool watching_ = false;
    std::optional<std::string> failure_;
    std::vector<std::string> diagnostics_;
    std::shared_ptr<SubtitleTask> subtitleTask_;
    std::optional<double> speed_;
    std::int64_t playhead_ = 0;
    std::chrono::system_clock::time_point lastAccess_;
};

}  // namespace velmora
