#include "transcode/ffmpeg_session.h"

#include <boost/asio/async_result.hpp>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/url/parse.hpp>

#include <algorithm>
#include <csignal>
#include <mutex>
#include <system_error>

#include "base/atomic_file.h"
#include "base/log.h"
#include "base/process_runner.h"
#include "base/split_text.h"
#include "base/utf8_text.h"
#include "media/media_probe.h"
#include "transcode/boot_clock_sleep.h"
#include "transcode/ffmpeg_registry.h"
#include "transcode/hardware_support.h"
#include "transcode/hls_playlists.h"
#include "transcode/run_policy.h"
#include "transcode/transcode_arguments.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t keptDiagnostics = 20;

// A URL with a scheme as given; anything else is a file path.
boost::urls::url sourceURL(const std::string& source) {
    const auto parsed = boost::urls::parse_absolute_uri(source);
    if (parsed && parsed->scheme().size() > 1) return boost::urls::url(*parsed);
    return fileURL(source);
}

std::vector<Stream> streamsOf(const TranscodePlan& plan) {
    std::vector<Stream> streams{Stream::video()};
    for (std::size_t index = 0; index < plan.audio.size(); ++index)
        streams.push_back(Stream::audio(static_cast<std::int64_t>(index)));
    return streams;
}

std::string describe(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& caught) {
        return caught.what();
    } catch (...) {
        return "unknown error";
    }
}

std::string lastLine(const std::string& text) {
    const auto lines = splitDroppingEmpty(text, '\n');
    return lines.empty() ? std::string() : std::string(lines.back());
}

// Runs off the session's strand and holds none of the session.
asio::awaitable<std::vector<WebVTT>> extractSubtitles(fs::path ffmpeg, TranscodePlan plan, boost::urls::url source,
                                                      fs::path folder) {
    std::vector<std::string> arguments = subtitleArguments(plan, source, folder);
    ProcessRunner::Output output = co_await ProcessRunner::runTool(ffmpeg, std::move(arguments));
    if (output.status != 0) throw TranscodeSession::Failure::ffmpeg(output.stderrText());
    std::vector<WebVTT> tracks;
    for (std::size_t track = 0; track < plan.subtitles.size(); ++track) {
        auto text = readFile(folder / ("sub" + std::to_string(track) + ".vtt")).value_or("");
        if (!isValidUTF8(text)) text.clear();
        tracks.push_back(parseWebVTT(text));
    }
    co_return tracks;
}

}  // namespace

struct FFmpegTranscodeSession::ExitRelay {
    explicit ExitRelay(asio::strand<asio::any_io_executor> target) : strand(std::move(target)) {}

    std::mutex lock;
    // Dropped with the session: an ffmpeg may end after the event loop is gone, and
    // neither posting to nor releasing a strand of a destroyed loop is allowed.
    std::optional<asio::strand<asio::any_io_executor>> strand;
    std::weak_ptr<FFmpegTranscodeSession> session;
};

void FFmpegTranscodeSession::Events::slotReady(const Stream& stream, std::int64_t slot) {
    session_.resumeWaiters(stream, slot);
}

void FFmpegTranscodeSession::Events::diagnostic(const std::string& text) { session_.noteDiagnostic(text); }

std::shared_ptr<ManagedTranscodeSession> makeFFmpegTranscodeSession(asio::any_io_executor executor,
                                                                    TranscodeSessionSetup setup) {
    return FFmpegTranscodeSession::make(std::move(executor), std::move(setup));
}

std::shared_ptr<FFmpegTranscodeSession> FFmpegTranscodeSession::make(asio::any_io_executor executor,
                                                                     TranscodeSessionSetup setup,
                                                                     FFmpegSessionOptions options) {
    std::shared_ptr<FFmpegTranscodeSession> session(
        new FFmpegTranscodeSession(std::move(executor), std::move(setup), std::move(options)));
    session->exitRelay_->session = session;
    return session;
}

FFmpegTranscodeSession::FFmpegTranscodeSession(asio::any_io_executor executor, TranscodeSessionSetup setup,
                                               FFmpegSessionOptions options)
    : Actor(std::move(executor)), setup_(std::move(setup)), options_(std::move(options)),
      source_(sourceURL(setup_.source)), fromStartOnly_(isPlaylistSource(source_)), streams_(streamsOf(setup_.plan)),
      exitRelay_(std::make_shared<ExitRelay>(strand())), slots_(setup_.directory),
      hardwareDecode_(setup_.plan.video.hardwareDecode), lastAccess_(now()) {}

FFmpegTranscodeSession::~FFmpegTranscodeSession() {
    {
        std::lock_guard guard(exitRelay_->lock);
        exitRelay_->strand.reset();
    }
    // An ffmpeg that nobody collects would only fill the folder.
    if (run_) {
        run_->process->stop();
        unregisterFFmpegPID(run_->pid);
        slots_.removeRunFiles(run_->chunks.id);
    }
}

std::chrono::system_clock::time_point FFmpegTranscodeSession::now() const {
    return options_.now ? options_.now() : std::chrono::system_clock::now();
}

std::int64_t FFmpegTranscodeSession::subtitleCount() const {
    return static_cast<std::int64_t>(setup_.plan.subtitles.size());
}

std::string FFmpegTranscodeSession::sessionMediaPlaylist(Stream stream) const {
    return transcodeMediaPlaylist(setup_.plan, stream.name(), "m4s", stream.name() + "_init.mp4");
}

std::string FFmpegTranscodeSession::subtitlePlaylist(std::int64_t track) const {
    return transcodeMediaPlaylist(setup_.plan, "s" + std::to_string(track), "vtt", std::nullopt);
}

// Public operations hop onto the strand.

asio::awaitable<std::string> FFmpegTranscodeSession::sessionMasterPlaylist(std::string uriPrefix) {
    return onActor(masterPlaylistOnActor(std::move(uriPrefix)));
}

asio::awaitable<std::filesystem::path> FFmpegTranscodeSession::sessionInitSegmentURL(Stream stream) {
    return onActor(initSegmentOnActor(stream));
}

asio::awaitable<std::filesystem::path> FFmpegTranscodeSession::sessionSegmentURL(Stream stream, std::int64_t slot) {
    return onActor(segmentOnActor(stream, slot));
}

asio::awaitable<std::string> FFmpegTranscodeSession::sessionSubtitleSegment(std::int64_t track, std::int64_t slot) {
    return onActor(subtitleSegmentOnActor(track, slot));
}

asio::awaitable<std::chrono::system_clock::time_point> FFmpegTranscodeSession::lastAccess() {
    return onActor(lastAccessOnActor());
}

asio::awaitable<TranscodeSnapshot> FFmpegTranscodeSession::sessionSnapshot() { return onActor(snapshotOnActor()); }

asio::awaitable<void> FFmpegTranscodeSession::stopRun() { return onActor(stopRunOnActor()); }

asio::awaitable<void> FFmpegTranscodeSession::failWaiters(Failure failure) {
    return onActor(failWaitersOnActor(std::move(failure)));
}

asio::awaitable<void> FFmpegTranscodeSession::idleStopAndTrim(double idleSeconds) {
    return onActor(idleStopAndTrimOnActor(idleSeconds));
}

asio::awaitable<void> FFmpegTranscodeSession::prewarmSession() { return onActor(prewarmOnActor()); }

// Serving.

asio::awaitable<std::string> FFmpegTranscodeSession::masterPlaylistOnActor(std::string uriPrefix) {
    const auto self = shared_from_this();
    lastAccess_ = now();
    if (!slots_.videoCodecs()) {
        if (!slots_.isInitReady(Stream::video())) ensureRun(playhead_, Stream::video());
        co_await waitFor(Stream::video(), initSlot);
    }
    const std::string fallback = setup_.plan.video.codec == TranscodePlan::Video::Codec::h264 ? "avc1" : "hvc1";
    co_return transcodeMasterPlaylist(setup_.plan, uriPrefix, slots_.videoCodecs().value_or(fallback));
}

asio::awaitable<std::filesystem::path> FFmpegTranscodeSession::initSegmentOnActor(Stream stream) {
    const auto self = shared_from_this();
    if (!hasStream(stream)) throw Failure::noSuchSegment();
    lastAccess_ = now();
    if (!slots_.isInitReady(stream)) {
        ensureRun(playhead_, stream);
        co_await waitFor(stream, initSlot);
    }
    co_return slots_.initFile(stream);
}

asio::awaitable<std::filesystem::path> FFmpegTranscodeSession::segmentOnActor(Stream stream, std::int64_t slot) {
    const auto self = shared_from_this();
    if (!hasStream(stream) || slot < 0 || slot >= segmentCount(setup_.plan)) throw Failure::noSuchSegment();
    lastAccess_ = now();
    if (stream == Stream::video()) playhead_ = slot;
    if (auto file = slots_.readySegmentFile(stream, slot)) {
        // The viewer moved on: a run paused far ahead may go on.
        throttleRun();
        co_return *file;
    }
    ensureRun(slot, stream);
    co_await waitFor(stream, slot);
    auto file = slots_.readySegmentFile(stream, slot);
    if (!file) throw Failure::noSuchSegment();
    co_return *file;
}

asio::awaitable<std::string> FFmpegTranscodeSession::subtitleSegmentOnActor(std::int64_t track, std::int64_t slot) {
    const auto self = shared_from_this();
    const auto& plan = setup_.plan;
    if (track < 0 || track >= subtitleCount() || slot < 0 || slot >= segmentCount(plan)) throw Failure::noSuchSegment();
    lastAccess_ = now();
    const std::vector<WebVTT> tracks = co_await subtitleTracks();
    const double start = static_cast<double>(slot) * plan.segmentLength;
    co_return vttSegmentText(tracks.at(static_cast<std::size_t>(track)).cues, start, start + slotDuration(plan, slot),
                             plan.timelineOffset);
}

asio::awaitable<void> FFmpegTranscodeSession::prewarmOnActor() {
    lastAccess_ = now();
    if (!run_ && !slots_.readySegmentFile(Stream::video(), 0)) startRun(0);
    co_return;
}

asio::awaitable<void> FFmpegTranscodeSession::idleStopAndTrimOnActor(double idleSeconds) {
    const std::chrono::duration<double> idle = now() - lastAccess_;
    if (run_ && idle.count() > idleSeconds) {
        transcodeLog().log("%{public}s: idle, stopping ffmpeg", setup_.plan.title);
        stopCurrentRun();
    }
    slots_.trimBehind(playhead_, streams_);
    co_return;
}

asio::awaitable<std::chrono::system_clock::time_point> FFmpegTranscodeSession::lastAccessOnActor() {
    co_return lastAccess_;
}

asio::awaitable<TranscodeSnapshot> FFmpegTranscodeSession::snapshotOnActor() {
    TranscodeSnapshot snapshot;
    snapshot.id = setup_.id;
    snapshot.title = setup_.plan.title;
    snapshot.source = setup_.source;
    snapshot.plan = setup_.plan;
    if (failure_) {
        snapshot.state = TranscodeSnapshot::State::failed;
        snapshot.failure = failure_;
    } else if (!run_) {
        snapshot.state = finishedAtEnd_ ? TranscodeSnapshot::State::finished : TranscodeSnapshot::State::idle;
    } else {
        snapshot.state = run_->suspended ? TranscodeSnapshot::State::paused : TranscodeSnapshot::State::encoding;
    }
    snapshot.readySlots = slots_.readySlots(Stream::video());
    snapshot.playhead = playhead_;
    if (run_) {
        const auto head = run_->chunks.head.find(Stream::video());
        snapshot.encodingSlot = head == run_->chunks.head.end() ? run_->start : head->second + 1;
        snapshot.speed = speed_;
    }
    snapshot.hardwareDecode = hardwareDecode_;
    snapshot.lastAccess = lastAccess_;
    snapshot.diagnostics = diagnostics_;
    co_return snapshot;
}

asio::awaitable<void> FFmpegTranscodeSession::stopRunOnActor() {
    stopCurrentRun();
    co_return;
}

asio::awaitable<void> FFmpegTranscodeSession::failWaitersOnActor(Failure failure) {
    failAllWaiters(std::make_exception_ptr(std::move(failure)));
    co_return;
}

// Runs.

bool FFmpegTranscodeSession::hasStream(const Stream& stream) const {
    return std::find(streams_.begin(), streams_.end(), stream) != streams_.end();
}

void FFmpegTranscodeSession::ensureRun(std::int64_t slot, const Stream& stream) {
    std::optional<RunReach> reach;
    if (run_) {
        reach = RunReach{run_->start, std::nullopt};
        if (const auto head = run_->chunks.head.find(stream); head != run_->chunks.head.end())
            reach->head = head->second;
    }
    const bool slotHasFile = slot >= 0 && slots_.readySegmentFile(stream, slot).has_value();
    const auto start = runStartFor(reach, slot, slotHasFile, speed_, setup_.plan.segmentLength, fromStartOnly_);
    if (start) {
        startRun(*start);
    } else {
        throttleRun();
    }
}

void FFmpegTranscodeSession::startRun(std::int64_t slot) {
    stopCurrentRun();
    failure_.reset();
    finishedAtEnd_ = false;
    const std::int64_t runID = ++runCount_;

    std::shared_ptr<RunningProcess> process;
    try {
        std::optional<fs::path> renderNode;
        if (hardwareDecode_) renderNode = options_.renderNode ? options_.renderNode() : sharedRenderNode();
        auto arguments = runArguments(setup_.plan, source_, setup_.directory, runID, slot, hardwareDecode_, renderNode);
        process = RunningProcess::make(setup_.tools.ffmpeg, std::move(arguments), setup_.directory);
        // Runs on the process's own thread: only hands the end over to the strand.
        process->startRunningProcess([relay = exitRelay_, runID](std::int32_t status, bool stopped) {
            std::lock_guard guard(relay->lock);
            if (!relay->strand) return;
            asio::post(*relay->strand, [session = relay->session, runID, status, stopped] {
                if (auto self = session.lock()) self->handleRunExit(runID, status, stopped);
            });
        });
    } catch (const std::system_error& error) {
        recordFailure("couldn't start ffmpeg: " + error.code().message());
        return;
    } catch (const std::exception& error) {
        recordFailure("couldn't start ffmpeg: " + std::string(error.what()));
        return;
    }

    const auto pid = static_cast<std::int32_t>(process->processIdentifier());
    registerFFmpegPID(pid);
    transcodeLog().log("%{public}s: run %ld from slot %ld (%{public}s decode)", setup_.plan.title, runID, slot,
                       hardwareDecode_ ? "hardware" : "software");
    run_ = Run{process, pid, slot, now(), RunChunks{runID, {}, {}, {}}, false};
    speed_.reset();

    if (!watching_) {
        watching_ = true;
        asio::co_spawn(strand(), watch(weak_from_this(), watcherGeneration_), asio::detached);
    }
    if (!subtitleTask_ && !setup_.plan.subtitles.empty()) {
        asio::co_spawn(strand(), warmUpSubtitles(weak_from_this(), options_.sleep, options_.subtitleWarmUp),
                       asio::detached);
    }
}

void FFmpegTranscodeSession::stopCurrentRun() {
    if (!run_) return;
    // Sets the stop flag under the process's lock, so its exit reports itself as stopped.
    run_->process->stop();
    unregisterFFmpegPID(run_->pid);
    endRun();
}

// Forgets the run and its scratch files, and ends its watcher.
void FFmpegTranscodeSession::endRun() {
    const std::int64_t runID = run_->chunks.id;
    run_.reset();
    slots_.removeRunFiles(runID);
    ++watcherGeneration_;
    watching_ = false;
}

void FFmpegTranscodeSession::handleRunExit(std::int64_t runID, std::int32_t status, bool stopped) {
    // A stopped or replaced run was unregistered by stopCurrentRun.
    if (!run_ || run_->chunks.id != runID) return;
    unregisterFFmpegPID(run_->pid);
    if (stopped) return;
    collectChunks();
    if (!run_) return;

    if (status != 0) {
        std::string text = run_->process->errorSummary();
        if (text.empty()) text = "exit status " + std::to_string(status);
        const bool produced = run_->chunks.producedOutput();
        const std::int64_t start = run_->start;
        endRun();
        if (hardwareDecode_ && !produced && setup_.allowSoftwareDecode) {
            noteDiagnostic("Hardware decoding failed (" + lastLine(text) + "); decoding in software.");
            hardwareDecode_ = false;
            startRun(start);
        } else {
            recordFailure(text);
        }
        return;
    }

    slots_.finishRun(run_->chunks, setup_.plan, streams_, events_);
    finishedAtEnd_ = true;
    endRun();
    transcodeLog().log("%{public}s: run %ld reached the end", setup_.plan.title, runID);
    // A stream that produced nothing has no head to alias from; its waiters need not wait out their time.
    failUnservedWaiters();
}

bool FFmpegTranscodeSession::collectChunks() {
    if (!run_) return false;
    slots_.collectChunks(run_->chunks, setup_.plan, streams_, events_);
    const auto progress = run_->process->progress();
    if (const auto speed = progress.find("speed"); speed != progress.end()) {
        if (const auto value = parseSpeed(speed->second)) speed_ = value;
    }
    throttleRun();
    return true;
}

void FFmpegTranscodeSession::throttleRun() {
    if (!run_) return;
    RunReach reach{run_->start, std::nullopt};
    if (const auto head = run_->chunks.head.find(Stream::video()); head != run_->chunks.head.end())
        reach.head = head->second;
    switch (pacingChange(run_->suspended, reach, playhead_)) {
        case PacingChange::pause:
            if (run_->process->isRunning()) run_->process->sendSignal(SIGSTOP);
            run_->suspended = true;
            break;
        case PacingChange::resume:
            if (run_->process->isRunning()) run_->process->sendSignal(SIGCONT);
            run_->suspended = false;
            break;
        case PacingChange::none:
            break;
    }
}

asio::awaitable<void> FFmpegTranscodeSession::watch(std::weak_ptr<FFmpegTranscodeSession> session,
                                                    std::uint64_t generation) {
    for (;;) {
        FFmpegSessionOptions::Sleep sleep;
        FFmpegSessionOptions::Seconds interval;
        {
            const auto self = session.lock();
            if (!self || self->watcherGeneration_ != generation) co_return;
            if (!self->collectChunks()) {
                self->watching_ = false;
                co_return;
            }
            sleep = self->options_.sleep;
            interval = self->options_.watcherInterval;
        }
        auto pause = sleep ? sleep(interval) : sleepOnBootClock(interval);
        co_await std::move(pause);
    }
}

// Waiters.

bool FFmpegTranscodeSession::isReady(const Stream& stream, std::int64_t slot) {
    if (slot < 0) return slots_.isInitReady(stream);
    return slots_.readySegmentFile(stream, slot).has_value();
}

asio::awaitable<void> FFmpegTranscodeSession::waitFor(Stream stream, std::int64_t slot) {
    if (isReady(stream, slot)) co_return;
    if (failure_) throw Failure::ffmpeg(*failure_);
    const std::uint64_t waiterID = nextWaiterID_++;
    // Registered in the step that suspends: no commit can come between the test and the registration.
    auto registered = asio::async_initiate<const asio::use_awaitable_t<>&, void(std::exception_ptr)>(
        [this, stream, slot, waiterID](auto completion) {
            waiters_.push_back(Waiter{waiterID, stream, slot, Completion(std::move(completion))});
            startTimeOut(waiterID);
        },
        asio::use_awaitable);
    co_await std::move(registered);
}

void FFmpegTranscodeSession::startTimeOut(std::uint64_t waiterID) {
    asio::co_spawn(strand(), timeOutLater(weak_from_this(), options_.sleep, options_.waitTimeout, waiterID),
                   asio::detached);
}

asio::awaitable<void> FFmpegTranscodeSession::timeOutLater(std::weak_ptr<FFmpegTranscodeSession> session,
                                                           FFmpegSessionOptions::Sleep sleep,
                                                           FFmpegSessionOptions::Seconds length,
                                                           std::uint64_t waiterID) {
    auto pause = sleep ? sleep(length) : sleepOnBootClock(length);
    try {
        co_await std::move(pause);
    } catch (const std::exception&) {
        // An interrupted sleep counts as done.
    }
    if (const auto self = session.lock()) self->timeOutWaiter(waiterID);
}

void FFmpegTranscodeSession::timeOutWaiter(std::uint64_t waiterID) {
    const auto matches = [waiterID](const Waiter& waiter) { return waiter.id == waiterID; };
    auto* list = &waiters_;
    auto found = std::find_if(list->begin(), list->end(), matches);
    if (found == list->end() && subtitleTask_) {
        list = &subtitleTask_->waiters;
        found = std::find_if(list->begin(), list->end(), matches);
    }
    if (found == list->end()) return;
    Completion completion = std::move(found->completion);
    list->erase(found);
    resume(std::move(completion), std::make_exception_ptr(Failure::timedOut()));
}

void FFmpegTranscodeSession::resumeWaiters(const Stream& stream, std::int64_t slot) {
    for (auto waiter = waiters_.begin(); waiter != waiters_.end();) {
        if (waiter->stream == stream && waiter->slot == slot) {
            resume(std::move(waiter->completion), nullptr);
            waiter = waiters_.erase(waiter);
        } else {
            ++waiter;
        }
    }
}

void FFmpegTranscodeSession::failAllWaiters(std::exception_ptr error) {
    auto taken = std::move(waiters_);
    waiters_.clear();
    for (auto& waiter : taken) resume(std::move(waiter.completion), error);
}

void FFmpegTranscodeSession::failUnservedWaiters() {
    for (auto waiter = waiters_.begin(); waiter != waiters_.end();) {
        if (isReady(waiter->stream, waiter->slot)) {
            ++waiter;
            continue;
        }
        resume(std::move(waiter->completion), std::make_exception_ptr(Failure::noSuchSegment()));
        waiter = waiters_.erase(waiter);
    }
}

// Resumed after the current step, on the strand: the waiting request then sees the state this step leaves.
void FFmpegTranscodeSession::resume(Completion completion, std::exception_ptr error) {
    asio::post(strand(), [completion = std::move(completion), error]() mutable { std::move(completion)(error); });
}

void FFmpegTranscodeSession::recordFailure(const std::string& text) {
    transcodeLog().error("%{public}s: %{public}s", setup_.plan.title, text);
    failure_ = text;
    failAllWaiters(std::make_exception_ptr(Failure::ffmpeg(text)));
}

void FFmpegTranscodeSession::noteDiagnostic(const std::string& text) {
    transcodeLog().log("%{public}s: %{public}s", setup_.plan.title, text);
    if (diagnostics_.size() >= keptDiagnostics)
        diagnostics_.erase(diagnostics_.begin(), diagnostics_.end() - (keptDiagnostics - 1));
    diagnostics_.push_back(text);
}

// Subtitles.

asio::awaitable<std::vector<WebVTT>> FFmpegTranscodeSession::subtitleTracks() {
    const auto task = subtitleTask_ ? subtitleTask_ : startSubtitleExtraction();
    if (!task->done) {
        const std::uint64_t waiterID = nextWaiterID_++;
        auto registered = asio::async_initiate<const asio::use_awaitable_t<>&, void(std::exception_ptr)>(
            [this, task, waiterID](auto completion) {
                task->waiters.push_back(Waiter{waiterID, Stream::video(), initSlot, Completion(std::move(completion))});
                startTimeOut(waiterID);
            },
            asio::use_awaitable);
        co_await std::move(registered);
    }
    co_return task->tracks;
}

std::shared_ptr<FFmpegTranscodeSession::SubtitleTask> FFmpegTranscodeSession::startSubtitleExtraction() {
    auto task = std::make_shared<SubtitleTask>();
    subtitleTask_ = task;
    auto extraction = extractSubtitles(setup_.tools.ffmpeg, setup_.plan, source_, setup_.directory);
    asio::co_spawn(strand().get_inner_executor(), std::move(extraction),
                   asio::bind_executor(strand(), [session = weak_from_this(), task](std::exception_ptr error,
                                                                                    std::vector<WebVTT> tracks) {
                       if (const auto self = session.lock())
                           self->finishSubtitleExtraction(task, error, std::move(tracks));
                   }));
    return task;
}

void FFmpegTranscodeSession::finishSubtitleExtraction(const std::shared_ptr<SubtitleTask>& task,
                                                      std::exception_ptr error, std::vector<WebVTT> tracks) {
    task->done = true;
    if (error) {
        // The next request extracts again.
        if (subtitleTask_ == task) subtitleTask_.reset();
        noteDiagnostic("Subtitles: " + describe(error));
    } else {
        task->tracks = std::move(tracks);
    }
    auto taken = std::move(task->waiters);
    task->waiters.clear();
    for (auto& waiter : taken) resume(std::move(waiter.completion), error);
}

asio::awaitable<void> FFmpegTranscodeSession::warmUpSubtitles(std::weak_ptr<FFmpegTranscodeSession> session,
                                                              FFmpegSessionOptions::Sleep sleep,
                                                              FFmpegSessionOptions::Seconds delay) {
    auto pause = sleep ? sleep(delay) : sleepOnBootClock(delay);
    try {
        co_await std::move(pause);
    } catch (const std::exception&) {
        // An interrupted sleep counts as done.
    }
    // Only starts the extraction; nobody waits for it here.
    if (const auto self = session.lock(); self && !self->subtitleTask_ && !self->setup_.plan.subtitles.empty())
        self->startSubtitleExtraction();
}

}  // namespace velmora
