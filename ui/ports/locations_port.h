/*
 * Separates the Locations screen from its model with a purely abstract interface. Three forms run
 * side by side, for a server, a stream and the subtitles account, and each has its own draft,
 * phase and open flag. A screen observes changes, reads the getters, writes edits back through the
 * setters and then calls an action for a given Apple TV.
 */
#pragma once

// The Locations screen's model: the chosen Apple TV's servers, streams and
// OpenSubtitles account, and the forms that add them. Main executor only.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/observation.h"
#include "model/locations_model.h"

namespace velmora::ui {

// The value types are the model's own, so a change to them in LocationsModel reaches every
// implementation and user of this port.
class LocationsPort {
public:
    using Change = LocationsModel::Change;
    using Phase = LocationsModel::Phase;
    using TrustPrompt = LocationsModel::TrustPrompt;

    virtual ~LocationsPort() = default;
    virtual ObservationToken observe(std::function<void(Change)> callback) = 0;

    // Returns a copy: editing it changes nothing in the model until it is passed to setDraft().
    // The other drafts work the same way.
    virtual LocationDraft draft() const = 0;
    virtual Phase phase() const = 0;
    // None means there is no prompt to show; setTrust() accepts none as well, so the screen can
    // clear it.
    virtual std::optional<TrustPrompt> trust() const = 0;
    virtual bool isAdding() const = 0;
    virtual std::vector<ServerListing::Entry> servers() const = 0;
    // Kept apart from servers(), because an empty list alone cannot tell "no servers" from a
    // failed listing. streamsError() does the same for streams().
    virtual std::optional<std::string> listError() const = 0;
    virtual StreamDraft streamDraft() const = 0;
    virtual Phase streamPhase() const = 0;
    virtual bool isAddingStream() const = 0;
    virtual std::vector<StreamListing::Entry> streams() const = 0;
    virtual std::optional<std::string> streamsError() const = 0;
    virtual bool isLoading() const = 0;
    virtual std::optional<std::string> lastAdded() const = 0;
    virtual std::optional<std::string> deviceKeyLine() const = 0;
    virtual OpenSubtitlesDraft subtitlesDraft() const = 0;
    virtual Phase subtitlesPhase() const = 0;
    virtual bool isEditingSubtitles() const = 0;
    virtual std::optional<OpenSubtitlesState> subtitles() const = 0;
    virtual std::optional<std::string> subtitlesError() const = 0;
    virtual bool lastWasTest() const = 0;

    // What the forms write through their bindings.
    virtual void setDraft(const LocationDraft& draft) = 0;
    // Phases can be written from the screen too, so the model is not the only source of a phase
    // change.
    virtual void setPhase(const Phase& phase) = 0;
    virtual void setTrust(const std::optional<TrustPrompt>& trust) = 0;
    virtual void setIsAdding(bool adding) = 0;
    virtual void setStreamDraft(const StreamDraft& draft) = 0;
    virtual void setStreamPhase(const Phase& phase) = 0;
    virtual void setIsAddingStream(bool adding) = 0;
    virtual void setLastAdded(const std::optional<std::string>& text) = 0;
    virtual void setSubtitlesDraft(const OpenSubtitlesDraft& draft) = 0;
    virtual void setIsEditingSubtitles(bool editing) = 0;
    virtual void setSubtitlesPhase(const Phase& phase) = 0;

    virtual void startAdding() = 0;
    virtual void cancelAdding() = 0;
    virtual void startAddingStream(bool tvheadend) = 0;
    virtual void editSubtitlesAccount() = 0;
    // Asynchronous in the model: each starts its own task and returns at once.
    virtual void trustShownPrompt(const AppleTV& tv) = 0;
    // The port has no getter for the chosen Apple TV, so the caller passes it with each of these
    // calls.
    virtual void refreshLocations(const AppleTV& tv) = 0;
    // Takes no draft, so the form's values have to arrive through setDraft() beforehand;
    // submitStream() relies on setStreamDraft() likewise.
    virtual void submitLocation(const AppleTV& tv, bool test, const std::optional<std::string>& trust) = 0;
    virtual void loadDeviceKey(const AppleTV& tv) = 0;
    virtual void submitStream(const AppleTV& tv, bool test) = 0;
    // Unlike the two submit calls, this one receives its data as an argument.
    virtual void saveSubtitlesAccount(const OpenSubtitlesRequest& request, const AppleTV& tv) = 0;
};

}  // namespace velmora::ui
