/*
 * Checks how the sharing state becomes the one status shown to the user, and how a TV that checked
 * in is named. The first part starts from a plain sharing setup, applies one change per row and
 * compares the resulting status, so the order in which the rules are tried is pinned down by rows
 * where two of them could apply. Time is passed in as data and no clock is read. The second part
 * looks up a check-in's address among the known TVs.
 */
#include "model/share_status.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using namespace std::chrono_literals;

// A fixed instant, 20000 days after the epoch, so the seconds added below give the same result on
// every run.
const auto announcedAt = std::chrono::system_clock::time_point(std::chrono::hours(480000));

const std::string noneYet =
    "No Apple TV has picked this computer up yet. Open Velmora on the Apple TV, or add this computer by hand:";

// The base case lies 60 seconds after the announcement, well past the 15 seconds of waiting. A row
// that expects waiting therefore has to bring it about itself, by moving the time or clearing the
// announcement.
ShareStatusInputs sharingLongAgo() {
    ShareStatusInputs inputs;
    inputs.sharingEnabled = true;
    inputs.folderCount = 1;
    inputs.announcedSince = announcedAt;
    inputs.now = announcedAt + 60s;
    return inputs;
}

TEST(ShareStatus, TheFirstRuleThatAppliesDecides) {
    struct Case {
        const char* message;
        std::function<void(ShareStatusInputs&)> change;
        ShareStatus expected;
    };
    // The rows with two competing conditions fix the priority. Sharing switched off beats a
    // check-in that keeps this computer, a keeping check-in beats a newer one that dropped it, and
    // a failed registration beats a drop. The list is read newest first: Den, Attic (dropped),
    // Loft, Den gives Den and Loft. The waiting period ends at exactly 15 seconds, as 14 still
    // waits, and a time before the announcement counts as waiting too, so a clock set back cannot
    // raise the advice early.
    const std::vector<Case> cases{
        {"sharing off wins over a keeping check-in",
         [](auto& in) {
             in.sharingEnabled = false;
             in.checkIns = {{"Den", true}};
         },
         ShareStatus::off()},
        {"no folder", [](auto& in) { in.folderCount = 0; }, ShareStatus::noFolders()},
        {"keeping check-ins, newest first, a repeated name once",
         [](auto& in) { in.checkIns = {{"Den", true}, {"Attic", false}, {"Loft", true}, {"Den", true}}; },
         ShareStatus::shared({"Den", "Loft"})},
        {"a keeping check-in wins over a newer one that dropped this computer",
         [](auto& in) { in.checkIns = {{"Attic", false}, {"Den", true}}; }, ShareStatus::shared({"Den"})},
        {"a registration failure names its code",
         [](auto& in) {
             in.advertiseFailure = -65548;
             in.checkIns = {{"Attic", false}};
         },
         ShareStatus::byHand("This computer couldn't announce itself on the network (error -65548), so Velmora on "
                             "the Apple TV can't find it by itself. Add it by hand:")},
        {"the first TV that dropped this computer",
         [](auto& in) { in.checkIns = {{"Attic", false}, {"Den", false}}; },
         ShareStatus::byHand("This computer was removed from Browse on Attic. To add it back:")},
        {"not announced at all: waiting", [](auto& in) { in.announcedSince.reset(); }, ShareStatus::waiting()},
        {"14 seconds after the announcement: waiting", [](auto& in) { in.now = announcedAt + 14s; },
         ShareStatus::waiting()},
        {"a clock set back: still waiting", [](auto& in) { in.now = announcedAt - 1h; }, ShareStatus::waiting()},
        {"15 seconds after, a TV runs Velmora",
         [](auto& in) {
             in.now = announcedAt + 15s;
             in.velmoraTVs = {"Den", "Loft"};
         },
         ShareStatus::byHand("Velmora on Den hasn't picked this computer up; an older Velmora doesn't look for it. "
                             "Update it, or add this computer by hand:")},
        {"15 seconds after, no TV runs Velmora", [](auto& in) { in.now = announcedAt + 15s; },
         ShareStatus::byHand(noneYet)},
    };
    for (const auto& row : cases) {
        // Every row starts from fresh inputs, so a change made by one cannot leak into the next.
        ShareStatusInputs inputs = sharingLongAgo();
        row.change(inputs);
        EXPECT_EQ(shareStatusFor(inputs), row.expected) << row.message;
    }
}

TEST(ShareStatus, ACheckInShowsTheKnownTVsNameAtItsAddress) {
    const std::vector<AppleTV> tvs{{"Living Room", "192.168.1.20", 8090, false, true},
                                   {"Loft", "192.168.1.21", 8080, true, false}};
    struct Case {
        const char* message;
        ClientTracker::CheckIn checkIn;
        CheckInDisplay expected;
    };
    // The name is chosen in three steps: the known TV at that address, then the name sent with the
    // check-in, then the general "Apple TV". The flag passes through unchanged in each case. The
    // first row shows why the address comes first: a TV renamed since it checked in appears under
    // its current name.
    const std::vector<Case> cases{
        {"the TV's current name, not the one sent", {"Old Name", "192.168.1.20", true, {}}, {"Living Room", true}},
        {"a hand-added TV too", {std::nullopt, "192.168.1.21", false, {}}, {"Loft", false}},
        {"no TV there: the name sent", {"Attic", "192.168.1.99", true, {}}, {"Attic", true}},
        {"no TV and no name", {std::nullopt, "192.168.1.99", false, {}}, {"Apple TV", false}},
    };
    for (const auto& row : cases) EXPECT_EQ(checkInDisplayName(row.checkIn, tvs), row.expected) << row.message;
}

}  // namespace
}  // namespace velmora
