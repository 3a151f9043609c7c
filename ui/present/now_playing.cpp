/*
 * Picks the now-playing card's words, symbol and tint from the route and the TV's latest report,
 * with the sent item's title and a playing state standing in until the TV reports its own.
 */
#include "ui/present/now_playing.h"

namespace velmora::ui {

RouteBadge routeBadge(const SendRoute& route) {
    switch (route.which) {
        case SendRoute::Case::direct:
            return {"Direct", "checkmark.seal.fill", BadgeTint::success, route.label};
        case SendRoute::Case::stream:
            return {"MPEG-DASH", "dot.radiowaves.left.and.right", BadgeTint::success, route.label};
        case SendRoute::Case::transcode:
            return {"Transcoding \u2192 " + route.to, "bolt.fill", BadgeTint::accentLight,
                    route.from + " \u2192 " + route.to};
    }
    // A route that matches no case above gets empty texts and the default success tint.
    return {};
}

std::string nowPlayingTitle(const SendController::Current& current, const std::optional<TVStatus>& status) {
    if (status && status->title) return *status->title;
    return current.title;
}

bool transportPlaying(const std::optional<TVStatus>& status) {
    return !status || status->playing;
}

}  // namespace velmora::ui
