#include "app/executors.h"

#include <algorithm>
#include <string>

namespace velmora {

ExecutorSizes executorSizes(unsigned cores) {
    const std::size_t known = std::max(cores, 2u);
    // The io pool only hops between strands and waits: half the cores. The
    // connection loops do the requests' own work: one per core. Listings read
    // folders and wait on the disk: at least four side by side.
    // Each ffmpeg run takes several cores of its own: half of them, at least two runs.
    return ExecutorSizes{std::max<std::size_t>(known / 2, 2), known, std::max<std::size_t>(known, 4), 8,
                         std::max<std::size_t>(known / 2, 2)};
}

Executors::Executors(unsigned cores)
    : sizes_(executorSizes(cores == 0 ? std::thread::hardware_concurrency() : cores)),
      mainWork_(asio::make_work_guard(main_)), connections_(sizes_.connections), listing_("listing", sizes_.listing),
      blocking_("blocking", sizes_.blocking), ioWork_(asio::make_work_guard(io_)) {
    for (std::size_t i = 0; i < sizes_.io; ++i) {
        ioThreads_.emplace_back([this, i] {
            nameThisThread("io " + std::to_string(i));
            io_.run();
        });
    }
}

Executors::~Executors() {
    join();
    // The services, destroyed since, may have dropped coroutines that handed their frames to a loop.
    dropWork();
}

void Executors::join() {
    if (joined_) return;
    joined_ = true;
    mainWork_.reset();
    connections_.join();
    listing_.join();
    blocking_.join();
    launcher_.join();
    ioWork_.reset();
    io_.stop();
    for (auto& thread : ioThreads_) thread.join();
    dropWork();
}

void Executors::dropWork() {
    // Work still queued (a probe under way, a timer, a request's coroutine)
    // holds executors of the other loops: all of it goes before any loop
    // does. A coroutine dropped on one loop hands its frame to its own loop
    // to destroy, which may hand on again: a few rounds reach the end of the chains.
    for (int round = 0; round < 8; ++round) {
        io_.dropWork();
        connections_.dropWork();
        listing_.dropWork();
        blocking_.dropWork();
        launcher_.dropWork();
        main_.dropWork();
        if (dropMainOverride_) dropMainOverride_();
    }
}

}  // namespace velmora
