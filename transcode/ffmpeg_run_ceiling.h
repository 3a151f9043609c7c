#pragma once

// The ceiling on ffmpeg transcode runs across all sessions of the program.
//
// A session asks for a place before its first run and keeps it while it
// moves its run from slot to slot; it gives the place back when its run ends
// or is stopped. Without a free place the request waits, first come first
// served, and the ceiling asks a holder whose run is paused by pacing, else
// the one idle longest, to give its place up. A run that is encoding for a
// viewer is never taken away: the newcomer waits (its requests keep their
// own time-outs).
//
//   auto ceiling = std::make_shared<FFmpegRunCeiling>(executors.sizes().ffmpegRuns);
//   auto asked = ceiling->request({granted, giveUp}, standing, now);
//   if (asked.granted) launch(); else wait for `granted`;  ... ceiling->release(asked.ticket);
//
// Thread-safe; callbacks are called on the caller's thread with no lock held
// and must only hand the news to their session's strand. Never fails.

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

namespace velmora {

// No request for this long makes a run idle, first after paused ones to give its place up.
inline constexpr std::chrono::seconds ffmpegRunIdleAfter{30};

class FFmpegRunCeiling {
public:
    using Ticket = std::uint64_t;
    using TimePoint = std::chrono::system_clock::time_point;

    // How a holder's run stands, for choosing the one that gives its place up.
    struct Standing {
        bool paused = false;      // pacing stopped it far ahead of the viewer
        bool hasWaiters = false;  // requests wait for it: never taken away
        TimePoint lastRequest;
    };

    // Each gets the ticket it is about, so a session can tell a late call from a current one.
    struct Callbacks {
        std::function<void(Ticket)> granted;  // a waiting request got its place
        std::function<void(Ticket)> giveUp;   // a holder is asked to stop its run and release
    };

    struct Request {
        Ticket ticket = 0;
        bool granted = false;  // true: the place is held now, `granted` is never called
    };

    // At least one place.
    explicit FFmpegRunCeiling(int limit);

    int limit() const { return limit_; }

    Request request(Callbacks callbacks, Standing standing, TimePoint now);
    // A holder's new standing; may ask a paused or idle holder to give way.
    void update(Ticket ticket, Standing standing, TimePoint now);
    // Gives a held place back (it goes to the oldest waiter) or withdraws a waiting request.
    void release(Ticket ticket);

    int holding() const;
    int waiting() const;

private:
    struct Holder {
        std::function<void(Ticket)> giveUp;
        Standing standing;
        bool askedToGiveUp = false;
    };
    struct Waiter {
        Ticket ticket;
        Callbacks callbacks;
        Standing standing;
    };

    using Call = std::function<void()>;
    // The giveUp calls to make once the lock is gone.
    std::vector<Call> reclaimLocked(TimePoint now);

    const int limit_;
    mutable std::mutex lock_;
    Ticket nextTicket_ = 1;
    std::map<Ticket, Holder> holders_;
    std::deque<Waiter> waiters_;
};

}  // namespace velmora
