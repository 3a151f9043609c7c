#pragma once

// A pool of threads for blocking work that starts no thread until work
// arrives, and another only when every thread it has is busy, up to a limit.
// A program then holds no thread for a feature it has not used.
//
//   GrowingPool blocking("http", 8);
//   asio::post(blocking.executor(), [] { fetchHttp(request); });   // the first thread starts here
//   co_await asio::co_spawn(blocking.executor(), walk(folder), asio::use_awaitable);
//   blocking.join();   // waits for the work under way, then for the threads
//
// Work posted after `join` began is dropped. Threads never shrink back.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/execution.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <atomic>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/event_loop.h"

namespace velmora {

namespace asio = boost::asio;

class GrowingPool {
public:
    // `name` shows in the system's thread list (at most 15 bytes are kept).
    GrowingPool(std::string name, std::size_t maxThreads);
    // Joins.
    ~GrowingPool();
    GrowingPool(const GrowingPool&) = delete;
    GrowingPool& operator=(const GrowingPool&) = delete;

    // An Asio executor: each function handed to it runs on a thread of the pool, never inline.
    class Executor {
    public:
        explicit Executor(GrowingPool& pool) noexcept : pool_(&pool) {}

        template <typename Function>
        void execute(Function&& function) const {
            pool_->willRun();
            asio::require(pool_->io_.get_executor(), asio::execution::blocking.never)
                .execute([pool = pool_, function = std::forward<Function>(function)]() mutable {
                    // Counted done however the function ends.
                    struct Done {
                        GrowingPool* pool;
                        ~Done() { pool->ran(); }
                    } done{pool};
                    std::move(function)();
                });
        }
        asio::execution_context& query(asio::execution::context_t) const noexcept { return pool_->io_; }
        static constexpr asio::execution::blocking_t query(asio::execution::blocking_t) noexcept {
            return asio::execution::blocking.never;
        }
        Executor require(asio::execution::blocking_t::never_t) const noexcept { return *this; }
        bool operator==(const Executor& other) const noexcept { return pool_ == other.pool_; }
        bool operator!=(const Executor& other) const noexcept { return pool_ != other.pool_; }

    private:
        GrowingPool* pool_;
    };

    asio::any_io_executor executor() { return Executor(*this); }

    // Threads started so far.
    std::size_t threadCount() const;
    std::size_t maxThreads() const { return maxThreads_; }

    // Takes no more work, lets the work under way and queued end, and joins the threads.
    void join();
    // After `join`: destroys work posted since (base/event_loop.h).
    void dropWork() { io_.dropWork(); }

private:
    void willRun();
    void ran() { pending_.fetch_sub(1, std::memory_order_relaxed); }

    const std::string name_;
    const std::size_t maxThreads_;
    EventLoop io_;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work_;
    std::atomic<std::size_t> pending_{0};
    mutable std::mutex mutex_;
    std::vector<std::thread> threads_;
    bool joining_ = false;
};

// Names the calling thread in the system's thread list (at most 15 bytes are kept).
void nameThisThread(const std::string& name);

}  // namespace velmora
