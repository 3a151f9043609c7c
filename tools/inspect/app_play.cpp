/*
 * Plays a scripted list of steps through the application model and prints what happens as JSON
 * lines. The arguments become TVs, an optional selected id and steps, and one coroutine on the
 * InspectApp loop launches the model, announces the TVs and runs the steps in order. The selected
 * id is stored and the observers are attached before that coroutine starts, so the launch already
 * sees both. A bad step throws out of the coroutine, and run rethrows it once the model has shut
 * down.
 */
#include <stdexcept>

#include "model/send_controller.h"
#include "model/settings_store.h"
#include "tools/inspect/app_tooling.h"
#include "tools/inspect/command.h"
#include "tools/inspect/send_tooling.h"

namespace velmora::inspect {
namespace {

using nlohmann::json;

constexpr const char* playUsage = "[--tv TVJSON]... [--selected ID] STEP...";

void printSelected(const AppModel& model) {
    const auto tv = model.selectedTV();
    printLine({{"selectedTV", tv ? json(tv->id()) : json(nullptr)}});
}

// The step is echoed before it is checked, so the last echoed line shows where an error arose. The
// split is at the first '=', so "play=a=b" gives the name "play" and the value "a=b".
asio::awaitable<void> runPlayStep(InspectApp& app, const std::string& step) {
    AppModel& model = app.model();
    printLine({{"step", step}});
    const auto equals = step.find('=');
    const std::string name = step.substr(0, equals);
    const std::string value = equals == std::string::npos ? "" : step.substr(equals + 1);
    if (equals == std::string::npos) throw std::invalid_argument("bad STEP: " + step);
    if (name == "wait") {
        const double seconds = stepSeconds(step, value);
        // Suspending here lets the loop do other work. The other kinds of step return without
        // waiting, so the step after them starts at once.
        co_await app.wait(seconds);
    } else if (name == "play") {
        model.play(value);
    } else if (name == "tv") {
        app.discover(parseTVArgument(value));
    } else if (name == "select") {
        const std::vector<AppleTV> known = app.tvs().allTVs();
        const auto found = std::find_if(known.begin(), known.end(), [&](const AppleTV& tv) { return tv.id() == value; });
        if (found == known.end()) throw std::invalid_argument("select=: no known Apple TV " + value);
        model.selectTV(*found);
        printSelected(model);
    } else {
        throw std::invalid_argument("bad STEP: " + step);
    }
}

// Both vectors are taken by value so that the coroutine frame owns them while it is suspended. The
// launch comes first because discover throws when browsing is not running.
asio::awaitable<void> launchAndPlay(InspectApp& app, std::vector<AppleTV> tvs, std::vector<std::string> steps) {
    app.model().launch();
    for (const auto& tv : tvs) app.discover(tv);
    printSelected(app.model());
    for (std::size_t i = 0; i < steps.size(); ++i) co_await runPlayStep(app, steps[i]);
}

// app-play [--tv TVJSON]... [--selected ID] STEP...: plays links and files
// through the application model, printing the chosen Apple TV, the waiting
// file and the send's phase and current as they change.
int runAppPlay(const std::vector<std::string>& args) {
    const std::string usage = std::string("usage: app-play ") + playUsage;
    std::vector<AppleTV> tvs;
    std::optional<std::string> selected;
    std::size_t i = 0;
    // Options are read in pairs up to the first word that does not begin with "--"; that word and
    // the rest are steps.
    for (; i < args.size() && args[i].starts_with("--"); i += 2) {
        if (i + 1 >= args.size()) throw std::invalid_argument(usage);
        if (args[i] == "--tv") tvs.push_back(parseTVArgument(args[i + 1]));
        else if (args[i] == "--selected") selected = args[i + 1];
        else throw std::invalid_argument(usage);
    }
    const std::vector<std::string> steps(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());

    InspectFacts facts;
    facts.printsAnnouncement = false;
    InspectApp app(facts);
    AppModel& model = app.model();
    if (selected) model.settings().setSelectedTVID(*selected);
    // The tokens are declared after app and so are destroyed before it. They still exist during
    // the shutdown inside run, so changes published then are printed too.
    const ObservationToken watching = model.observe([&model](AppModel::Change change) {
        if (change == AppModel::Change::pendingFile) printLine({{"pendingFile", optionalJSON(model.pendingFile())}});
    });
    SendController& sender = model.sender();
    const ObservationToken sending = sender.observe([&sender](SendController::Change change) {
        if (change == SendController::Change::phase) printLine({{"phase", phaseJSON(sender.phase())}});
        if (change == SendController::Change::current) printLine({{"current", currentJSON(sender.current())}});
    });
    app.run([&app, tvs, steps] { return launchAndPlay(app, tvs, steps); });
    return 0;
}

const Registration appPlayCommand{"app-play", playUsage, runAppPlay};

}  // namespace
}  // namespace velmora::inspect
