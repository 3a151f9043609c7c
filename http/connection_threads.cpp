#include "http/connection_threads.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <signal.h>

#include <atomic>
#include <optional>
#include <pthread.h>
#include <string>
#include <thread>
#include <vector>

#include "base/event_loop.h"
#include "base/growing_pool.h"

namespace velmora {

struct ConnectionThreads::Loops {
    std::vector<std::unique_ptr<EventLoop>> contexts;
    std::vector<std::optional<asio::executor_work_guard<asio::io_context::executor_type>>> work;
    std::vector<std::thread> threads;
    std::atomic<std::size_t> turn{0};
};

ConnectionThreads::ConnectionThreads(std::size_t count) : loops_(std::make_unique<Loops>()) {
    if (count == 0) count = 1;
    for (std::size_t i = 0; i < count; ++i) {
        // One thread per loop: its handlers need no locking among themselves.
        auto& context = loops_->contexts.emplace_back(std::make_unique<EventLoop>(1));
        loops_->work.emplace_back(asio::make_work_guard(*context));
        loops_->threads.emplace_back([loop = context.get(), i] {
            nameThisThread("connection " + std::to_string(i));
            // sendfile has no MSG_NOSIGNAL: a peer that resets the connection
            // while a file is sent would end the whole program with SIGPIPE.
            // Blocked, the failed call just returns EPIPE.
            sigset_t pipe;
            sigemptyset(&pipe);
            sigaddset(&pipe, SIGPIPE);
            pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
            loop->run();
        });
    }
}

ConnectionThreads::~ConnectionThreads() { join(); }

asio::any_io_executor ConnectionThreads::next() {
    const std::size_t index = loops_->turn.fetch_add(1, std::memory_order_relaxed) % loops_->contexts.size();
    return loops_->contexts[index]->get_executor();
}

std::size_t ConnectionThreads::size() const { return loops_->contexts.size(); }

void ConnectionThreads::dropWork() {
    join();
    for (auto& context : loops_->contexts) context->dropWork();
}

void ConnectionThreads::join() {
    for (auto& work : loops_->work) work.reset();
    for (auto& context : loops_->contexts) context->stop();
    for (auto& thread : loops_->threads) {
        if (thread.joinable()) thread.join();
    }
}

}  // namespace velmora
