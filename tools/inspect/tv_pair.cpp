#include <nlohmann/json.hpp>

#include <iostream>

#include "tools/inspect/command.h"
#include "tools/inspect/tv_link_command.h"

namespace velmora::inspect {
namespace {

// tv-pair HOST PORT [--name NAME] [--pin PIN]: pairs with the PIN the TV shows, or by
// approval on the TV without one, and prints the outcome.
int runTVPair(const std::vector<std::string>& args) {
    const std::string usage = "tv-pair HOST PORT [--name NAME] [--pin PIN]";
    const auto parsed = tvArguments(args, usage);
    std::optional<std::string> pin;
    if (parsed.options.size() == 2 && parsed.options[0] == "--pin")
        pin = parsed.options[1];
    else if (!parsed.options.empty())
        throw std::invalid_argument("usage: " + usage);
    LinkCommandRun session;
    try {
        const auto outcome = session.run(session.links().pair(parsed.tv, pin));
        std::cout << nlohmann::json{{"outcome", outcome}}.dump() << '\n';
        return 0;
    } catch (const TVLinkFailure& failure) {
        return printLinkFailure(failure);
    }
}

const Registration tvPairCommand{"tv-pair", "HOST PORT [--name NAME] [--pin PIN]", runTVPair};

}  // namespace
}  // namespace velmora::inspect
