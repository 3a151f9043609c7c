/*
 * Serves one transcode's playlists, init segments and slot files from its folder, and runs ffmpeg
 * when a wanted file is not there. Requests hop onto the session's strand, which guards the
 * changing state in place of a lock. A request notes the access, looks in slots_, and on a miss
 * goes through ensureRun and then waitFor. startRun launches a process whose start and end come
 * back through ExitRelay tagged with the run's ID, while a watcher gathers its chunks into slots_,
 * whose events wake the waiters. As long as the session lives, a run is dropped through endRun,
 * which also retires its watcher.
 */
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

// A URL with a scheme as given; anything else is a file path.
boost::urls::url sourceURL(const std::string& source) {
    // The scheme must be longer than one letter, so "c:/film.mkv", which parses with the scheme
    // "c", is still taken as a file path.
    const auto parsed = boost::urls::parse_absolute_uri(source);
    if (parsed && parsed->scheme().size() > 1) return boost::urls::url(*parsed);
    return fileURL(source);
}

// Video comes first, then one audio stream per entry of plan.audio, numbered by its position
// there. hasStream checks requests against this list.
std::vector<Stream> streamsOf(const TranscodePlan& plan) {
    std::vector<Stream> streams{Stream::video()};
    for (std::size_t index = 0; index < plan.audio.size(); ++index)
        streams.push_back(Stream::audio(static_cast<std::int64_t>(index)));
    return streams;
}

// Rethrowing is the way to get at the type inside an exception_ptr. std::system_error is caught
// first because it derives from std::exception; its code gives the bare system message without the
// prefix that what() may carry.
std::string startFailureText(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::system_error& error) {
        return error.code().message();
    } catch (const std::exception& error) {
        return error.what();
    }
}

// The last line that isn't empty: "a\nb\n\n" gives "b", and a text without such a line gives an
// empty string.
std::string lastLine(const std::string& text) {
    const auto lines = splitDroppingEmpty(text, '\n');
    return lines.empty() ? std::string() : std::string(lines.back());
}

}  // namespace

// Held by the session and by the callbacks of each run, so it outlives the session for as long as
// a callback may still come. The lock covers the strand: a callback posts while holding it, and
// the destructor empties the strand while holding it.
struct FFmpegTranscodeSession::ExitRelay {
    explicit ExitRelay(asio::strand<asio::any_io_executor> target) : strand(std::move(target)) {}

    std::mutex lock;
    // Dropped with the session: an ffmpeg may end after the event loop is gone, and
    // neither posting to nor releasing a strand of a destroyed loop is allowed.
    std::optional<asio::strand<asio::any_io_executor>> strand;
    // Weak, so that a late report doesn't keep the session alive.
    std::weak_ptr<FFmpegTranscodeSession> session;
};

// Called from within slots_.collectChunks and slots_.finishRun, which are given events_, so
// waiters are woken as their slot is committed.
void FFmpegTranscodeSession::Events::slotReady(const Stream& stream, std::int64_t slot) {
    session_.resumeWaiters(stream, slot);
}

void FFmpegTranscodeSession::Events::diagnostic(const std::string& text) { session_.noteDiagnostic(text); }

// The returned factory keeps a reference to the launcher, not a copy. All other options stay at
// their defaults.
TranscodeSessionFactory ffmpegSessionFactory(ChildLauncher& launcher) {
    return [&launcher](asio::any_io_executor executor,
                       TranscodeSessionSetup setup) -> std::shared_ptr<ManagedTranscodeSession> {
        FFmpegSessionOptions options;
        options.launcher = &launcher;
        return FFmpegTranscodeSession::make(std::move(executor), std::move(setup), std::move(options));
    };
}

// The relay gets its weak pointer here because none can be made inside the constructor, before a
// shared_ptr owns the session. It has to be set before the first run, or that run's reports would
// find no session.
std::shared_ptr<FFmpegTranscodeSession> FFmpegTranscodeSession::make(asio::any_io_executor executor,
                                                                     TranscodeSessionSetup setup,
                                                                     FFmpegSessionOptions options) {
    std::shared_ptr<FFmpegTranscodeSession> session(
        new FFmpegTranscodeSession(std::move(executor), std::move(setup), std::move(options)));
    session->exitRelay_->session = session;
    return session;
}

// Fields are initialised in the order the class declares them. setup_ and options_ come first
// there because source_, streams_, slots_ and now() read them; moving them down would read them
// before they exist.
FFmpegTranscodeSession::FFmpegTranscodeSession(asio::any_io_executor executor, TranscodeSessionSetup setup,
                                               FFmpegSessionOptions options)
    : Actor(std::move(executor)), setup_(std::move(setup)), options_(std::move(options)),
      source_(sourceURL(setup_.source)), fromStartOnly_(isPlaylistSource(source_)), streams_(streamsOf(setup_.plan)),
      exitRelay_(std::make_shared<ExitRelay>(strand())), slots_(setup_.directory),
      hardwareDecode_(setup_.plan.video.hardwareDecode), lastAccess_(now()) {}

FFmpegTranscodeSession::~FFmpegTranscodeSession() {
    {
        // Comes before the run is stopped: a callback has either posted already or finds no strand
        // from here on.
        std::lock_guard guard(exitRelay_->lock);
        exitRelay_->strand.reset();
    }
    // An ffmpeg that nobody collects would only fill the folder.
    if (run_) {
        run_->process->stop();
        // With the number still 0 the launch hasn't reported to the strand; its start callback
        // then finds the strand gone and unregisters the process itself.
        if (run_->pid != 0) unregisterFFmpegPID(run_->pid);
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
    // Subtitle slots are plain WebVTT, so there is no init segment to name. Track 2 is passed as
    // "s2".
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
    // The coroutine itself only has a bare this. Holding self keeps the session alive while the
    // request waits.
    const auto self = shared_from_this();
    lastAccess_ = now();
    // The codec string may be known only after the video init segment is there, so the first
    // request may wait for one. The run starts at the playhead, where its slots are of use to the
    // viewer as well.
    if (!slots_.videoCodecs()) {
        if (!slots_.isInitReady(Stream::video())) ensureRun(playhead_, Stream::video());
        co_await waitFor(Stream::video(), initSlot);
    }
    // Used when the codecs are still unknown after the wait: "avc1" for h264, otherwise "hvc1".
    const std::string fallback = setup_.plan.video.codec == TranscodePlan::Video::Codec::h264 ? "avc1" : "hvc1";
    co_return transcodeMasterPlaylist(setup_.plan, uriPrefix, slots_.videoCodecs().value_or(fallback));
}

asio::awaitable<std::filesystem::path> FFmpegTranscodeSession::initSegmentOnActor(Stream stream) {
    const auto self = shared_from_this();
    // Checked before lastAccess_ changes, so a request for a stream that doesn't exist doesn't
    // keep an idle run going.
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
    // Slots count from 0, so a plan of 10 segments accepts 0 to 9.
    if (!hasStream(stream) || slot < 0 || slot >= segmentCount(setup_.plan)) throw Failure::noSuchSegment();
    lastAccess_ = now();
    // Only video moves the playhead, which pacing and trimming measure from. It is set before the
    // lookup so that throttleRun already sees the new position.
    if (stream == Stream::video()) playhead_ = slot;
    if (auto file = slots_.readySegmentFile(stream, slot)) {
        // The viewer moved on: a run paused far ahead may go on.
        throttleRun();
        co_return *file;
    }
    ensureRun(slot, stream);
    co_await waitFor(stream, slot);
    // The wait returns no path, so the file is looked up again; if it is not there by now, the
    // request ends as a missing segment.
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
    // With 6-second slots, slot 3 starts at 18 seconds. The end comes from slotDuration rather
    // than segmentLength, as a slot's length is worked out per slot.
    const double start = static_cast<double>(slot) * plan.segmentLength;
    co_return vttSegmentText(tracks.at(static_cast<std::size_t>(track)).cues, start, start + slotDuration(plan, slot),
                             plan.timelineOffset);
}

asio::awaitable<void> FFmpegTranscodeSession::prewarmOnActor() {
    lastAccess_ = now();
    // Does nothing when a run is going or slot 0 is already there, so it can't replace a run that
    // serves a viewer elsewhere. It doesn't wait for the slot.
    if (!run_ && !slots_.readySegmentFile(Stream::video(), 0)) startRun(0);
    co_return;
}

asio::awaitable<void> FFmpegTranscodeSession::idleStopAndTrimOnActor(double idleSeconds) {
    const std::chrono::duration<double> idle = now() - lastAccess_;
    // The limit itself is still allowed: with 60 seconds, a run stops only once the last access is
    // more than 60 seconds back. Trimming below happens with or without a run.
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
    // The order decides: a recorded failure hides everything else until startRun clears it, then a
    // missing run is finished or idle, and only a present run is paused or encoding.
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
        // The head is the last slot reached, so the one in work is the next. A run from slot 40
        // shows 40 while it has no head, and 43 once its head is 42.
        snapshot.encodingSlot = head == run_->chunks.head.end() ? run_->start : head->second + 1;
        snapshot.speed = speed_;
    }
    snapshot.hardwareDecode = hardwareDecode_;
    snapshot.lastAccess = lastAccess_;
    snapshot.diagnostics = diagnostics_;
    co_return snapshot;
}

asio::awaitable<void> FFmpegTranscodeSession::stopRunOnActor() {
    // Requests that are waiting stay in the list; failWaiters is the call that ends them.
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

// Keeps the current run or replaces it. How far the run has come is judged on the requested
// stream, since audio and video may have different heads.
void FFmpegTranscodeSession::ensureRun(std::int64_t slot, const Stream& stream) {
    std::optional<RunReach> reach;
    if (run_) {
        reach = RunReach{run_->start, std::nullopt};
        if (const auto head = run_->chunks.head.find(stream); head != run_->chunks.head.end())
            reach->head = head->second;
    }
    const bool slotHasFile = slot >= 0 && slots_.readySegmentFile(stream, slot).has_value();
    // An empty result means that the current run will do. Its pacing is then checked at once
    // rather than at the watcher's next look, as the playhead may have moved.
    const auto start = runStartFor(reach, slot, slotHasFile, speed_, setup_.plan.segmentLength, fromStartOnly_);
    if (start) {
        startRun(*start);
    } else {
        throttleRun();
    }
}

void FFmpegTranscodeSession::startRun(std::int64_t slot) {
    // Must come first: it ends the old run while run_ still refers to it, and clears watching_ so
    // that a new watcher starts below.
    stopCurrentRun();
    failure_.reset();
    finishedAtEnd_ = false;
    // IDs start at 1 and aren't reused within a session, so a late report from a replaced run is
    // told apart from the current one.
    const std::int64_t runID = ++runCount_;

    std::optional<fs::path> renderNode;
    if (hardwareDecode_) renderNode = options_.renderNode ? options_.renderNode() : sharedRenderNode();
    auto arguments = runArguments(setup_.plan, source_, setup_.directory, runID, slot, hardwareDecode_, renderNode);
    auto process = RunningProcess::make(setup_.tools.ffmpeg, std::move(arguments), setup_.directory);
    // Set before the launch, so that handleRunStart finds a run with this ID. The process number
    // stays 0 until then.
    run_ = Run{process, 0, slot, now(), RunChunks{runID, {}, {}, {}}, false};
    speed_.reset();
    // The launch goes on on the launcher's thread; its start and its end come
    // back through the relay, the start first.
    process->startRunningProcess(
        *options_.launcher,
        [relay = exitRelay_, runID](pid_t pid, std::exception_ptr failure) {
            // Listed before anything can lose track of it.
            if (pid != 0) registerFFmpegPID(static_cast<std::int32_t>(pid));
            // Held until the post is done, so the destructor can't drop the strand between the
            // check and its use.
            std::lock_guard guard(relay->lock);
            if (!relay->strand) {
                // The session went away while its run started; the run was stopped with it.
                if (pid != 0) unregisterFFmpegPID(static_cast<std::int32_t>(pid));
                return;
            }
            asio::post(*relay->strand, [session = relay->session, runID, pid, failure] {
                if (auto self = session.lock()) self->handleRunStart(runID, static_cast<std::int32_t>(pid), failure);
            });
        },
        [relay = exitRelay_, runID](std::int32_t status, bool stopped) {
            std::lock_guard guard(relay->lock);
            if (!relay->strand) return;
            asio::post(*relay->strand, [session = relay->session, runID, status, stopped] {
                if (auto self = session.lock()) self->handleRunExit(runID, status, stopped);
            });
        });
    transcodeLog().log("%{public}s: run %ld from slot %ld (%{public}s decode)", setup_.plan.title, runID, slot,
                       hardwareDecode_ ? "hardware" : "software");

    // A watcher still asleep from the replaced run carries an older generation and ends when it
    // wakes.
    if (!watching_) {
        watching_ = true;
        asio::co_spawn(strand(), watch(weak_from_this(), watcherGeneration_), asio::detached);
    }
    // Each run start may schedule a warm-up until an extraction exists; warmUpSubtitles checks
    // again after its delay, so several still lead to one extraction.
    if (!subtitleTask_ && !setup_.plan.subtitles.empty()) {
        asio::co_spawn(strand(), warmUpSubtitles(weak_from_this(), options_.sleep, options_.subtitleWarmUp),
                       asio::detached);
    }
}

// Leaves run_ empty, so the exit report that follows fails the ID check in handleRunExit and
// changes nothing.
void FFmpegTranscodeSession::stopCurrentRun() {
    if (!run_) return;
    // Sets the stop flag under the process's lock, so its exit reports itself
    // as stopped (and a child still starting is killed as it starts).
    run_->process->stop();
    // Without a number yet, handleRunStart unregisters it.
    if (run_->pid != 0) unregisterFFmpegPID(run_->pid);
    endRun();
}

// Forgets the run and its scratch files, and ends its watcher.
void FFmpegTranscodeSession::endRun() {
    // Copied first, because the reset destroys the run that holds it.
    const std::int64_t runID = run_->chunks.id;
    run_.reset();
    slots_.removeRunFiles(runID);
    // Changing the generation ends the sleeping watcher, and clearing the flag lets startRun begin
    // another without waiting for that.
    ++watcherGeneration_;
    watching_ = false;
}

void FFmpegTranscodeSession::handleRunStart(std::int64_t runID, std::int32_t pid, std::exception_ptr failure) {
    if (!run_ || run_->chunks.id != runID) {
        // Stopped or replaced while it started.
        if (pid != 0) unregisterFFmpegPID(pid);
        return;
    }
    // Unlike a run that fails later, a failed launch isn't tried again with software decoding.
    if (failure) {
        endRun();
        recordFailure("couldn't start ffmpeg: " + startFailureText(failure));
        return;
    }
    // From here on stopCurrentRun, handleRunExit and the destructor can unregister the process.
    run_->pid = pid;
}

void FFmpegTranscodeSession::handleRunExit(std::int64_t runID, std::int32_t status, bool stopped) {
    // A stopped or replaced run was unregistered by stopCurrentRun.
    if (!run_ || run_->chunks.id != runID) return;
    unregisterFFmpegPID(run_->pid);
    if (stopped) return;
    // Takes in what ffmpeg wrote since the watcher's last look, so that producedOutput below
    // judges the complete run.
    collectChunks();
    if (!run_) return;

    if (status != 0) {
        // The error text, the output flag and the start slot are all read before endRun, which
        // drops the run and its process.
        std::string text = run_->process->errorSummary();
        if (text.empty()) text = "exit status " + std::to_string(status);
        const bool produced = run_->chunks.producedOutput();
        const std::int64_t start = run_->start;
        endRun();
        // Software is tried only when hardware decoding gave no output at all; a run that failed
        // after producing some is recorded as a failure. hardwareDecode_ stays false for the rest
        // of the session, so this happens once at most. The new run starts at the same slot, for
        // which requests may still be waiting.
        if (hardwareDecode_ && !produced && setup_.allowSoftwareDecode) {
            noteDiagnostic("Hardware decoding failed (" + lastLine(text) + "); decoding in software.");
            hardwareDecode_ = false;
            startRun(start);
        } else {
            recordFailure(text);
        }
        return;
    }

    // Has to come before endRun, which removes the scratch files of the run.
    slots_.finishRun(run_->chunks, setup_.plan, streams_, events_);
    finishedAtEnd_ = true;
    endRun();
    transcodeLog().log("%{public}s: run %ld reached the end", setup_.plan.title, runID);
    // A stream that produced nothing has no head to alias from; its waiters need not wait out their time.
    failUnservedWaiters();
}

// False means that there is no run, which tells the watcher to end.
bool FFmpegTranscodeSession::collectChunks() {
    if (!run_) return false;
    slots_.collectChunks(run_->chunks, setup_.plan, streams_, events_);
    const auto progress = run_->process->progress();
    if (const auto speed = progress.find("speed"); speed != progress.end()) {
        // A speed that can't be parsed leaves the last known one in place, which ensureRun uses to
        // judge how soon a slot arrives.
        if (const auto value = parseSpeed(speed->second)) speed_ = value;
    }
    throttleRun();
    return true;
}

// Measures the lead on video alone, whichever stream was asked for. Called after new chunks and
// after requests, since either end of the lead may have moved.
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

// Static and given a weak pointer, so a sleeping watcher doesn't keep the session alive. The first
// look happens at once, before any sleep.
asio::awaitable<void> FFmpegTranscodeSession::watch(std::weak_ptr<FFmpegTranscodeSession> session,
                                                    std::uint64_t generation) {
    for (;;) {
        FFmpegSessionOptions::Sleep sleep;
        FFmpegSessionOptions::Seconds interval;
        {
            const auto self = session.lock();
            // A watcher of an older generation leaves watching_ alone, because the flag may
            // already belong to its successor.
            if (!self || self->watcherGeneration_ != generation) co_return;
            if (!self->collectChunks()) {
                self->watching_ = false;
                co_return;
            }
            // Copied out because self is released before the wait, and the session with its
            // options may be gone by the time it ends.
            sleep = self->options_.sleep;
            interval = self->options_.watcherInterval;
        }
        auto pause = sleep ? sleep(interval) : sleepOnBootClock(interval);
        co_await std::move(pause);
    }
}

}  // namespace velmora
