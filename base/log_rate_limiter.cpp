#include "base/log_rate_limiter.h"

namespace velmora {

LogRateLimiter::LogRateLimiter(Options options) : options_(std::move(options)) {}

std::chrono::steady_clock::time_point LogRateLimiter::now() const {
    return options_.clock ? options_.clock() : std::chrono::steady_clock::now();
}

std::optional<std::uint64_t> LogRateLimiter::admit(const std::string& key, std::string* heldKey) {
    const auto time = now();
    std::lock_guard lock(mutex_);
    std::string used = key;
    auto entry = entries_.find(used);
    if (entry == entries_.end()) {
        if (time >= nextSweep_) sweepLocked(time);
        if (entries_.size() >= options_.maxKeys) {
            used.clear();
            entry = entries_.find(used);
        }
    }
    if (heldKey) *heldKey = used;

    std::optional<std::uint64_t> answer;
    if (entry == entries_.end()) {
        entries_.emplace(std::move(used), Entry{time, 0});
        answer = 0;
    } else if (time - entry->second.windowStart < options_.window) {
        if (entry->second.leftOut++ == 0) ++pending_;
    } else {
        // The key's own line tells its count: it does not wait for a sweep.
        answer = entry->second.leftOut;
        if (*answer > 0) --pending_;
        entry->second = Entry{time, 0};
    }
    if (time >= nextSweep_) sweepLocked(time);
    return answer;
}

std::vector<std::pair<std::string, std::uint64_t>> LogRateLimiter::takeUntold() {
    if (pending_.load(std::memory_order_relaxed) == 0) return {};
    const auto time = now();
    std::lock_guard lock(mutex_);
    if (time >= nextSweep_) sweepLocked(time);
    pending_ -= untold_.size();
    return std::exchange(untold_, {});
}

void LogRateLimiter::sweepLocked(std::chrono::steady_clock::time_point time) {
    for (auto entry = entries_.begin(); entry != entries_.end();) {
        if (time - entry->second.windowStart < options_.window) {
            ++entry;
            continue;
        }
        // The count moves from its key to untold_: pending_ stays as it is.
        if (entry->second.leftOut > 0) untold_.emplace_back(entry->first, entry->second.leftOut);
        entry = entries_.erase(entry);
    }
    // A key is forgotten at most one window after its own has passed.
    nextSweep_ = time + options_.window;
}

}  // namespace velmora
