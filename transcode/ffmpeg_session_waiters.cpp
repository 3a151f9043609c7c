// The requests that wait for a slot, an init segment or the subtitles, their
// time-outs, and the failures and notes that reach them.

#include <boost/asio/async_result.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>

#include "base/log.h"
#include "transcode/boot_clock_sleep.h"
#include "transcode/ffmpeg_session.h"

namespace velmora {
namespace {

// Suspends a request until the slot it needs is ready, then wakes it with success, a failure or a
// time-out. waitFor parks the coroutine's completion in waiters_ under a fresh id and starts a
// detached sleep. Whichever comes first, readiness, a failure or the end of the sleep, moves the
// completion out and erases the entry. Wake-ups go through resume, which posts them to the strand.
// A negative slot stands for the init segment.
constexpr std::size_t keptDiagnostics = 20;

}  // namespace

bool FFmpegTranscodeSession::isReady(const Stream& stream, std::int64_t slot) {
    if (slot < 0) return slots_.isInitReady(stream);
    return slots_.readySegmentFile(stream, slot).has_value();
}

asio::awaitable<void> FFmpegTranscodeSession::waitFor(Stream stream, std::int64_t slot) {
    if (isReady(stream, slot)) co_return;
    // Tested after readiness, so a slot that is already there is still served once ffmpeg has
    // failed.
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
    // The sleep gets a weak pointer and its own copies of the options, so a pending time-out does
    // not keep the session alive.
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
    // Requests waiting for the subtitles sit in a list of their own on the task, searched only
    // when the id is not in waiters_.
    if (found == list->end() && subtitleTask_) {
        list = &subtitleTask_->waiters;
        found = std::find_if(list->begin(), list->end(), matches);
    }
    // The sleep is not cancelled when a waiter is served early; its id is then gone from the list
    // and the time-out ends here.
    if (found == list->end()) return;
    // Moved out first, because the erase destroys the entry that holds it.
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
        // A waiter whose slot is ready is left in the list; only those without their slot get
        // noSuchSegment.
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
    // Stored as well as sent to the current waiters, so a later waitFor for a missing slot throws
    // at once instead of sitting out the time-out.
    failure_ = text;
    failAllWaiters(std::make_exception_ptr(Failure::ffmpeg(text)));
}

void FFmpegTranscodeSession::noteDiagnostic(const std::string& text) {
    transcodeLog().log("%{public}s: %{public}s", setup_.plan.title, text);
    // Makes room before the push: at 20 notes the oldest goes, 19 stay, and the new one makes 20
    // again.
    if (diagnostics_.size() >= keptDiagnostics)
        diagnostics_.erase(diagnostics_.begin(), diagnostics_.end() - (keptDiagnostics - 1));
    diagnostics_.push_back(text);
}

}  // namespace velmora
