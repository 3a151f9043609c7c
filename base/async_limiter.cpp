#include "base/async_limiter.h"

#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>

namespace velmora {

namespace {

struct Enqueue {
    std::deque<WaitingQueue::Waiter>* waiters;
    asio::any_io_executor executor;
    void operator()(decltype(WaitingQueue::Waiter::handler) handler) const {
        waiters->push_back({executor, std::move(handler)});
    }
};

}  // namespace

asio::awaitable<void> WaitingQueue::wait() {
    // Each step named on its own line: GCC 12 destroys temporaries of a
    // co_await inside an initializer twice.
    asio::any_io_executor executor = co_await asio::this_coro::executor;
    Enqueue enqueue{&waiters_, executor};
    auto suspended = asio::async_initiate<const asio::use_awaitable_t<>, void()>(enqueue, asio::use_awaitable);
    co_await std::move(suspended);
}

bool WaitingQueue::resumeFirst() {
    if (waiters_.empty()) return false;
    Waiter waiter = std::move(waiters_.front());
    waiters_.pop_front();
    asio::post(waiter.executor, [handler = std::move(waiter.handler)]() mutable { std::move(handler)(); });
    return true;
}

void WaitingQueue::resumeAll() {
    while (resumeFirst()) {}
}

void WaitingQueue::dropAll() {
    // Taken out first: a coroutine ending here may touch the queue.
    auto dropped = std::move(waiters_);
    waiters_.clear();
}

AsyncLimiter::AsyncLimiter(asio::any_io_executor executor, int limit)
    : Actor(std::move(executor)), limit_(limit < 1 ? 1 : limit) {}

asio::awaitable<void> AsyncLimiter::acquireSlot() {
    if (running_ < limit_) {
        ++running_;
        co_return;
    }
    // The caller that frees a slot hands it over without touching `running_`.
    co_await waiting_.wait();
}

asio::awaitable<void> AsyncLimiter::releaseSlot() {
    if (!waiting_.resumeFirst()) --running_;
    co_return;
}

}  // namespace velmora
