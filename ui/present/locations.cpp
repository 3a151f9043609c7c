/*
 * Turns the state of the Locations screen into plain values that say what to show: one content
 * choice per section, the servers heading and the account card. The functions work from their
 * arguments alone and keep nothing between calls, so a result has to be computed again whenever
 * the state behind it changes.
 */
#include "ui/present/locations.h"

namespace velmora::ui {

LocationsContent locationsContent(const LocationsState& state) {
    const bool hasTV = state.tvName.has_value();
    LocationsContent content{ServersContent::empty, StreamsContent::hidden, SubtitlesContent::hidden};
    // The order ranks the cases: a missing TV beats an error, and an error beats servers already
    // listed. Loading counts as a list even with no servers yet, so `empty` means that nothing is
    // loading and none were found.
    if (!hasTV) {
        content.servers = ServersContent::chooseTV;
    } else if (state.listError) {
        content.servers = ServersContent::error;
    } else if (state.anyServers || state.isLoading) {
        content.servers = ServersContent::list;
    }
    // A failed servers list hides the other two sections: their answers came to nothing.
    if (!hasTV || state.listError) return content;
    if (state.streamsError) {
        content.streams = StreamsContent::error;
    } else if (state.anyStreams || state.isLoading) {
        content.streams = StreamsContent::list;
    } else {
        content.streams = StreamsContent::empty;
    }
    if (state.subtitlesError) {
        content.subtitles = SubtitlesContent::error;
    } else if (state.anySubtitles) {
        content.subtitles = SubtitlesContent::account;
    } else {
        content.subtitles = SubtitlesContent::nothing;
    }
    return content;
}

std::string serversHeading(const std::optional<std::string>& tvName) { return "On " + tvName.value_or("the Apple TV"); }

AccountCard accountCard(const OpenSubtitlesState& account, bool hasTV, const LocationsModel::Phase& phase,
                        bool isEditingSubtitles) {
    using Case = LocationsModel::Phase::Case;
    AccountCard card;
    const bool named = account.username.has_value();
    card.title = named ? "Signed in as " + *account.username : "No account";
    // A missing API key outranks the name: a signed-in account without a key keeps its name in the
    // title, but the line below is about the key.
    if (account.needsAPIKey) {
        card.detail = "Searching for subtitles needs an API key on this Apple TV.";
    } else if (named) {
        card.detail = "The Apple TV keeps the password in its keychain.";
    } else {
        card.detail = "Downloads count as a guest's: 5 a day.";
    }
    card.signOutShown = named && hasTV;
    card.editTitle = named ? "Change…" : "Sign In…";
    // With the sheet open, the sheet shows progress and failure itself.
    card.busy = phase.which == Case::working && !isEditingSubtitles;
    if (phase.which == Case::failed && !isEditingSubtitles) card.failure = phase.message;
    return card;
}

}  // namespace velmora::ui
