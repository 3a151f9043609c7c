/*
 * Picks the one sharing status to show by walking an ordered table of rules, each pairing a test
 * with a function that builds the result. The order carries the meaning: the user's own switches
 * come first, then proof that a TV keeps this computer, then known failures, then waiting, then
 * advice. Nothing is stored between calls, so the same inputs give the same status.
 */
#include "model/share_status.h"

#include <algorithm>
#include <array>
#include <functional>

#include "base/raw_value_table.h"

namespace velmora {
namespace {

using Inputs = ShareStatusInputs;

// With a grace of 15 seconds, an age of 14 still waits and an age of exactly 15 does not. Without
// an announcement time the wait has no end.
bool waitingForCheckIn(const Inputs& inputs) {
    // A clock set back makes the age negative: still young.
    return !inputs.announcedSince || inputs.now - *inputs.announcedSince < announcementGrace;
}

// Keeps the first occurrence of each name, so the newest-first order survives: Den, Attic, Den
// gives Den, Attic. Two TVs with the same name appear as one.
std::vector<std::string> keepingNames(const Inputs& inputs) {
    std::vector<std::string> names;
    for (const auto& checkIn : inputs.checkIns) {
        if (checkIn.keeps && std::find(names.begin(), names.end(), checkIn.name) == names.end())
            names.push_back(checkIn.name);
    }
    return names;
}

// Points into the caller's check-ins, so it holds only while they live unchanged; null when none
// drops.
const CheckInDisplay* firstDropping(const Inputs& inputs) {
    const auto found = std::find_if(inputs.checkIns.begin(), inputs.checkIns.end(),
                                    [](const CheckInDisplay& checkIn) { return !checkIn.keeps; });
    return found == inputs.checkIns.end() ? nullptr : &*found;
}

// status may rely on applies having returned true for the same inputs: several rules dereference
// an optional, a pointer or a first element without testing again.
struct Rule {
    std::function<bool(const Inputs&)> applies;
    std::function<ShareStatus(const Inputs&)> status;
};

// First match wins.
const std::array<Rule, 8> rules{{
    {[](const Inputs& in) { return !in.sharingEnabled; }, [](const Inputs&) { return ShareStatus::off(); }},
    {[](const Inputs& in) { return in.folderCount == 0; }, [](const Inputs&) { return ShareStatus::noFolders(); }},
    {[](const Inputs& in) { return !keepingNames(in).empty(); },
     [](const Inputs& in) { return ShareStatus::shared(keepingNames(in)); }},
    {[](const Inputs& in) { return in.advertiseFailure.has_value(); },
     [](const Inputs& in) {
         return ShareStatus::byHand("This computer couldn't announce itself on the network (error " +
                                    std::to_string(*in.advertiseFailure) +
                                    "), so Velmora on the Apple TV can't find it by itself. Add it by hand:");
     }},
    {[](const Inputs& in) { return firstDropping(in) != nullptr; },
     [](const Inputs& in) {
         // Reached only when no check-in keeps this computer; one TV that keeps it outweighs
         // others that dropped it.
         return ShareStatus::byHand("This computer was removed from Browse on " + firstDropping(in)->name +
                                    ". To add it back:");
     }},
    {waitingForCheckIn, [](const Inputs&) { return ShareStatus::waiting(); }},
    {[](const Inputs& in) { return !in.velmoraTVs.empty(); },
     [](const Inputs& in) {
         // Reached only once the grace period has passed; names just the first of the TVs.
         return ShareStatus::byHand("Velmora on " + in.velmoraTVs.front() +
                                    " hasn't picked this computer up; an older Velmora doesn't look for it. Update "
                                    "it, or add this computer by hand:");
     }},
    {[](const Inputs&) { return true; },
     [](const Inputs&) {
         // The catch-all: its test is always true, so it must stay last.
         return ShareStatus::byHand(
             "No Apple TV has picked this computer up yet. Open Velmora on the Apple TV, or add this computer by "
             "hand:");
     }},
}};

// Entries follow the order of the enum's cases and must change with it.
constexpr RawValueTable<ShareStatus::Case, 5> caseNames{{"shared", "byHand", "off", "noFolders", "waiting"}};

}  // namespace

std::string rawValue(ShareStatus::Case which) { return std::string(caseNames.name(which)); }

// The known TV's name outranks the one sent with the check-in; keeps is carried over either way.
CheckInDisplay checkInDisplayName(const ClientTracker::CheckIn& checkIn, const std::vector<AppleTV>& tvs) {
    const auto known =
        std::find_if(tvs.begin(), tvs.end(), [&](const AppleTV& tv) { return tv.host == checkIn.address; });
    if (known != tvs.end()) return {known->name, checkIn.keeps};
    return {checkIn.name.value_or("Apple TV"), checkIn.keeps};
}

// The table holds std::function objects built during static initialization, so this must not be
// called from another file's static initializer.
ShareStatus shareStatusFor(const ShareStatusInputs& inputs) {
    for (const auto& rule : rules) {
        if (rule.applies(inputs)) return rule.status(inputs);
    }
    // Not reached while the last rule accepts everything; it gives the function a result on every
    // path.
    return ShareStatus::waiting();
}

}  // namespace velmora
