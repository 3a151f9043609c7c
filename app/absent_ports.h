/*
 * Gives the screens three ports that hold no state. Questions are answered with empty, false or
 * idle values, values handed in are dropped, and observe returns without keeping its callback.
 * What a screen reads therefore stays the same whatever it has set before. Requests that would
 * begin or steer something are logged through logUnavailable, while the follow-up steps return in
 * silence.
 */
#pragma once

// Stand-ins for the model objects the program does not make yet (the send controller,
// the locations model and their prompts): nothing plays, nothing is listed, and an
// operation is logged once as not available. The application model replaces them.

#include "base/log.h"
#include "ui/ports/access_port.h"
#include "ui/ports/locations_port.h"
#include "ui/ports/sender_port.h"

namespace velmora {

// Nothing remembers an earlier call, so two calls give two lines, for example "Skipping: not
// available in this version" twice.
inline void logUnavailable(const char* operation) {
    serverLog().log("%{public}s: not available in this version", operation);
}

// The answers fit together: an idle phase with no current item and no status leaves no failure to
// show, so dismissFailure has nothing to clear.
class AbsentSender : public ui::SenderPort {
public:
    // The callback is dropped on return and never called. That is enough here, because the answers
    // below are constants and no change can happen.
    ObservationToken observe(std::function<void(Change)>) override { return {}; }
    Phase phase() const override { return Phase::idle(); }
    std::optional<Current> current() const override { return std::nullopt; }
    std::optional<TVStatus> status() const override { return std::nullopt; }
    std::vector<Recent> recents() const override { return {}; }
    void dismissFailure() override {}
    void skipBy(double) override { logUnavailable("Skipping"); }
    void seekTo(double) override { logUnavailable("Seeking"); }
    void togglePause() override { logUnavailable("Pausing"); }
    void stopPlayback() override { logUnavailable("Stopping playback"); }
};

// No prompt is ever shown, so submitPrompt and cancelPrompt have nothing to act on; like
// startPairing, they return without a log line.
class AbsentAccess : public ui::AccessPort {
public:
    ObservationToken observe(std::function<void(Change)>) override { return {}; }
    std::optional<TVPrompt> prompt() const override { return std::nullopt; }
    void submitPrompt(const std::string&) override {}
    void startPairing(const std::optional<std::string>&) override {}
    void cancelPrompt() override {}
};

// Setters and getters are not connected: after setIsAdding(true), isAdding() is still false, and a
// draft that was set reads back as a default one. A caller must not write a value here and count
// on reading it again.
class AbsentLocations : public ui::LocationsPort {
public:
    ObservationToken observe(std::function<void(Change)>) override { return {}; }
    LocationDraft draft() const override { return {}; }
    Phase phase() const override { return Phase::idle(); }
    std::optional<TrustPrompt> trust() const override { return std::nullopt; }
    bool isAdding() const override { return false; }
    std::vector<ServerListing::Entry> servers() const override { return {}; }
    std::optional<std::string> listError() const override { return std::nullopt; }
    StreamDraft streamDraft() const override { return {}; }
    Phase streamPhase() const override { return Phase::idle(); }
    bool isAddingStream() const override { return false; }
    std::vector<StreamListing::Entry> streams() const override { return {}; }
    std::optional<std::string> streamsError() const override { return std::nullopt; }
    bool isLoading() const override { return false; }
    std::optional<std::string> lastAdded() const override { return std::nullopt; }
    std::optional<std::string> deviceKeyLine() const override { return std::nullopt; }
    OpenSubtitlesDraft subtitlesDraft() const override { return {}; }
    Phase subtitlesPhase() const override { return Phase::idle(); }
    bool isEditingSubtitles() const override { return false; }
    std::optional<OpenSubtitlesState> subtitles() const override { return std::nullopt; }
    std::optional<std::string> subtitlesError() const override { return std::nullopt; }
    bool lastWasTest() const override { return false; }
    void setDraft(const LocationDraft&) override {}
    void setPhase(const Phase&) override {}
    void setTrust(const std::optional<TrustPrompt>&) override {}
    void setIsAdding(bool) override {}
    void setStreamDraft(const StreamDraft&) override {}
    void setStreamPhase(const Phase&) override {}
    void setIsAddingStream(bool) override {}
    void setLastAdded(const std::optional<std::string>&) override {}
    void setSubtitlesDraft(const OpenSubtitlesDraft&) override {}
    void setIsEditingSubtitles(bool) override {}
    // The calls that begin adding or editing log a line; the submit, trust and save calls below do
    // not, because the adding and editing flags stay false and no flow gets that far.
    void startAdding() override { logUnavailable("Adding a location"); }
    void cancelAdding() override {}
    void startAddingStream(bool) override { logUnavailable("Adding a stream"); }
    void editSubtitlesAccount() override { logUnavailable("Editing the OpenSubtitles account"); }
    void trustShownPrompt(const AppleTV&) override {}
    void refreshLocations(const AppleTV&) override {}
    void submitLocation(const AppleTV&, bool, const std::optional<std::string>&) override {}
    void loadDeviceKey(const AppleTV&) override {}
    void submitStream(const AppleTV&, bool) override {}
    void saveSubtitlesAccount(const OpenSubtitlesRequest&, const AppleTV&) override {}
};

}  // namespace velmora
