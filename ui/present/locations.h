#pragma once

// The Locations screen's rules: the header's buttons, the servers heading, which content
// each section shows, and the OpenSubtitles account card.
//
//   auto content = locationsContent(state);   // first match per section
//   content.servers == ServersContent::chooseTV  // no Apple TV chosen

#include <optional>
#include <string>

#include "model/locations_model.h"

namespace velmora::ui {

struct LocationsState {
    std::optional<std::string> tvName;  // the chosen Apple TV's; none without one
    bool isLoading = false;
    std::optional<std::string> listError;
    bool anyServers = false;
    std::optional<std::string> streamsError;
    bool anyStreams = false;
    bool anySubtitles = false;  // the account's state is known
    std::optional<std::string> subtitlesError;
};

enum class ServersContent { chooseTV, error, list, empty };
// `hidden`: no TV, or the servers list failed.
enum class StreamsContent { hidden, error, list, empty };
// `nothing`: the heading alone, before the TV's first answer.
enum class SubtitlesContent { hidden, error, account, nothing };

struct LocationsContent {
    ServersContent servers;
    StreamsContent streams;
    SubtitlesContent subtitles;
    bool operator==(const LocationsContent&) const = default;
};
LocationsContent locationsContent(const LocationsState& state);

// "Add Stream…" and "Add Location…" need a chosen TV.
inline bool headerButtonsEnabled(bool hasTV) { return hasTV; }
// "On Living Room"; "On the Apple TV" without a TV.
std::string serversHeading(const std::optional<std::string>& tvName);

struct AccountCard {
    std::string title;   // "Signed in as …" or "No account"
    std::string detail;  // the line under it
    bool signOutShown = false;
    std::string editTitle;  // "Change…" or "Sign In…"
    bool busy = false;      // saving with the sheet closed, as a sign-out does
    std::optional<std::string> failure;
    bool operator==(const AccountCard&) const = default;
};
AccountCard accountCard(const OpenSubtitlesState& account, bool hasTV, const LocationsModel::Phase& phase,
                        bool isEditingSubtitles);

}  // namespace velmora::ui
