// The one extraction of a session's subtitle tracks into WebVTT, started a
// few seconds into the first run or by the first request for them.

#include <boost/asio/async_result.hpp>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "base/atomic_file.h"
#include "base/process_runner.h"
#include "base/utf8_text.h"
#include "transcode/boot_clock_sleep.h"
#include "transcode/ffmpeg_session.h"
#include "transcode/transcode_arguments.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

// Turns any exception into text for the diagnostics, including one that isn't a std::exception.
std::string describe(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& caught) {
        return caught.what();
    } catch (...) {
        return "unknown error";
    }
}

// Runs off the session's strand and holds none of the session.
asio::awaitable<std::vector<WebVTT>> extractSubtitles(fs::path ffmpeg, TranscodePlan plan, boost::urls::url source,
                                                      fs::path folder) {
    // The parameters are copies, because the extraction may outlast the session. One ffmpeg run
    // writes all tracks into the folder.
    std::vector<std::string> arguments = subtitleArguments(plan, source, folder);
    ProcessRunner::Output output = co_await ProcessRunner::runTool(ffmpeg, std::move(arguments));
    // A failed run throws before any file is read, so no partial set of tracks is returned.
    if (output.status != 0) throw TranscodeSession::Failure::ffmpeg(output.stderrText());
    std::vector<WebVTT> tracks;
    for (std::size_t track = 0; track < plan.subtitles.size(); ++track) {
        // A missing or unreadable file counts as empty text, and so does invalid UTF-8 below. Each
        // track still gets its entry, which keeps the index equal to the track number that
        // requests use.
        auto text = readFile(folder / ("sub" + std::to_string(track) + ".vtt")).value_or("");
        if (!isValidUTF8(text)) text.clear();
        tracks.push_back(parseWebVTT(text));
    }
    co_return tracks;
}

}  // namespace

asio::awaitable<std::vector<WebVTT>> FFmpegTranscodeSession::subtitleTracks() {
    // The local pointer keeps the task alive through the wait, since a failed extraction clears
    // subtitleTask_.
    const auto task = subtitleTask_ ? subtitleTask_ : startSubtitleExtraction();
    if (!task->done) {
        // Taken from the session's shared counter, so the ID is distinct among all waiters.
        const std::uint64_t waiterID = nextWaiterID_++;
        auto registered = asio::async_initiate<const asio::use_awaitable_t<>&, void(std::exception_ptr)>(
            [this, task, waiterID](auto completion) {
                // Stream and slot only fill the fields here; these waiters sit in the task's own
                // list and are resumed together when the extraction ends.
                task->waiters.push_back(Waiter{waiterID, Stream::video(), initSlot, Completion(std::move(completion))});
                startTimeOut(waiterID);
            },
            asio::use_awaitable);
        co_await std::move(registered);
    }
    // A copy, so that later requests find the tracks still in the task.
    co_return task->tracks;
}

std::shared_ptr<FFmpegTranscodeSession::SubtitleTask> FFmpegTranscodeSession::startSubtitleExtraction() {
    auto task = std::make_shared<SubtitleTask>();
    // Stored before the work starts, so that every request from now on joins this extraction.
    subtitleTask_ = task;
    auto extraction = extractSubtitles(setup_.tools.ffmpeg, setup_.plan, source_, setup_.directory);
    // The extraction runs on the inner executor and leaves the strand free for requests. Its
    // completion is bound to the strand, because finishSubtitleExtraction changes session state.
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
    // Set before the waiters resume, so a request that still holds this task doesn't queue on it
    // again.
    task->done = true;
    if (error) {
        // The next request extracts again.
        if (subtitleTask_ == task) subtitleTask_.reset();
        noteDiagnostic("Subtitles: " + describe(error));
    } else {
        task->tracks = std::move(tracks);
    }
    // The list is emptied before anyone is resumed, so nothing a resumed request does can disturb
    // the loop. On success the error is null and the requests go on to read the tracks.
    auto taken = std::move(task->waiters);
    task->waiters.clear();
    for (auto& waiter : taken) resume(std::move(waiter.completion), error);
}

asio::awaitable<void> FFmpegTranscodeSession::warmUpSubtitles(std::weak_ptr<FFmpegTranscodeSession> session,
                                                              FFmpegSessionOptions::Sleep sleep,
                                                              FFmpegSessionOptions::Seconds delay) {
    // A request may start the extraction during this delay, which is why subtitleTask_ is checked
    // again afterwards.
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
