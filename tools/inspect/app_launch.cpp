/*
 * Drives an AppModel from the command line and prints what it does. runAppLaunch() parses the
 * options and attaches the observers, then hands launchAndRun() to InspectApp, which launches the
 * model, feeds in the TVs and awaits the steps in order. Steps print their own line before acting,
 * and lines from the observers appear among them. The observers have to be attached before
 * app.run(), because the launch happens inside it.
 */
#include <stdexcept>

#include "base/decimal_integer.h"
#include "model/library_model.h"
#include "model/settings_store.h"
#include "tools/inspect/app_tooling.h"
#include "tools/inspect/command.h"
#include "tools/inspect/send_tooling.h"

namespace velmora::inspect {
namespace {

using nlohmann::json;

// Shared by the usage error and the command's registration, so the two texts stay the same.
constexpr const char* launchUsage =
    "[--computer-name TEXT] [--host-name TEXT | --no-host-name] [--interface NAME=ADDRESS]... "
    "[--advertise-failure CODE] [--tv TVJSON]... [STEP...]";

// An absent port is printed as null, so the key is still there.
json portJSON(const std::optional<std::uint16_t>& port) { return port ? json(*port) : json(nullptr); }

// Steps are checked only when their turn comes: a bad one throws after its own line is printed and
// after the earlier steps have taken effect.
asio::awaitable<void> runLaunchStep(InspectApp& app, const std::string& step) {
    AppModel& model = app.model();
    printLine({{"step", step}});
    // Splits at the first '=', so a value may contain more of them. A bare "wait" has no '=' and
    // falls through to the error at the end.
    const auto equals = step.find('=');
    const std::string name = step.substr(0, equals);
    const std::string value = equals == std::string::npos ? "" : step.substr(equals + 1);
    if (name == "wait" && equals != std::string::npos) {
        const double seconds = stepSeconds(step, value);
        co_await app.wait(seconds);
    } else if (step == "start-server") {
        co_await model.startServer();
    } else if (name == "port" && equals != std::string::npos) {
        const auto port = parseDecimalInteger(value);
        if (!port) throw std::invalid_argument("bad STEP: " + step);
        model.settings().setPort(*port);
        // Awaited, so the next step starts only after this call has completed with the new setting
        // in place.
        co_await model.startServer();
    } else if (name == "sharing" && (value == "on" || value == "off")) {
        // The condition needs no check of `equals`: a bare "sharing" has an empty value, which is
        // neither "on" nor "off".
        model.settings().setSharingEnabled(value == "on");
        model.refreshShares();
    } else if (name == "share" && equals != std::string::npos) {
        const Share wanted = parseShareArgument(value);
        LibraryModel& library = model.library();
        // The count before and after the call shows whether the folder was added.
        const std::size_t before = library.shares().size();
        library.addSharedFolders({wanted.path});
        if (library.shares().size() == before)
            throw std::invalid_argument("share=: not a folder, or shared already: " + wanted.path);
        // Takes the last share as the new one, and copies it so that renaming does not depend on a
        // reference into the library's list.
        const Share added = library.shares().back();
        if (added.name != wanted.name) library.renameShare(added.id, wanted.name);
    } else if (step == "unshare") {
        // Loops over a copy, because removeShare() changes the library's shares during the loop.
        const std::vector<Share> shares = model.library().shares();
        for (const auto& share : shares) model.library().removeShare(share.id);
    } else if (step == "clear-cache") {
        co_await model.clearCache();
    } else if (step == "urls") {
        printLine({{"serverURL", optionalJSON(model.serverURL())}, {"ipURL", optionalJSON(model.ipURL())}});
    } else {
        throw std::invalid_argument("bad STEP: " + step);
    }
}

// The lists are taken by value so that the coroutine owns them while it is suspended; `app` is a
// reference and must outlive it.
asio::awaitable<void> launchAndRun(InspectApp& app, std::vector<AppleTV> tvs, std::vector<std::string> steps) {
    app.model().launch();
    for (const auto& tv : tvs) app.discover(tv);
    for (std::size_t i = 0; i < steps.size(); ++i) co_await runLaunchStep(app, steps[i]);
}

// app-launch [FACTS] [--tv TVJSON]... [STEP...]: launches the application model
// over the environment's folders and settings with the given facts of this
// computer, printing each launch operation as it begins and every change of
// the server, the tools' check, the share status and the announcement.
int runAppLaunch(const std::vector<std::string>& args) {
    const std::string usage = std::string("usage: app-launch ") + launchUsage;
    InspectFacts facts;
    std::vector<AppleTV> tvs;
    std::vector<std::string> steps;
    std::size_t i = 0;
    // Options end at the first argument without "--", and everything from there on is a step. With
    // "--tv X wait=1 urls", `i` stops at 2 and the steps are "wait=1" and "urls".
    for (; i < args.size() && args[i].starts_with("--"); ++i) {
        const std::string& option = args[i];
        if (option == "--no-host-name") {
            facts.noHostName = true;
            // This flag has no value, so it must skip the check for a following argument.
            continue;
        }
        if (i + 1 >= args.size()) throw std::invalid_argument(usage);
        // Moves past the value as well, so a value may itself begin with "--".
        const std::string& value = args[++i];
        if (option == "--computer-name") {
            facts.computerName = value;
        } else if (option == "--host-name") {
            facts.hostName = value;
        } else if (option == "--interface") {
            // The list is created on first use, which keeps "not given" distinct from a list;
            // repeated options add to it.
            if (!facts.interfaces) facts.interfaces.emplace();
            facts.interfaces->push_back(parseInterfaceArgument(value));
        } else if (option == "--advertise-failure") {
            const auto code = parseDecimalInteger(value);
            // The range is checked before the cast narrows the number: 2147483648 is refused
            // instead of wrapping.
            if (!code || *code < INT32_MIN || *code > INT32_MAX) throw std::invalid_argument("CODE: a whole number");
            facts.advertiseFailure = static_cast<std::int32_t>(*code);
        } else if (option == "--tv") {
            tvs.push_back(parseTVArgument(value));
        } else {
            throw std::invalid_argument(usage);
        }
    }
    // Checked after the loop so that the order of the two options does not matter.
    if (facts.noHostName && facts.hostName) throw std::invalid_argument(usage);
    steps.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());

    InspectApp app(facts);
    AppModel& model = app.model();
    model.traceLaunch([](std::string_view operation) { printLine({{"launch", operation}}); });
    // The change names only what changed, so the handler reads the current value from the model.
    // The token is kept in a local that lasts until app.run() has returned.
    const ObservationToken watching = model.observe([&model](AppModel::Change change) {
        switch (change) {
            case AppModel::Change::serverPort: printLine({{"serverPort", portJSON(model.serverPort())}}); break;
            case AppModel::Change::serverError: printLine({{"serverError", optionalJSON(model.serverError())}}); break;
            case AppModel::Change::toolsChecked: printLine({{"toolsChecked", model.toolsChecked()}}); break;
            case AppModel::Change::shareStatus: printLine({{"shareStatus", shareStatusJSON(model.shareStatus())}}); break;
            default: break;
        }
    });
    // The lambda holds its own copies of the lists and passes copies on, so the coroutine does not
    // depend on the lambda's captures.
    app.run([&app, tvs, steps] { return launchAndRun(app, tvs, steps); });
    return 0;
}

const Registration appLaunchCommand{"app-launch", launchUsage, runAppLaunch};

}  // namespace
}  // namespace velmora::inspect
