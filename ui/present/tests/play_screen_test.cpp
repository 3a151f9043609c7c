/*
 * Feeds hand-built states to playScreenPieces and checks which parts of the screen appear. One
 * table covers the strip of TVs, where browsing, known TVs and search problems interact; the other
 * covers the pending file, the phase of the send and the current item. State members that a row
 * leaves out keep their defaults, so a row shows just what matters to its case.
 */
#include "ui/present/play_screen.h"

#include <gtest/gtest.h>

namespace velmora::ui {
namespace {

using Problem = TVBrowser::Problem;
using Kind = TVBrowser::Kind;
using Case = SendController::Phase::Case;

// The code is 0 on purpose for the note's row: the expected text still says -65570, so for a
// refusal that number can't come from this field.
const Problem denied{Problem::Type::localNetworkDenied, 0};
const Problem failed65537{Problem::Type::failed, -65537};

// The spinner and the searching card are separate rules. While browsing with no TV both show; in
// the last row nothing is browsing, so the spinner is gone, yet the card stays because no TV is
// known and no discovery problem is set. The note belongs to a single failed search: when both
// kinds fail the banner speaks and the note is expected to be absent.
TEST(PlayScreen, TheStripFollowsTheBrowserAndItsProblems) {
    struct Row {
        PlayScreenState state;
        bool spinner, problem, cards, searching;
        std::optional<std::string> note;
        const char* why;
    };
    const Row rows[] = {
        {{.isBrowsing = true}, true, false, false, true, std::nullopt, "searching with no TV: spinner and card"},
        {{.isBrowsing = true, .anyTV = true}, false, false, true, false, std::nullopt, "a TV known: cards only"},
        {{.discoveryProblem = denied,
          .problems = {{Kind::airplay, denied}, {Kind::velmora, failed65537}}},
         false, true, false, false, std::nullopt, "both failed, nothing known: the banner alone"},
        {{.anyTV = true, .discoveryProblem = failed65537,
          .problems = {{Kind::airplay, failed65537}, {Kind::velmora, failed65537}}},
         false, true, true, false, std::nullopt, "hand-added TVs do not hide the banner"},
        {{.anyTV = true, .anyDiscovered = true, .discoveryProblem = failed65537},
         false, false, true, false, std::nullopt, "a discovered TV hides the banner"},
        {{.anyTV = true, .anyDiscovered = true, .problems = {{Kind::airplay, denied}}},
         false, false, true, false,
         "Apple TVs show up here once Velmora is open on them: the system refused the AirPlay search (error -65570).",
         "only AirPlay refused: the note names -65570"},
        {{.problems = {{Kind::velmora, Problem{Problem::Type::failed, 12}}}},
         false, false, false, true, "Can't tell which Apple TVs have Velmora open (error 12); sending still works.",
         "only the Velmora search failed; a positive code has no sign"},
    };
    for (const auto& row : rows) {
        const auto pieces = playScreenPieces(row.state);
        EXPECT_EQ(pieces.spinner, row.spinner) << row.why;
        EXPECT_EQ(pieces.discoveryProblem, row.problem) << row.why;
        EXPECT_EQ(pieces.cards, row.cards) << row.why;
        EXPECT_EQ(pieces.searchingCard, row.searching) << row.why;
        EXPECT_EQ(pieces.browseNote, row.note) << row.why;
    }
}

// The now-playing card follows the current item and not the phase: in the third row the phase is
// failed while an item is still current, so error banner and card appear together.
TEST(PlayScreen, BannersCardAndDropZoneFollowTheSend) {
    struct Row {
        PlayScreenState state;
        bool pending, error, preparing, nowPlaying;
        const char* why;
    };
    const Row rows[] = {
        {{.pendingFile = true}, true, false, false, false, "a file waits and no TV is chosen"},
        {{.pendingFile = true, .tvSelected = true}, false, false, false, false, "a chosen TV takes the file"},
        {{.phase = Case::failed, .current = true}, false, true, false, true, "a failed second send keeps the card"},
        {{.phase = Case::preparing}, false, false, true, false, "preparing: the line with the spinner"},
        {{.phase = Case::playing, .current = true}, false, false, false, true, "playing"},
    };
    for (const auto& row : rows) {
        const auto pieces = playScreenPieces(row.state);
        EXPECT_EQ(pieces.pendingBanner, row.pending) << row.why;
        EXPECT_EQ(pieces.errorBanner, row.error) << row.why;
        EXPECT_EQ(pieces.preparingLine, row.preparing) << row.why;
        EXPECT_EQ(pieces.nowPlaying, row.nowPlaying) << row.why;
        // Has no column of its own because the small drop zone must match the card: it is compact
        // exactly when the card is expected.
        EXPECT_EQ(pieces.compactDrop, row.nowPlaying) << row.why;
    }
}

}  // namespace
}  // namespace velmora::ui
