/*
 * Hands out a limited number of places to runs and queues the requests that find none. One lock
 * guards the holders and the queue. A request or a changed standing can make reclaimLocked mark
 * holders to give way, but a place moves on only when its holder calls release, which grants it to
 * the front of the queue. Callbacks are gathered under the lock and called after it is dropped.
 */
#include "transcode/ffmpeg_run_ceiling.h"

#include <algorithm>
#include <optional>

namespace velmora {

FFmpegRunCeiling::FFmpegRunCeiling(int limit) : limit_(std::max(limit, 1)) {}

FFmpegRunCeiling::Request FFmpegRunCeiling::request(Callbacks callbacks, Standing standing, TimePoint now) {
    std::vector<Call> giveUps;
    Request result;
    {
        std::lock_guard guard(lock_);
        result.ticket = nextTicket_++;
        // A free place goes to a newcomer only when nobody waits before it.
        if (static_cast<int>(holders_.size()) < limit_ && waiters_.empty()) {
            holders_.emplace(result.ticket, Holder{std::move(callbacks.giveUp), standing, false});
            result.granted = true;
            return result;
        }
        waiters_.push_back(Waiter{result.ticket, std::move(callbacks), standing});
        giveUps = reclaimLocked(now);
    }
    // The lock is gone by now because a callback may come straight back into release, and the
    // mutex is not recursive.
    for (auto& giveUp : giveUps) giveUp();
    return result;
}

void FFmpegRunCeiling::update(Ticket ticket, Standing standing, TimePoint now) {
    std::vector<Call> giveUps;
    {
        std::lock_guard guard(lock_);
        const auto holder = holders_.find(ticket);
        // Only holders are updated; a ticket that is waiting or already released is ignored.
        if (holder == holders_.end()) return;
        holder->second.standing = standing;
        giveUps = reclaimLocked(now);
    }
    for (auto& giveUp : giveUps) giveUp();
}

void FFmpegRunCeiling::release(Ticket ticket) {
    std::vector<Call> grants;
    {
        std::lock_guard guard(lock_);
        const auto waiting =
            std::find_if(waiters_.begin(), waiters_.end(), [ticket](const Waiter& w) { return w.ticket == ticket; });
        // Withdrawing a waiting request frees no place, so nobody is granted one.
        if (waiting != waiters_.end()) {
            waiters_.erase(waiting);
            return;
        }
        // A second release of the same ticket ends here and can't free another's place.
        if (holders_.erase(ticket) == 0) return;
        while (static_cast<int>(holders_.size()) < limit_ && !waiters_.empty()) {
            Waiter next = std::move(waiters_.front());
            waiters_.pop_front();
            // The waiter becomes a holder under its old ticket, with the standing it gave in its
            // request and not yet asked to give way.
            holders_.emplace(next.ticket, Holder{std::move(next.callbacks.giveUp), next.standing, false});
            if (next.callbacks.granted)
                grants.push_back(
                    [granted = std::move(next.callbacks.granted), ticket = next.ticket] { granted(ticket); });
        }
    }
    for (auto& granted : grants) granted();
}

std::vector<FFmpegRunCeiling::Call> FFmpegRunCeiling::reclaimLocked(TimePoint now) {
    std::vector<Call> giveUps;
    auto asked = static_cast<std::size_t>(
        std::count_if(holders_.begin(), holders_.end(), [](const auto& entry) { return entry.second.askedToGiveUp; }));
    // Each waiter needs one holder that was asked: with three waiting and one asked already, up to
    // two more are chosen. Holders asked earlier count until they release, so repeated calls don't
    // ask more runs than there are waiters.
    while (asked < waiters_.size()) {
        // Paused runs first, then runs idle the longest; a run someone waits for is kept.
        Holder* chosen = nullptr;
        Ticket chosenTicket = 0;
        for (auto& [ticket, holder] : holders_) {
            const Standing& standing = holder.standing;
            if (holder.askedToGiveUp || standing.hasWaiters) continue;
            if (!standing.paused && now - standing.lastRequest < ffmpegRunIdleAfter) continue;
            // A run paused with its last request 5 seconds ago goes before an unpaused one idle
            // for 60; between two of the same kind the older last request loses its place.
            const bool better =
                !chosen || (standing.paused && !chosen->standing.paused) ||
                (standing.paused == chosen->standing.paused && standing.lastRequest < chosen->standing.lastRequest);
            if (better) {
                chosen = &holder;
                chosenTicket = ticket;
            }
        }
        if (!chosen) break;
        chosen->askedToGiveUp = true;
        // The function and the ticket are copied, since the holder may be released by another
        // thread between the unlock and the call.
        if (chosen->giveUp) giveUps.push_back([giveUp = chosen->giveUp, chosenTicket] { giveUp(chosenTicket); });
        ++asked;
    }
    return giveUps;
}

int FFmpegRunCeiling::holding() const {
    std::lock_guard guard(lock_);
    return static_cast<int>(holders_.size());
}

int FFmpegRunCeiling::waiting() const {
    std::lock_guard guard(lock_);
    return static_cast<int>(waiters_.size());
}

}  // namespace velmora
