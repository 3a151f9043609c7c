/*
 * Asks isIdleForUpdate() about a situation described on the command line and prints the verdict
 * beside the number of active transcodes. stateNamed() and phaseNamed() turn words into enum
 * values, and an unknown word or option throws before anything is printed. The phase and the last
 * served time are required, while leaving out the sessions means there are none.
 */
#include <stdexcept>

#include "base/decimal_integer.h"
#include "model/app_model.h"
#include "tools/inspect/command.h"
#include "tools/inspect/send_tooling.h"

namespace velmora::inspect {
namespace {

using PhaseCase = SendController::Phase::Case;

// Compares with rawValue() of each listed state, so the accepted words follow that function. An
// empty result leaves the error message to the caller.
std::optional<TranscodeSnapshot::State> stateNamed(const std::string& name) {
    for (const auto state : {TranscodeSnapshot::State::failed, TranscodeSnapshot::State::idle,
                             TranscodeSnapshot::State::encoding, TranscodeSnapshot::State::paused,
                             TranscodeSnapshot::State::finished})
        if (rawValue(state) == name) return state;
    return std::nullopt;
}

// The words are spelled out here, so accepting another phase takes a new row as well as a change
// to the CASE message in runAppIdle().
std::optional<PhaseCase> phaseNamed(const std::string& name) {
    const std::pair<const char*, PhaseCase> phases[] = {{"preparing", PhaseCase::preparing},
                                                        {"failed", PhaseCase::failed},
                                                        {"idle", PhaseCase::idle},
                                                        {"playing", PhaseCase::playing}};
    for (const auto& [text, phase] : phases)
        if (name == text) return phase;
    return std::nullopt;
}

// app-idle --sessions STATE,... --phase CASE --last-served-ago SECONDS|none:
// whether a downloaded update may install now.
int runAppIdle(const std::vector<std::string>& args) {
    const std::string usage = "usage: app-idle --sessions STATE,... --phase CASE --last-served-ago SECONDS|none";
    std::vector<TranscodeSnapshot> sessions;
    std::optional<PhaseCase> phase;
    // The outer optional tells whether the option was given, the inner one whether there is a
    // time: "none" sets the outer with an empty inner, "5" stores 5.0.
    std::optional<std::optional<double>> ago;
    for (std::size_t i = 0; i < args.size(); i += 2) {
        if (i + 1 >= args.size()) throw std::invalid_argument(usage);
        const std::string& option = args[i];
        const std::string& value = args[i + 1];
        if (option == "--sessions") {
            std::size_t start = 0;
            // For "idle,encoding" the first pass takes 0 to 4 and the second starts at 5, finds no
            // comma and ends the loop. An empty value adds no session, but after a trailing comma
            // the empty rest is still looked up as a name.
            while (start <= value.size() && !value.empty()) {
                const auto end = value.find(',', start);
                // Without a further comma the count is huge, and substr() cuts it to the rest of
                // the value.
                const auto state = stateNamed(value.substr(start, end - start));
                if (!state) throw std::invalid_argument("STATE: failed, idle, encoding, paused or finished");
                sessions.push_back(TranscodeSnapshot{});
                sessions.back().state = *state;
                if (end == std::string::npos) break;
                start = end + 1;
            }
        } else if (option == "--phase") {
            phase = phaseNamed(value);
            if (!phase) throw std::invalid_argument("CASE: preparing, failed, idle or playing");
        } else if (option == "--last-served-ago") {
            if (value == "none") {
                // Assigning std::nullopt would clear the outer optional and make the option look
                // absent.
                ago = std::optional<double>();
            } else {
                std::size_t used = 0;
                const double seconds = std::stod(value, &used);
                // Comparing `used` rejects trailing text such as "5s", where only one character is
                // read. The negated comparison also rejects NaN, which std::stod accepts.
                if (used != value.size() || !(seconds >= 0)) throw std::invalid_argument("SECONDS: a number or none");
                ago = seconds;
            }
        } else {
            throw std::invalid_argument(usage);
        }
    }
    if (!phase || !ago) throw std::invalid_argument(usage);
    // Read once and used for both times, so "30" puts the last serving 30 seconds before the
    // moment that is judged.
    const auto now = std::chrono::system_clock::now();
    std::optional<std::chrono::system_clock::time_point> served;
    if (*ago)
        served = now - std::chrono::duration_cast<std::chrono::system_clock::duration>(
                           std::chrono::duration<double>(**ago));
    printLine({{"activeTranscodeCount", activeTranscodeCount(sessions)},
               {"idle", isIdleForUpdate(sessions, *phase, served, now)}});
    return 0;
}

const Registration appIdleCommand{"app-idle", "--sessions STATE,... --phase CASE --last-served-ago SECONDS|none",
                                  runAppIdle};

}  // namespace
}  // namespace velmora::inspect
