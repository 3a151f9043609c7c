/*
 * Keeps one process-wide hashed thread id and compares the calling thread's hash with it, so that
 * the debug assertion can abort model code that runs on the wrong thread.
 */
#include "model/main_executor.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>

namespace velmora {

namespace {

// The id of the bound thread, hashed; 0 while unbound.
std::atomic<std::size_t> boundThread{0};

std::size_t thisThread() {
    const std::size_t id = std::hash<std::thread::id>{}(std::this_thread::get_id());
    // A hash of 0 is turned into 1, because 0 in boundThread means that nothing is bound.
    return id == 0 ? 1 : id;
}

}  // namespace

void bindMainExecutorToThisThread() { boundThread.store(thisThread(), std::memory_order_relaxed); }

void unbindMainExecutor() { boundThread.store(0, std::memory_order_relaxed); }

bool onMainExecutor() {
    const std::size_t bound = boundThread.load(std::memory_order_relaxed);
    return bound == 0 || bound == thisThread();
}

#ifndef NDEBUG
void assertOnMainExecutor() {
    if (onMainExecutor()) return;
    std::fprintf(stderr, "Model code called off the main executor.\n");
    std::abort();
}
#endif

}  // namespace velmora
