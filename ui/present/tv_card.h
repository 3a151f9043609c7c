#pragma once

// One Apple TV's card in the play screen's strip: its symbols, status line and scale.
//
//   tvCardLook({.name = "Den", .host = "10.0.0.5", .port = 8080, .addedByHand = true}, false, false).status
//   // "10.0.0.5:8080"

#include <string>

#include "model/screen_values.h"

namespace velmora::ui {

struct TVCardLook {
    double symbolOpacity = 1;     // 0.55 for a TV whose Velmora was never seen
    std::string stateSymbol{};    // "waveform" while playing, "checkmark.circle.fill" when chosen, else none
    std::string status{};
    std::string accessibleName{};  // the name and the status line, read as one
    bool operator==(const TVCardLook&) const = default;
};

TVCardLook tvCardLook(const AppleTV& tv, bool selected, bool playing);
// Only an unchosen card grows under the pointer.
double tvCardScale(bool hovering, bool selected);

}  // namespace velmora::ui
