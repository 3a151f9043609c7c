#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <thread>
#include <vector>

#include "app/companion.h"
#include "app/instance_lock.h"
#include "base/log.h"
#include "base/open_file_limit.h"
#include "base/support_folders.h"

namespace {

namespace asio = boost::asio;

constexpr const char* usageLine = "Usage: velmora-companion [--help | --version]";

asio::awaitable<void> run(velmora::Companion& companion, asio::io_context& io, asio::signal_set& signals) {
    co_await companion.launch();
    co_await signals.async_wait(asio::use_awaitable);
    velmora::serverLog().log("Stopping");
    co_await companion.shutdown();
    io.stop();
}

// What the command line asks; no option starts the server.
enum class Request { run, help, version, mistake };

Request readArguments(int argc, char** argv) {
    if (argc <= 1) return Request::run;
    const std::string_view option = argv[1];
    if (argc > 2) {
        std::fprintf(stderr, "velmora-companion: unexpected argument '%s'\n%s\n", argv[2], usageLine);
        return Request::mistake;
    }
    if (option == "--help" || option == "-h") return Request::help;
    if (option == "--version") return Request::version;
    std::fprintf(stderr, "velmora-companion: unknown option '%s'\n%s\n", argv[1], usageLine);
    return Request::mistake;
}

void printHelp() {
    std::printf(
        "%s\n\n"
        "Shares folders with the Velmora app on Apple TVs in this network and\n"
        "prepares videos the Apple TV cannot play as they are. Runs until stopped\n"
        "(Ctrl-C or SIGTERM).\n\n"
        "  --help     print this help and exit\n"
        "  --version  print the version and exit\n\n"
        "Settings:     %s\n"
        "State files:  %s\n"
        "Cache:        %s\n",
        usageLine, (velmora::xdgConfigHome() / "Velmora Companion" / "defaults.json").c_str(),
        (velmora::xdgDataHome() / "Velmora Companion").c_str(),
        (velmora::xdgCacheHome() / "Velmora Companion").c_str());
}

// Each folder the program writes, with the system's reason when it cannot.
bool foldersAreWritable() {
    using namespace velmora;
    bool writable = true;
    for (const auto& folder : {supportDirectory(), configDirectory(), hlsCacheDirectory()}) {
        if (auto problem = folderWriteProblem(folder)) {
            serverLog().error("Can't write to the folder %{public}s: %{public}s.", folder.string(), *problem);
            writable = false;
        }
    }
    return writable;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace velmora;
    switch (readArguments(argc, argv)) {
        case Request::help:
            printHelp();
            return 0;
        case Request::version:
            std::printf("velmora-companion %s\n", VELMORA_VERSION);
            return 0;
        case Request::mistake:
            return 2;
        case Request::run:
            break;
    }
    if (!foldersAreWritable()) return 1;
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
    Companion companion(io);
    asio::co_spawn(companion.main(), run(companion, io, signals), [&io](std::exception_ptr failure) {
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
