#include "base/growing_pool.h"

#include <pthread.h>

namespace velmora {

void nameThisThread(const std::string& name) { ::pthread_setname_np(::pthread_self(), name.substr(0, 15).c_str()); }

GrowingPool::GrowingPool(std::string name, std::size_t maxThreads)
    : name_(std::move(name)), maxThreads_(maxThreads == 0 ? 1 : maxThreads), work_(asio::make_work_guard(io_)) {}

GrowingPool::~GrowingPool() { join(); }

std::size_t GrowingPool::threadCount() const {
    std::lock_guard guard(mutex_);
    return threads_.size();
}

void GrowingPool::willRun() {
    pending_.fetch_add(1, std::memory_order_relaxed);
    std::lock_guard guard(mutex_);
    // Counted under the lock, so that of posts made at the same moment the last
    // to check sees them all: counts taken before it could each be one short.
    const std::size_t pending = pending_.load(std::memory_order_relaxed);
    // Every thread busy with work of its own: one more, while the limit allows.
    if (joining_ || pending <= threads_.size() || threads_.size() >= maxThreads_) return;
    threads_.emplace_back([this] {
        nameThisThread(name_);
        io_.run();
    });
}

void GrowingPool::join() {
    {
        std::lock_guard guard(mutex_);
        if (joining_) return;
        joining_ = true;
        work_.reset();
    }
    // No thread is started once joining began, so the list is final here.
    for (auto& thread : threads_) thread.join();
}

}  // namespace velmora
