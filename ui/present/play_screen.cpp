/*
 * Maps the play screen's state to a set of flags and one note, and turns a search problem into the
 * code that the note quotes. Most flags are worked out separately, so several pieces can show at
 * once: a TV added by hand gives cards next to the banner of a failed discovery.
 */
#include "ui/present/play_screen.h"

namespace velmora::ui {

namespace {

constexpr std::int32_t localNetworkDeniedCode = -65570;

}  // namespace

std::string browseProblemCode(const TVBrowser::Problem& problem) {
    // A refused local network has one fixed code here; problem.code is not read for it.
    if (problem.type == TVBrowser::Problem::Type::localNetworkDenied) return std::to_string(localNetworkDeniedCode);
    return std::to_string(problem.code);
}

PlayScreenPieces playScreenPieces(const PlayScreenState& state) {
    using Case = SendController::Phase::Case;
    PlayScreenPieces pieces;
    pieces.spinner = state.isBrowsing && !state.anyTV;
    pieces.discoveryProblem = state.discoveryProblem.has_value() && !state.anyDiscovered;
    pieces.cards = state.anyTV;
    // isBrowsing is not asked, so this card also shows while no search runs.
    pieces.searchingCard = !state.anyTV && !state.discoveryProblem;
    // The note is for a single failed search, so a discovery problem silences it. With both kinds
    // in the map, only the AirPlay one is told.
    if (!state.discoveryProblem) {
        if (const auto airplay = state.problems.find(TVBrowser::Kind::airplay); airplay != state.problems.end()) {
            pieces.browseNote = "Apple TVs show up here once Velmora is open on them: the system refused the AirPlay "
                                "search (error " + browseProblemCode(airplay->second) + ").";
        } else if (const auto velmora = state.problems.find(TVBrowser::Kind::velmora);
                   velmora != state.problems.end()) {
            pieces.browseNote = "Can't tell which Apple TVs have Velmora open (error " +
                                browseProblemCode(velmora->second) + "); sending still works.";
        }
    }
    pieces.pendingBanner = state.pendingFile && !state.tvSelected;
    pieces.errorBanner = state.phase == Case::failed;
    pieces.preparingLine = state.phase == Case::preparing;
    pieces.nowPlaying = state.current;
    pieces.compactDrop = state.current;
    return pieces;
}

}  // namespace velmora::ui
