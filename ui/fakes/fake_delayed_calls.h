#pragma once

// A clock that moves only when a test says so: `advance` runs every call that came due,
// in the order of their times.

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

#include "ui/ports/delayed_calls.h"

namespace velmora::ui {

class FakeDelayedCalls : public DelayedCalls {
public:
    std::chrono::milliseconds now{0};

    void after(std::chrono::milliseconds delay, std::function<void()> call) override {
        pending_.push_back({now + delay, order_++, std::move(call)});
    }
    void advance(std::chrono::milliseconds by) {
        const auto until = now + by;
        for (;;) {
            auto next = std::min_element(pending_.begin(), pending_.end(), [](const Pending& a, const Pending& b) {
                return a.due != b.due ? a.due < b.due : a.order < b.order;
            });
            if (next == pending_.end() || next->due > until) break;
            now = next->due;
            auto call = std::move(next->call);
            pending_.erase(next);
            call();
        }
        now = until;
    }
    std::size_t pendingCount() const { return pending_.size(); }

private:
    struct Pending {
        std::chrono::milliseconds due;
        long order;
        std::function<void()> call;
    };
    std::vector<Pending> pending_;
    long order_ = 0;
};

}  // namespace velmora::ui
