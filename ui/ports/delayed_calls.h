#pragma once

// Calls made once after a delay, on the main executor. The screens' short timers (the
// copy button's check mark) go through it, so that tests move time by hand.

#include <chrono>
#include <functional>

namespace velmora::ui {

class DelayedCalls {
public:
    virtual ~DelayedCalls() = default;
    // Runs `call` once after `delay`; nothing cancels it, so `call` checks what it reaches.
    virtual void after(std::chrono::milliseconds delay, std::function<void()> call) = 0;
};

}  // namespace velmora::ui
