#pragma once

// The now-playing card: its title, the route badge and the transport's play state.
//
//   routeBadge(SendRoute::transcode("HEVC", "H.264", "s1")).text   // "Transcoding → H.264"

#include <optional>
#include <string>

#include "model/send_controller.h"

namespace velmora::ui {

enum class BadgeTint { success, accentLight };

struct RouteBadge {
    std::string text;
    std::string symbol;
    BadgeTint tint = BadgeTint::success;
    std::string tooltip;
    bool operator==(const RouteBadge&) const = default;
};

RouteBadge routeBadge(const SendRoute& route);
// The TV's title once it reported one (an empty one too), else the sent item's.
std::string nowPlayingTitle(const SendController::Current& current, const std::optional<TVStatus>& status);
// Playing is assumed until the TV reports.
bool transportPlaying(const std::optional<TVStatus>& status);

}  // namespace velmora::ui
