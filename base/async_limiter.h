#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <deque>
#include <exception>
#include <optional>
#include <type_traits>

#include "base/actor.h"

namespace velmora {

// Coroutines suspended until the owner resumes them, first in first out. Not
// thread-safe: wait and resume only on the strand that owns the queue.
class WaitingQueue {
public:
    asio::awaitable<void> wait();
    // Resumes the oldest waiter on its own executor; false when nobody waits.
    bool resumeFirst();
    void resumeAll();
    // Destroys the waiters without resuming them (their coroutines end unrun),
    // for an owner going away while they wait.
    void dropAll();

    struct Waiter {
        asio::any_io_executor executor;
        asio::async_result<asio::use_awaitable_t<>, void()>::handler_type handler;
    };

private:
    std::deque<Waiter> waiters_;
};

// Runs at most `limit` operations at once. A freed slot goes straight to the
// oldest waiter, so callers start in the order they arrived and a newcomer
// never overtakes someone already waiting.
class AsyncLimiter : public Actor {
public:
    AsyncLimiter(asio::any_io_executor executor, int limit);

    // Waits for a slot, runs `operation()` (an awaitable) on the caller's
    // executor, releases the slot, and gives back its result or its exception.
    template <typename Operation>
    std::invoke_result_t<Operation> run(Operation operation) {
        using Result = typename std::invoke_result_t<Operation>::value_type;
        static_assert(!std::is_void_v<Result>, "the operation must produce a value");
        co_await onActor(acquireSlot());
        std::optional<Result> result;
        std::exception_ptr failure;
        try {
            auto pending = operation();
            Result value = co_await std::move(pending);
            result.emplace(std::move(value));
        } catch (...) {
            failure = std::current_exception();
        }
        co_await onActor(releaseSlot());
        if (failure) std::rethrow_exception(failure);
        co_return std::move(*result);
    }

private:
    asio::awaitable<void> acquireSlot();
    asio::awaitable<void> releaseSlot();

    int limit_;
    int running_ = 0;
    WaitingQueue waiting_;

public:
    // The callers still waiting for a slot are dropped (WaitingQueue::dropAll).
    void dropWaiters() { waiting_.dropAll(); }
};

}  // namespace velmora
