#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <cstdio>
#include <thread>
#include <vector>

#include "app/app_model.h"
#include "app/instance_lock.h"
#include "base/log.h"
#include "base/open_file_limit.h"
#include "base/support_folders.h"

namespace {

namespace asio = boost::asio;

asio::awaitable<void> run(velmora::AppModel& model, asio::io_context& io, asio::signal_set& signals) {
    co_await model.launch();
    co_await signals.async_wait(asio::use_awaitable);
    velmora::serverLog().log("Stopping");
    co_await model.shutdown();
    io.stop();
}

}  // namespace

int main() {
    using namespace velmora;
    auto lock = InstanceLock::acquire(supportDirectory() / "velmora-companion.lock");
    if (!lock) {
        std::fprintf(stderr, "Velmora Companion is already running.\n");
        return 1;
    }
    // Every connection holds a descriptor; the usual soft limit of 1024 is far below what the system allows.
    if (const auto limit = raiseOpenFileLimit()) {
        serverLog().log("Open files: soft limit %{public}s, hard limit %{public}s; the soft limit is now %{public}s",
                        std::to_string(limit->before.soft), std::to_string(limit->before.hard),
                        std::to_string(limit->after.soft));
    }
    serverLog().log("Support folder: %{public}s", supportDirectory().string());
    serverLog().log("Transcode cache: %{public}s", hlsCacheDirectory().string());
    serverLog().log("Settings: %{public}s", FileUserDefaults::standardFile().string());

    asio::io_context io;
    asio::signal_set signals(io, SIGINT, SIGTERM);
    AppModel model(io);
    asio::co_spawn(model.main(), run(model, io, signals), [&io](std::exception_ptr failure) {
        if (!failure) return;
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception& error) {
            serverLog().error("Start-up failed: %{public}s", error.what());
        }
        io.stop();
    });

    unsigned count = std::max(std::thread::hardware_concurrency(), 2u);
    std::vector<std::thread> threads;
    for (unsigned i = 1; i < count; ++i) threads.emplace_back([&io] { io.run(); });
    io.run();
    for (auto& thread : threads) thread.join();
    return 0;
}
