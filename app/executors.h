#pragma once

// Every thread of the program is made here, and nowhere else; docs/threads.md
// says who owns each, how many there are and what runs there. Each context is
// handed down as a constructor argument.
//
//   Executors executors;      // sized for this machine
//   ... services and the model over executors.mainExecutor(), executors.io(), ...
//   executors.main().run();   // on the main thread, until the model's shutdown ends
//   executors.join();         // connection loops, listing workers, blocking calls, launcher, io pool
//
// Pools for work the program may never do (listings, HTTP calls, ffmpeg runs)
// start their first thread when their first work arrives.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <cstddef>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

#include "base/child_process.h"
#include "base/event_loop.h"
#include "base/growing_pool.h"
#include "http/connection_threads.h"

namespace velmora {

namespace asio = boost::asio;

// How many threads each pool may have on a machine of `cores` cores.
struct ExecutorSizes {
    std::size_t io;           // actors' strands, timers, sockets, descriptors
    std::size_t connections;  // one event loop each
    std::size_t listing;      // most; grown on first use
    std::size_t blocking;     // most; grown on first use
    std::size_t ffmpegRuns;   // transcode runs at once across all sessions
};
ExecutorSizes executorSizes(unsigned cores);

class Executors {
public:
    // Sized for `cores` cores; 0: this machine's.
    explicit Executors(unsigned cores = 0);
    // Joins, when `join` did not run.
    ~Executors();
    Executors(const Executors&) = delete;
    Executors& operator=(const Executors&) = delete;

    // The model's one thread: run by the caller of main().run(), the main thread.
    asio::io_context& main() { return main_; }
    asio::any_io_executor mainExecutor() { return mainOverride_ ? *mainOverride_ : main_.get_executor(); }
    // Another loop as the model's one thread (the GUI's); main() then stays unused.
    // `dropWork` destroys what is still queued there, as `join` does for its own loops.
    void setMainExecutor(asio::any_io_executor executor, std::function<void()> dropWork) {
        mainOverride_ = std::move(executor);
        dropMainOverride_ = std::move(dropWork);
    }
    // The io pool: every actor's strand, every timer, socket and descriptor.
    asio::any_io_executor io() { return io_.get_executor(); }
    ConnectionThreads& connections() { return connections_; }
    // Folder walks: listings, the library's scans, the cache's measure.
    asio::any_io_executor listingWorkers() { return listing_.executor(); }
    // Blocking HTTP calls: DASH fetches and remote-control calls.
    asio::any_io_executor blockingCalls() { return blocking_.executor(); }
    ChildLauncher& launcher() { return launcher_; }

    const ExecutorSizes& sizes() const { return sizes_; }

    // Lets main().run() return once the model's work is done.
    void releaseMain() { mainWork_.reset(); }

    // In this order: the connection loops (the server stopped before), the
    // listing workers, the blocking calls, the launcher, the io pool.
    void join();

private:
    void dropWork();

    // `join` drops the leftover work of every loop before any is destroyed;
    // the grown pools are empty once joined.
    const ExecutorSizes sizes_;
    EventLoop main_{1};
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> mainWork_;
    ConnectionThreads connections_;
    GrowingPool listing_;
    GrowingPool blocking_;
    ChildLauncher launcher_;
    EventLoop io_;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> ioWork_;
    std::vector<std::thread> ioThreads_;
    bool joined_ = false;
    std::optional<asio::any_io_executor> mainOverride_;
    std::function<void()> dropMainOverride_;
};

}  // namespace velmora
