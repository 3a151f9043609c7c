/*
 * Runs one update check from the command line and prints each reported change as JSON. The options
 * become the Setup of an Updates object, which works with an event loop run by this thread, a pool
 * of one thread for blocking work, and settings held in memory. An observer prints the changes
 * while the loop runs; the refusal left afterwards decides the exit code.
 */
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>

#include <filesystem>
#include <stdexcept>

#include "base/base64.h"
#include "base/user_defaults.h"
#include "model/main_executor.h"
#include "model/updates.h"
#include "tools/inspect/command.h"
#include "tools/inspect/send_tooling.h"

namespace velmora::inspect {
namespace {

namespace fs = std::filesystem;

nlohmann::json optionalText(const std::optional<std::string>& text) {
    return text ? nlohmann::json(*text) : nlohmann::json(nullptr);
}

// update-check --feed URL --public-key BASE64 [--ca PEM] --version V --app-folder DIR [--install]:
// one check of the feed for the program in DIR (DIR/velmora-companion), as the program makes it.
int runUpdateCheck(const std::vector<std::string>& args) {
    const std::string usage =
        "usage: update-check --feed URL --public-key BASE64 [--ca PEM] --version V --app-folder DIR [--install]";
    // Left unset until their option is seen, so a missing option can be told from one given as
    // empty text. A repeated option keeps its last value.
    std::optional<std::string> feed, key, version, folder;
    std::optional<fs::path> ca;
    bool install = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& option = args[i];
        if (option == "--install") {
            install = true;
            continue;
        }
        // Every option but --install needs a value, so one standing last is a usage error. The
        // increment below steps over the value, which is therefore not read as an option itself.
        if (i + 1 >= args.size()) throw std::invalid_argument(usage);
        const std::string& value = args[++i];
        if (option == "--feed") feed = value;
        else if (option == "--public-key") key = value;
        else if (option == "--ca") ca = value;
        else if (option == "--version") version = value;
        else if (option == "--app-folder") folder = value;
        else throw std::invalid_argument(usage);
    }
    if (!feed || !key || !version || !folder) throw std::invalid_argument(usage);
    const auto publicKey = base64Decode(*key);
    // The size is checked after decoding: 32 raw bytes are 44 characters of padded base64.
    if (!publicKey || publicKey->size() != 32) throw std::invalid_argument("--public-key: base64 of 32 raw bytes");

    // Both executors and the settings are declared before `updates`, which is given them, and so
    // are destroyed after it.
    asio::io_context main;
    asio::thread_pool blocking(1);
    bindMainExecutorToThisThread();
    MemoryUserDefaults defaults;
    defaults.set("updateFeedURL", *feed);
    defaults.set("updatesCheckAutomatically", false);
    // Made absolute once, so the folder and the executable path derived from it agree: with the
    // current directory /opt, DIR "app" gives /opt/app and /opt/app/velmora-companion.
    const fs::path appFolder = fs::absolute(*folder);
    Updates updates(main.get_executor(), blocking.get_executor(), defaults,
                    Updates::Setup{.updater = {.feedURL = {},
                                               .publicKey = *publicKey,
                                               .caFile = ca,
                                               .version = *version,
                                               .appFolder = appFolder,
                                               .executable = appFolder / "velmora-companion"},
                                   .build = {},
                                   .beforeRelaunch = [] {},
                                   .relaunch = [](const fs::path& program) {
                                       // The relaunch is only reported, as the path of the
                                       // program; this callback starts nothing.
                                       printLine({{"relaunch", program.string()}});
                                   }});
    // The token is held in a named variable to keep the observer registered through the check and
    // the install. A discarded temporary would end it at once.
    const ObservationToken watching = updates.observe([&](Updates::Change change) {
        switch (change) {
            case Updates::Change::canCheck: printLine({{"canCheck", updates.canCheck()}}); break;
            case Updates::Change::waiting: printLine({{"waiting", optionalText(updates.waiting())}}); break;
            case Updates::Change::ready: printLine({{"ready", optionalText(updates.ready())}}); break;
            case Updates::Change::refusal: printLine({{"refused", optionalText(updates.refusal())}}); break;
            case Updates::Change::lastCheck:
            case Updates::Change::checksAutomatically:
            case Updates::Change::installsAutomatically: break;
        }
    });
    updates.activateUpdates();
    bool ok = updates.available();
    if (ok) {
        asio::co_spawn(main, updates.checkForUpdates(), asio::detached);
        main.run();
        // asio::detached drops whatever the coroutine ends with, an exception included, so the
        // outcome is read from the state of `updates` once the loop has run out of work.
        ok = !updates.refusal();
        if (ok && install && updates.ready()) updates.installUpdateNow();
    }
    // Waits for blocking work still under way before the main executor is unbound from this
    // thread.
    blocking.join();
    unbindMainExecutor();
    return ok ? 0 : 1;
}

const Registration updateCheckCommand{
    "update-check", "--feed URL --public-key BASE64 [--ca PEM] --version V --app-folder DIR [--install]",
    runUpdateCheck};

}  // namespace
}  // namespace velmora::inspect
