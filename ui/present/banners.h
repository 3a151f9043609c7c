#pragma once

// The play screen's three banners: a failed search for Apple TVs, a file waiting for a TV,
// and a failed send.
//
//   discoveryTexts(Problem{Type::failed, -65537}).title  // "Bonjour couldn't look for Apple TVs (error -65537)"
//   pendingText("/films/Concert.mkv")                   // "Concert is ready. Choose an Apple TV to play it."

#include <string>

#include "model/screen_values.h"

namespace velmora::ui {

struct DiscoveryTexts {
    std::string title;
    std::string detail;
    bool operator==(const DiscoveryTexts&) const = default;
};

// Linux has no pane to open: every problem offers "Look Again" only.
DiscoveryTexts discoveryTexts(const TVBrowser::Problem& problem);
// `pending` is a file's path or a link's text.
std::string pendingText(const std::string& pending);

inline constexpr const char* lookAgain = "Look Again";

}  // namespace velmora::ui
