/*
 * Prepares the recently played grid: which items show, what each tile says and what a click plays.
 * currentRecentKey and shownRecents belong together: the key of the current item is compared with
 * each recent's path, so both have to be the same text for the item to drop out of the grid. A
 * path that starts with "/" is a file; recentTileLook treats all others as links.
 */
#include "ui/present/recents.h"

#include <boost/url/parse.hpp>

#include <algorithm>
#include <cmath>

#include "ui/present/formats.h"

namespace velmora::ui {

namespace {

// 2001-01-01 00:00:00 UTC in Unix time.
constexpr double storedEpoch = 978'307'200;

}  // namespace

std::optional<std::string> currentRecentKey(const std::optional<SendController::Current>& current) {
    if (!current) return std::nullopt;
    return current->source.text();
}

std::vector<SendController::Recent> shownRecents(const std::vector<SendController::Recent>& recents,
                                                 const std::optional<std::string>& currentKey) {
    std::vector<SendController::Recent> shown;
    // The order is kept as it comes and nothing is sorted here. Without a key every item stays.
    std::copy_if(recents.begin(), recents.end(), std::back_inserter(shown),
                 [&](const SendController::Recent& recent) { return !currentKey || recent.path != *currentKey; });
    return shown;
}

std::chrono::system_clock::time_point recentDate(double stored) {
    // A NaN would pass std::clamp unchanged and has no whole number of ticks to convert to. Read
    // as 0, it gives the start of 2001.
    if (!std::isfinite(stored)) stored = 0;
    const auto seconds = std::clamp(stored + storedEpoch, -1e15, 1e15);
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::duration<double>(seconds)));
}

RecentTileLook recentTileLook(const SendController::Recent& recent, std::chrono::system_clock::time_point now) {
    return {
        .title = recentTitle(recent),
        .link = !recent.path.starts_with('/'),
        .date = relativeDate(recentDate(recent.date), now),
    };
}

std::string recentSource(const SendController::Recent& recent) {
    // parse_uri asks for a scheme, so "films/a.mkv" is no URL and becomes "/".
    if (recent.path.starts_with('/') || boost::urls::parse_uri(recent.path)) return recent.path;
    return "/";
}

std::string recentTooltip(const std::optional<std::string>& chosenTVName) {
    return "Play on " + chosenTVName.value_or("Apple TV");
}

}  // namespace velmora::ui
