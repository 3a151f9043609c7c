#pragma once

// Which pieces of the play screen show, top to bottom, and what its Apple TV strip says.
//
//   playScreenPieces({.anyTV = false, .isBrowsing = true})  // spinner and the searching card
//   browseProblemCode(Problem{Type::failed, -65537})           // "-65537"

#include <map>
#include <optional>
#include <string>

#include "model/screen_values.h"
#include "model/send_controller.h"

namespace velmora::ui {

inline constexpr const char* playTitle = "Play on Apple TV";
inline constexpr const char* playSubtitle =
    "Drop a video or a link and it plays on your TV. What the Apple TV can't decode is transcoded on this "
    "computer's media engine as it plays; HLS and DASH streams play straight from where they are.";
inline constexpr const char* searchingTitle = "Looking for Apple TVs\u2026";
inline constexpr const char* searchingDetail =
    "Apple TVs on this computer's network show up here, as in the AirPlay menu. Or add one by address: the one "
    "Velmora's Remote screen shows.";

struct PlayScreenState {
    bool pendingFile = false;
    bool tvSelected = false;
    SendController::Phase::Case phase = SendController::Phase::Case::idle;
    bool current = false;
    bool isBrowsing = false;
    bool anyTV = false;          // allTVs is not empty
    bool anyDiscovered = false;  // found on the network; hand-added ones do not count
    std::optional<TVBrowser::Problem> discoveryProblem{};
    std::map<TVBrowser::Kind, TVBrowser::Problem> problems{};
};

struct PlayScreenPieces {
    bool spinner = false;           // in the strip's header
    bool discoveryProblem = false;  // the banner of both searches failing
    bool cards = false;
    bool searchingCard = false;
    std::optional<std::string> browseNote{};  // one search failed
    bool pendingBanner = false;
    bool errorBanner = false;
    bool preparingLine = false;  // where the error banner would be
    bool nowPlaying = false;
    bool compactDrop = false;
    bool operator==(const PlayScreenPieces&) const = default;
};

PlayScreenPieces playScreenPieces(const PlayScreenState& state);
// The DNS-SD code in decimal with its sign; -65570 for a refused local network.
std::string browseProblemCode(const TVBrowser::Problem& problem);

}  // namespace velmora::ui
