#pragma once

// The play screen's recently played grid: which items show, and each tile's texts.
//
//   shownRecents(recents, "/films/Movie.mkv")   // every item but the one playing now
//   recentTooltip(std::nullopt)                 // "Play on Apple TV"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "model/send_controller.h"

namespace velmora::ui {

inline constexpr const char* recentsTitle = "Recently Played";

// The recent key of what plays now: the file's path or the link's text.
std::optional<std::string> currentRecentKey(const std::optional<SendController::Current>& current);
// Newest first, without the item playing now.
std::vector<SendController::Recent> shownRecents(const std::vector<SendController::Recent>& recents,
                                                 const std::optional<std::string>& currentKey);

struct RecentTileLook {
    std::string title;
    bool link = false;  // shows the radio-waves symbol until hovered
    std::string date;
    bool operator==(const RecentTileLook&) const = default;
};

RecentTileLook recentTileLook(const SendController::Recent& recent, std::chrono::system_clock::time_point now);
// What a click plays: the file's path, the link's text, or "/" for a text that is no URL.
std::string recentSource(const SendController::Recent& recent);
std::string recentTooltip(const std::optional<std::string>& chosenTVName);
// A stored date (seconds since 2001-01-01 UTC) as a time point.
std::chrono::system_clock::time_point recentDate(double stored);

}  // namespace velmora::ui
