/*
 * Edits or lists the hand-added TVs through a TVBrowser built on the user's defaults, without
 * browsing. One branch handles each form of the command, and all of them end by printing the
 * browser's manual list.
 */
#include <boost/asio/io_context.hpp>
#include <nlohmann/json.hpp>

#include <iostream>

#include "base/decimal_integer.h"
#include "base/user_defaults.h"
#include "tools/inspect/command.h"
#include "tv/tv_browser.h"

namespace velmora::inspect {
namespace {

// Throws on text that does not parse, and since it is evaluated before the browser is called, a
// bad port leaves the list unedited.
std::int64_t portArgument(const std::string& text) {
    const auto port = parseDecimalInteger(text);
    if (!port) throw std::invalid_argument("PORT must be a decimal integer: " + text);
    return *port;
}

// tv-manual add NAME HOST PORT | remove HOST PORT | list: edits the hand-added
// Apple TVs in the user's defaults and prints them afterwards.
int runTVManual(const std::vector<std::string>& args) {
    const std::string usage = "usage: tv-manual add NAME HOST PORT | remove HOST PORT | list";
    if (args.empty()) throw std::invalid_argument(usage);
    // Only supplies the executor the browser asks for; it is not run here.
    boost::asio::io_context context;
    FileUserDefaults defaults(FileUserDefaults::standardFile());
    TVBrowser browser(context.get_executor(), defaults);
    if (args[0] == "add" && args.size() == 4) {
        browser.addManualTV(args[1], args[2], portArgument(args[3]));
    } else if (args[0] == "remove" && args.size() == 3) {
        // Only host and port are filled in, so removal does not depend on the TV's name.
        AppleTV tv;
        tv.host = args[1];
        tv.port = portArgument(args[2]);
        browser.removeManualTV(tv);
    } else if (!(args[0] == "list" && args.size() == 1)) {
        throw std::invalid_argument(usage);
    }
    nlohmann::json list = nlohmann::json::array();
    for (const auto& tv : browser.manual()) list.push_back(tv);
    std::cout << list.dump() << '\n';
    return 0;
}

const Registration tvManualCommand{"tv-manual", "add NAME HOST PORT | remove HOST PORT | list", runTVManual};

}  // namespace
}  // namespace velmora::inspect
