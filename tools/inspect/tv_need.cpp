/*
 * Opens a link to one TV, asks the link service what pairing it still needs and prints the answer.
 * The two steps run in order because the second takes the link the first returned. A TVLinkFailure
 * from either is printed as JSON with a failing status.
 */
#include <nlohmann/json.hpp>

#include <iostream>

#include "tools/inspect/command.h"
#include "tools/inspect/tv_link_command.h"
#include "tv/tv_client.h"

namespace velmora::inspect {
namespace {

// tv-need HOST PORT [--name NAME]: opens the TV's link and tells what stands between it
// and requests.
int runTVNeed(const std::vector<std::string>& args) {
    const auto parsed = tvArguments(args, "tv-need HOST PORT [--name NAME]");
    if (!parsed.options.empty()) throw std::invalid_argument("unknown option: " + parsed.options.front());
    // Declared outside the try block, so the links are closed only after the result or the failure
    // has been printed.
    LinkCommandRun session;
    try {
        auto link = session.run(session.links().linkConnection(parsed.tv));
        const auto need = session.run(session.links().pairingNeed(parsed.tv, link));
        // Starts as null and stays so when nothing is needed, so the key is present in every
        // successful answer.
        nlohmann::json line{{"need", nullptr}};
        if (need) line["need"] = {{"reason", std::string(pairingReasonName(need->reason))}, {"pinRequired", need->pinRequired}};
        std::cout << line.dump() << '\n';
        return 0;
    } catch (const TVLinkFailure& failure) {
        return printLinkFailure(failure);
    }
}

const Registration tvNeedCommand{"tv-need", "HOST PORT [--name NAME]", runTVNeed};

}  // namespace
}  // namespace velmora::inspect
