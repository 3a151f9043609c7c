#include <boost/asio/bind_executor.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/signal_set.hpp>

#include <cstdio>
#include <exception>
#include <string_view>

#include "app/executors.h"
#include "app/instance_lock.h"
#include "app/services.h"
#include "base/log.h"
#include "base/open_file_limit.h"
#include "base/support_folders.h"
#include "model/app_model.h"
#include "model/main_executor.h"

namespace {

namespace asio = boost::asio;

constexpr const char* usageLine = "Usage: velmora-companion [--help | --version]";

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

    Executors executors;
    // This thread is the model's main executor until the windows come.
    bindMainExecutorToThisThread();
    Services services(executors);
    AppModel model(executors.mainExecutor(), services.forModel(), systemMachine(executors.io()), services.advertiser);

    // The signals are watched on the io pool; the model hears of them on its own thread.
    asio::signal_set signals(executors.io(), SIGINT, SIGTERM);
    signals.async_wait(asio::bind_executor(executors.mainExecutor(), [&](boost::system::error_code error, int) {
        if (error) return;
        serverLog().log("Stopping");
        asio::co_spawn(executors.mainExecutor(), model.shutdown(), [&](std::exception_ptr failure) {
            if (failure) {
                try {
                    std::rethrow_exception(failure);
                } catch (const std::exception& caught) {
                    serverLog().error("Stopping failed: %{public}s", caught.what());
                }
            }
            executors.releaseMain();
            executors.main().stop();
        });
    }));
    model.launch();
    executors.main().run();
    // Every thread ends before the services it may still reach go away.
    signals.cancel();
    executors.join();
    unbindMainExecutor();
    return 0;
}
