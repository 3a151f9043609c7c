/*
 * Shows the recents list a send controller loads and how it changes as sources are remembered. It
 * builds the same services, links and controller a send uses, but never runs the main loop, so
 * work queued on it does not execute. The controller is declared last and therefore goes first,
 * before the secrets, loop and services it was built on.
 */
#include <boost/asio/io_context.hpp>

#include <stdexcept>

#include "base/secret_store.h"
#include "model/send_controller.h"
#include "tools/inspect/command.h"
#include "tools/inspect/send_tooling.h"
#include "tools/inspect/tv_target.h"

namespace velmora::inspect {
namespace {

// recents [remember=SOURCE | title=PATH]...: the send controller's recents as loaded from
// the program's user defaults, then after each remember; title=PATH prints its recentTitle.
int runRecents(const std::vector<std::string>& args) {
    // Checks the form of every word up front, so a misspelt one fails before anything is
    // remembered.
    for (const auto& word : args) {
        if (!word.starts_with("remember=") && !word.starts_with("title="))
            throw std::invalid_argument("usage: recents [remember=SOURCE | title=PATH]...");
    }
    ProgramSendServices services({});
    asio::io_context main;
    FileSecretStore secrets(FileSecretStore::standardRoot());
    const auto sender = std::make_shared<SendController>(main.get_executor(), services.environment(),
                                                         makeProgramTVLinks(main.get_executor(), secrets), secrets,
                                                         services.defaults());
    printLine({{"recents", recentsJSON(sender->recents())}});
    for (const auto& word : args) {
        // Splits at the first "=" only: "title=/a/b=c.mkv" gives "/a/b=c.mkv".
        const std::string value = word.substr(word.find('=') + 1);
        if (word.starts_with("title=")) {
            // The 0 fills the date of a recent made up for this call; it is not added to the list.
            printLine({{"title", recentTitle({value, 0})}});
            continue;
        }
        sender->rememberRecent(parseSourceArgument(value));
        printLine({{"recents", recentsJSON(sender->recents())}});
    }
    return 0;
}

const Registration recentsCommand{"recents", "[remember=SOURCE | title=PATH]...", runRecents};

}  // namespace
}  // namespace velmora::inspect
