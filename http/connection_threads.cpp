#include "http/connection_threads.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <pthread.h>
#include <thread>
#include <vector>

namespace velmora {

struct ConnectionThreads::Loops {
    std::vector<std::unique_ptr<asio::io_context>> contexts;
    std::vector<asio::executor_work_guard<asio::io_context::executor_type>> work;
    std::atomic<std::size_t> turn{0};
};

ConnectionThreads& ConnectionThreads::shared() {
    // Never destroyed: threads still serving a connection may outlive main().
    static ConnectionThreads* threads = new ConnectionThreads(std::max(std::thread::hardware_concurrency(), 2u));
    return *threads;
}

ConnectionThreads::ConnectionThreads(std::size_t count) : loops_(new Loops) {
    for (std::size_t i = 0; i < count; ++i) {
        // One thread per loop: its handlers need no locking among themselves.
        auto& context = loops_->contexts.emplace_back(std::make_unique<asio::io_context>(1));
        loops_->work.push_back(asio::make_work_guard(*context));
        std::thread([loop = context.get()] {
            // sendfile has no MSG_NOSIGNAL: a peer that resets the connection
            // while a file is sent would end the whole program with SIGPIPE.
            // Blocked, the failed call just returns EPIPE.
            sigset_t pipe;
            sigemptyset(&pipe);
            sigaddset(&pipe, SIGPIPE);
            pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
            loop->run();
        }).detach();
    }
}

asio::any_io_executor ConnectionThreads::next() {
    const std::size_t index = loops_->turn.fetch_add(1, std::memory_order_relaxed) % loops_->contexts.size();
    return loops_->contexts[index]->get_executor();
}

std::size_t ConnectionThreads::size() const { return loops_->contexts.size(); }

}  // namespace velmora
