/*
 * Resolves one representation of a DASH manifest to its segments and prints them as indented JSON.
 * The manifest text comes from a file and is parsed together with the URL argument; three
 * positions then lead from period to set to representation. resolveSegments gets that choice with
 * the whole manifest and the clock value, which is 0 without --now. A DASHManifest::Failure on the
 * way becomes printDASHError's status, while bad arguments leave as exceptions.
 */
#include "streams/dash_segments.h"

#include <nlohmann/json.hpp>

#include <iostream>
#include <stdexcept>

#include "tools/inspect/command.h"
#include "tools/inspect/dash_input.h"

namespace velmora::inspect {
namespace {

double secondsArgument(const std::string& text) {
    std::size_t used = 0;
    const double value = std::stod(text, &used);
    // stod stops at the first character it can't use: "12.5s" gives 12.5 with 4 of 5 characters
    // used, so it is refused.
    if (used != text.size()) throw std::invalid_argument("--now takes seconds since 1970: " + text);
    return value;
}

// dash-segments FILE URL PERIOD SET REPRESENTATION [--now SECONDS]: the init
// reference and the segments of one representation (positions from 0).
int runDASHSegments(const std::vector<std::string>& args) {
    if (args.size() != 5 && !(args.size() == 7 && args[5] == "--now"))
        throw std::invalid_argument("usage: dash-segments FILE URL PERIOD SET REPRESENTATION [--now SECONDS]");
    const double now = args.size() == 7 ? secondsArgument(args[6]) : 0;
    try {
        const auto manifest = parseManifest(readInputFile(args[0]), args[1]);
        // A position past the end throws std::out_of_range here, which the handler below does not
        // take.
        const auto period = manifest.periods.at(static_cast<std::size_t>(integerArgument(args[2], "PERIOD")));
        const auto& set = period.sets.at(static_cast<std::size_t>(integerArgument(args[3], "SET")));
        const auto& representation =
            set.representations.at(static_cast<std::size_t>(integerArgument(args[4], "REPRESENTATION")));
        const auto resolved = resolveSegments(manifest, representation, period, now);
        nlohmann::json out = {{"init", nullptr}, {"segments", resolved.segments}};
        if (const auto& init = resolved.initialization) {
            out["init"] = {{"url", init->url},
                           {"range", init->range ? nlohmann::json(*init->range) : nlohmann::json()}};
        }
        std::cout << out.dump(2) << '\n';
        return 0;
    } catch (const DASHManifest::Failure& failure) {
        return printDASHError(failure.sentence());
    }
}

const Registration dashSegmentsCommand{"dash-segments", "FILE URL PERIOD SET REPRESENTATION [--now SECONDS]",
                                       runDASHSegments};

}  // namespace
}  // namespace velmora::inspect
