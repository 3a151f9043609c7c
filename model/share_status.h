#pragma once

// Whether an Apple TV picked this computer's shared folders up, or what the user
// can do when none has: one value from the sharing switch, the folders, the TVs'
// check-ins, the announcement's fate and age, and the Apple TVs known.
//
//   ShareStatus status = shareStatusFor(inputs);   // first rule that applies wins
//
// Never fails: missing inputs fall to the later rules.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "server/client_tracker.h"
#include "tv/apple_tv.h"

namespace velmora {

struct ShareStatus {
    enum class Case { shared, byHand, off, noFolders, waiting };
    Case which = Case::waiting;
    // Of `shared`: the TVs that keep this computer, newest check-in first, each once.
    std::vector<std::string> names;
    // Of `byHand`: why, and what to do; ends with a colon.
    std::string sentence;

    static ShareStatus off() { return {Case::off, {}, {}}; }
    static ShareStatus noFolders() { return {Case::noFolders, {}, {}}; }
    static ShareStatus waiting() { return {Case::waiting, {}, {}}; }
    static ShareStatus shared(std::vector<std::string> names) { return {Case::shared, std::move(names), {}}; }
    static ShareStatus byHand(std::string sentence) { return {Case::byHand, {}, std::move(sentence)}; }
    bool operator==(const ShareStatus&) const = default;
};

// "shared", "byHand", "off", "noFolders" or "waiting".
std::string rawValue(ShareStatus::Case which);

// A check-in as the user sees it: the name of the known TV at its address, else
// the name it sent, else "Apple TV".
struct CheckInDisplay {
    std::string name;
    bool keeps = false;
    bool operator==(const CheckInDisplay&) const = default;
};
CheckInDisplay checkInDisplayName(const ClientTracker::CheckIn& checkIn, const std::vector<AppleTV>& tvs);

// How long a new announcement gets before the status stops waiting for a check-in.
inline constexpr std::chrono::seconds announcementGrace{15};

struct ShareStatusInputs {
    bool sharingEnabled = true;
    std::size_t folderCount = 0;
    // Newest check-in first.
    std::vector<CheckInDisplay> checkIns;
    // The DNS-SD error of the last registration.
    std::optional<std::int32_t> advertiseFailure;
    // None before the first publication and after a failed start.
    std::optional<std::chrono::system_clock::time_point> announcedSince;
    std::chrono::system_clock::time_point now;
    // The names of the known Apple TVs that run Velmora, in the browser's order.
    std::vector<std::string> velmoraTVs;
};

ShareStatus shareStatusFor(const ShareStatusInputs& inputs);

}  // namespace velmora
