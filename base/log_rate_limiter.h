#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velmora {

// Keeps a flood of like log lines (refusals of one peer) down to one line per
// key per window. The first line of a key goes out; the others within the
// window are left out and counted, and the next line that goes out carries
// that count. A count that no later line carries (the peer went quiet) is
// handed out by `takeUntold` once the window has passed.
//
// Memory stays bounded: at most `maxKeys` keys are held; while that many are
// live, the lines of further keys share the key "" (told as other peers).
// Safe to call from any thread; the request path pays one atomic read when
// nothing is held back.
class LogRateLimiter {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    struct Options {
        std::chrono::steady_clock::duration window = std::chrono::minutes(1);
        std::size_t maxKeys = 1024;
        Clock clock;  // the steady clock when empty
    };

    LogRateLimiter() : LogRateLimiter(Options()) {}
    explicit LogRateLimiter(Options options);

    // None: leave this line out (it is counted). Otherwise write it, telling
    // the number of lines of its key left out before it (0: none). The key
    // actually used ("" once `maxKeys` are live) goes to `heldKey` when given.
    std::optional<std::uint64_t> admit(const std::string& key, std::string* heldKey = nullptr);

    // Keys whose window passed with lines left out that no line has told yet,
    // with their counts; each is handed out once.
    std::vector<std::pair<std::string, std::uint64_t>> takeUntold();

private:
    struct Entry {
        std::chrono::steady_clock::time_point windowStart;
        std::uint64_t leftOut = 0;
    };

    std::chrono::steady_clock::time_point now() const;
    // Forgets keys whose window has passed, moving their counts to `untold_`.
    void sweepLocked(std::chrono::steady_clock::time_point now);

    Options options_;
    std::mutex mutex_;
    std::map<std::string, Entry> entries_;
    std::vector<std::pair<std::string, std::uint64_t>> untold_;
    std::chrono::steady_clock::time_point nextSweep_{};
    // Keys holding a count, plus counts waiting in untold_: zero means nothing to tell.
    std::atomic<std::size_t> pending_{0};
};

}  // namespace velmora
