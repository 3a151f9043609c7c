/*
 * Gives the screens a model made of plain fields: getters return them, and operations leave a log
 * entry and in some cases change a field. Each fake joins one port's interface with
 * FakeObservable, which holds the log, the observers and the compare, store and notify step that
 * the setters share. Many operations only record, so a test that needs their effect writes the
 * field itself and then calls `tell`. FakeModel gathers the fakes so that one object can supply
 * all the ports.
 */
#pragma once

// One fake per port, for the Qt tests and the gallery. A test sets the public state
// field by field and calls `tell` with what it changed; a setter that the screens call
// changes the state and tells the observers only on a real change, as the model does.
// Every operation is recorded in `log` with its arguments as text.

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ui/fakes/call_log.h"
#include "ui/ports/access_port.h"
#include "ui/ports/app_port.h"
#include "ui/ports/library_port.h"
#include "ui/ports/locations_port.h"
#include "ui/ports/sender_port.h"
#include "ui/ports/settings_port.h"
#include "ui/ports/tv_browser_port.h"
#include "ui/ports/updates_port.h"

namespace velmora::ui {

// The half of a fake that doesn't depend on its port, apart from the type of its change values.
// Each instance has its own log and observers, so calls to two fakes can't be put in order by
// their logs.
template <typename Change>
class FakeObservable {
public:
    // Has a name of its own because this base knows no port and can't override the port's virtual
    // `observe`. Each fake overrides that function and forwards here.
    ObservationToken observeChanges(std::function<void(Change)> callback) {
        return observers_.observe(std::move(callback));
    }
    // Writing a public field notifies nobody, so a test writes the field first and calls this
    // second. Observers that read the port during the call then see the new value.
    void tell(Change change) { observers_.notify(change); }
    CallLog log;

protected:
    // T is deduced from the field and the value together, so both must have the same type. That is
    // why callers clearing an optional pass an empty std::optional of the full type: std::nullopt
    // alone wouldn't compile here.
    template <typename T>
    void assign(T& field, T value, Change change) {
        if (field == value) return;
        // Stored before the observers are told, because their callbacks read the state back
        // through the getters. In the other order they would refresh from the old value.
        field = std::move(value);
        tell(change);
    }

private:
    Observers<Change> observers_;
};

// Of the commands here, only dismissPendingFile changes a field that a getter returns. After
// selectTV, for example, selectedTV_ is as before; a test that wants the screens to follow sets it
// and tells Change::selectedTV.
class FakeApp : public AppPort, public FakeObservable<AppPort::Change> {
public:
    // Empty until a test sets it, and startServer doesn't fill it. serverURL, ipURL and previewURL
    // all return nullopt in the meantime.
    std::optional<std::uint16_t> serverPort_;
    std::optional<std::string> serverError_;
    std::vector<Client> clients_;
    std::vector<TranscodeSnapshot> sessions_;
    ShareStatus shareStatus_;
    std::optional<std::string> pendingFile_;
    std::optional<FFmpegTools> tools_;
    bool toolsChecked_ = false;
    std::int64_t cacheBytes_ = 0;
    HardwareSupport hardware_;
    std::optional<AppleTV> selectedTV_;
    std::optional<std::string> localHostName_ = "studio";
    std::string computerName_ = "Studio";
    std::string version_ = "0.1 (1)";

    ObservationToken observe(std::function<void(Change)> callback) override { return observeChanges(std::move(callback)); }
    std::optional<std::uint16_t> serverPort() const override { return serverPort_; }
    std::optional<std::string> serverError() const override { return serverError_; }
    std::vector<Client> clients() const override { return clients_; }
    std::vector<TranscodeSnapshot> sessions() const override { return sessions_; }
    ShareStatus shareStatus() const override { return shareStatus_; }
    std::optional<std::string> pendingFile() const override { return pendingFile_; }
    std::optional<FFmpegTools> tools() const override { return tools_; }
    bool toolsChecked() const override { return toolsChecked_; }
    std::int64_t cacheBytes() const override { return cacheBytes_; }
    HardwareSupport hardware() const override { return hardware_; }
    std::optional<AppleTV> selectedTV() const override { return selectedTV_; }
    std::optional<std::string> localHostName() const override { return localHostName_; }
    std::string computerName() const override { return computerName_; }
    std::optional<std::string> serverURL() const override {
        if (!serverPort_) return std::nullopt;
        return "http://" + localHostName_.value_or("localhost") + ".local:" + std::to_string(*serverPort_);
    }
    // The host is a constant, so the result depends on serverPort_ alone and a test can compare
    // the whole string.
    std::optional<std::string> ipURL() const override {
        if (!serverPort_) return std::nullopt;
        return "http://192.168.1.20:" + std::to_string(*serverPort_);
    }
    // Only the session's id is used, and the session needn't be in sessions_. An id of a1 gives a
    // path of /hls/a1/master.m3u8.
    std::optional<std::string> previewURL(const TranscodeSnapshot& session) const override {
        if (!serverPort_) return std::nullopt;
        return "http://127.0.0.1:" + std::to_string(*serverPort_) + "/hls/" + session.id + "/master.m3u8";
    }
    std::string appVersionString() const override { return version_; }

    void startServer() override { log.record("startServer"); }
    void play(const std::string& source) override { log.record("play", {source}); }
    void selectTV(const AppleTV& tv) override { log.record("selectTV", {tv.id()}); }
    // The call is logged even with no file pending, while the observers are told only when there
    // was one to clear.
    void dismissPendingFile() override {
        log.record("dismissPendingFile");
        assign(pendingFile_, std::optional<std::string>{}, Change::pendingFile);
    }
    void forgetTVPairing(const AppleTV& tv) override { log.record("forgetTVPairing", {tv.id()}); }
    void checkTools() override { log.record("checkTools"); }
    void updateTranscoderEnvironment() override { log.record("updateTranscoderEnvironment"); }
    void refreshShares() override { log.record("refreshShares"); }
    void clearCache() override { log.record("clearCache"); }
    void stopTranscode(const std::string& sessionID) override { log.record("stopTranscode", {sessionID}); }
    // Each text becomes an argument of its own, so two links give a call with two arguments and an
    // empty list gives a call with none.
    void openURLs(const std::vector<std::string>& texts) override { log.record("openURLs", texts); }
    // Thumbnails asked for and not answered yet, oldest first; a test answers them with `answerThumbnail`.
    std::vector<std::pair<std::string, ThumbnailDone>> thumbnailRequests;
    // The callback is kept and not run here, so a test decides when and in what order pictures
    // arrive. Two requests for the same source stay two entries, and each needs its own answer.
    void thumbnail(const std::string& source, ThumbnailDone done) override {
        log.record("thumbnail", {source});
        thumbnailRequests.emplace_back(source, std::move(done));
    }
    // Answers the oldest open request for `source`; false when there is none.
    bool answerThumbnail(const std::string& source, std::optional<std::string> picture) {
        const auto found = std::find_if(thumbnailRequests.begin(), thumbnailRequests.end(),
                                        [&](const auto& request) { return request.first == source; });
        if (found == thumbnailRequests.end()) return false;
        // The callback is moved out and its entry erased before it runs. It may ask for another
        // thumbnail, which can make the vector reallocate and leave `found` dangling.
        auto done = std::move(found->second);
        thumbnailRequests.erase(found);
        done(std::move(picture));
        return true;
    }
};

// None of the commands changes a field: after togglePause, status_ reads as it did before. A test
// plays the TV's part by writing status_ or current_ and telling the matching change.
class FakeSender : public SenderPort, public FakeObservable<SenderPort::Change> {
public:
    Phase phase_;
    std::optional<Current> current_;
    std::optional<TVStatus> status_;
    std::vector<Recent> recents_;

    ObservationToken observe(std::function<void(Change)> callback) override { return observeChanges(std::move(callback)); }
    Phase phase() const override { return phase_; }
    std::optional<Current> current() const override { return current_; }
    std::optional<TVStatus> status() const override { return status_; }
    std::vector<Recent> recents() const override { return recents_; }
    void dismissFailure() override { log.record("dismissFailure"); }
    // std::to_string writes a double with six decimals, so a skip of -10 is logged as -10.000000.
    // Expected calls in tests have to use that form, and the same goes for seekTo.
    void skipBy(double seconds) override { log.record("skipBy", {std::to_string(seconds)}); }
    void seekTo(double seconds) override { log.record("seekTo", {std::to_string(seconds)}); }
    void togglePause() override { log.record("togglePause"); }
    void stopPlayback() override { log.record("stopPlayback"); }
};

// Submitting text or starting a pairing leaves the prompt where it is. Only cancelPrompt clears
// it, so a test that needs a prompt to close after a submission sets prompt_ itself.
class FakeAccess : public AccessPort, public FakeObservable<AccessPort::Change> {
public:
    std::optional<TVPrompt> prompt_;

    ObservationToken observe(std::function<void(Change)> callback) override { return observeChanges(std::move(callback)); }
    std::optional<TVPrompt> prompt() const override { return prompt_; }
    void submitPrompt(const std::string& text) override { log.record("submitPrompt", {text}); }
    void startPairing(const std::optional<std::string>& pin) override {
        // A missing PIN is logged with no argument and an empty PIN with one empty argument, so a
        // test can tell the two apart.
        log.record("startPairing", pin ? std::vector<std::string>{*pin} : std::vector<std::string>{});
    }
    void cancelPrompt() override {
        // Recorded before the prompt is cleared, so an observer that looks at the log during the
        // notification already finds this call.
        log.record("cancelPrompt");
        assign(prompt_, std::optional<TVPrompt>{}, Change::prompt);
    }
};

// Removing a manual TV really shortens the list, but adding one only records the request. Starting
// and stopping the browsing likewise leave isBrowsing_ alone.
class FakeTVBrowser : public TVBrowserPort, public FakeObservable<TVBrowserPort::Change> {
public:
    std::vector<AppleTV> discovered_;
    std::vector<AppleTV> manual_;
    bool isBrowsing_ = false;
    std::optional<Problem> discoveryProblem_;
    std::map<TVBrowser::Kind, Problem> problems_;

    ObservationToken observe(std::function<void(Change)> callback) override { return observeChanges(std::move(callback)); }
    std::vector<AppleTV> discovered() const override { return discovered_; }
    std::vector<AppleTV> manual() const override { return manual_; }
    bool isBrowsing() const override { return isBrowsing_; }
    std::optional<Problem> discoveryProblem() const override { return discoveryProblem_; }
    std::map<TVBrowser::Kind, Problem> problems() const override { return problems_; }
    // Discovered TVs come first, then the manual ones whose id isn't in the list yet. Discovered A
    // and B with manual B and C give A, B, C, with B as it was discovered. The check runs against
    // the growing list, so a repeated id among the manual TVs is also taken once.
    std::vector<AppleTV> allTVs() const override {
        auto all = discovered_;
        for (const auto& tv : manual_) {
            if (std::none_of(all.begin(), all.end(), [&](const AppleTV& other) { return other.id() == tv.id(); })) {
                all.push_back(tv);
            }
        }
        return all;
    }
    void startBrowsing() override { log.record("startBrowsing"); }
    void stopBrowsing() override { log.record("stopBrowsing"); }
    void addManualTV(const std::string& name, const std::string& host, std::int64_t port) override {
        log.record("addManualTV", {name, host, std::to_string(port)});
    }
    void removeManualTV(const AppleTV& tv) override {
        log.record("removeManualTV", {tv.id()});
        // The removal is done on a copy so that `assign` has an old and a new list to compare.
        // Erasing from manual_ directly would leave nothing to notice, and no observer would be
        // told. A TV that isn't in the list changes nothing and notifies nobody.
        auto next = manual_;
        std::erase_if(next, [&](const AppleTV& other) { return other.id() == tv.id(); });
        assign(manual_, std::move(next), Change::manual);
    }
    void saveWebPIN(const std::optional<std::string>& pin, const AppleTV& tv) override {
        // The word in brackets marks a missing PIN, which would otherwise look the same in the log
        // as an empty one. The PIN comes first, then the TV's id.
        log.record("saveWebPIN", {pin.value_or("(none)"), tv.id()});
    }
};

// Every operation here only records. startScan adds nothing to scans_, and removing or renaming a
// share leaves shares_ as the test made it.
class FakeLibrary : public LibraryPort, public FakeObservable<LibraryPort::Change> {
public:
    std::vector<Share> shares_;
    std::map<boost::uuids::uuid, Scan> scans_;

    ObservationToken observe(std::function<void(Change)> callback) override { return observeChanges(std::move(callback)); }
    std::vector<Share> shares() const override { return shares_; }
    std::map<boost::uuids::uuid, Scan> scans() const override { return scans_; }
    void addSharedFolders(const std::vector<std::string>& folders) override { log.record("addSharedFolders", folders); }
    // Shares are logged by name and not by id, so tests that check the log should give their
    // shares different names.
    void startScan(const Share& share) override { log.record("startScan", {share.name}); }
    void removeShare(const Share& share) override { log.record("removeShare", {share.name}); }
    void renameShare(const Share& share, const std::string& name) override {
        log.record("renameShare", {share.name, name});
    }
};

// Each setter logs first and assigns second, so repeated values are logged but not announced. On a
// new fake, setPort(8790) adds a log entry and notifies nobody, because 8790 is already the value.
// Values are stored as given, with no range check.
class FakeSettings : public SettingsPort, public FakeObservable<SettingsPort::Change> {
public:
    std::int64_t port_ = 8790;
    bool sharingEnabled_ = true;
    Quality quality_ = Quality::balanced;
    bool allowSoftwareDecode_ = true;
    std::int64_t maxCacheGB_ = 20;
    std::string ffmpegFolder_;
    // No setter of this fake touches it, so it changes only when a test writes it.
    bool showInDock_ = true;

    ObservationToken observe(std::function<void(Change)> callback) override { return observeChanges(std::move(callback)); }
    std::int64_t port() const override { return port_; }
    bool sharingEnabled() const override { return sharingEnabled_; }
    Quality quality() const override { return quality_; }
    bool allowSoftwareDecode() const override { return allowSoftwareDecode_; }
    std::int64_t maxCacheGB() const override { return maxCacheGB_; }
    std::string ffmpegFolder() const override { return ffmpegFolder_; }
    bool showInDock() const override { return showInDock_; }
    void setPort(std::int64_t value) override {
        log.record("setPort", {std::to_string(value)});
        assign(port_, value, Change::port);
    }
    void setSharingEnabled(bool value) override {
        log.record("setSharingEnabled", {value ? "true" : "false"});
        assign(sharingEnabled_, value, Change::sharingEnabled);
    }
    void setQuality(Quality value) override {
        // Logged as the enumerator's number, so a new order of the Quality values changes the text
        // that tests have to expect.
        log.record("setQuality", {std::to_string(static_cast<int>(value))});
        assign(quality_, value, Change::quality);
    }
    void setAllowSoftwareDecode(bool value) override {
        log.record("setAllowSoftwareDecode", {value ? "true" : "false"});
        assign(allowSoftwareDecode_, value, Change::allowSoftwareDecode);
    }
    void setMaxCacheGB(std::int64_t value) override {
        log.record("setMaxCacheGB", {std::to_string(value)});
        assign(maxCacheGB_, value, Change::maxCacheGB);
    }
    void setFfmpegFolder(const std::string& value) override {
        log.record("setFfmpegFolder", {value});
        assign(ffmpegFolder_, value, Change::ffmpegFolder);
    }
};

// The two switches are real state, while checking and installing are only recorded: lastCheck_,
// ready_ and waiting_ keep what the test gave them.
class FakeUpdates : public UpdatesPort, public FakeObservable<UpdatesPort::Change> {
public:
    bool available_ = true;
    bool checksAutomatically_ = true;
    bool installsAutomatically_ = false;
    bool canCheck_ = true;
    std::optional<std::chrono::system_clock::time_point> lastCheck_;
    std::optional<std::string> ready_;
    std::optional<std::string> waiting_;

    ObservationToken observe(std::function<void(Change)> callback) override { return observeChanges(std::move(callback)); }
    bool available() const override { return available_; }
    bool checksAutomatically() const override { return checksAutomatically_; }
    bool installsAutomatically() const override { return installsAutomatically_; }
    bool canCheck() const override { return canCheck_; }
    std::optional<std::chrono::system_clock::time_point> lastCheck() const override { return lastCheck_; }
    std::optional<std::string> ready() const override { return ready_; }
    std::optional<std::string> waiting() const override { return waiting_; }
    void setChecksAutomatically(bool value) override {
        log.record("setChecksAutomatically", {value ? "true" : "false"});
        assign(checksAutomatically_, value, Change::checksAutomatically);
    }
    // Independent of the other switch: turning the checks off doesn't turn this one off, and
    // turning this one on doesn't turn the checks on.
    void setInstallsAutomatically(bool value) override {
        log.record("setInstallsAutomatically", {value ? "true" : "false"});
        assign(installsAutomatically_, value, Change::installsAutomatically);
    }
    void checkForUpdates() override { log.record("checkForUpdates"); }
    void installUpdateNow() override { log.record("installUpdateNow"); }
};

// Two kinds of function change this state. The plain setters assign one field and leave no log
// entry, and the operations log themselves and may call several setters in turn, each with its own
// notification. The location, stream and subtitles forms each have their own draft, phase and open
// flag, so opening one leaves the others as they are.
class FakeLocations : public LocationsPort, public FakeObservable<LocationsPort::Change> {
public:
    LocationDraft draft_;
    Phase phase_;
    std::optional<TrustPrompt> trust_;
    bool isAdding_ = false;
    std::vector<ServerListing::Entry> servers_;
    std::optional<std::string> listError_;
    StreamDraft streamDraft_;
    Phase streamPhase_;
    bool isAddingStream_ = false;
    std::vector<StreamListing::Entry> streams_;
    std::optional<std::string> streamsError_;
    bool isLoading_ = false;
    std::optional<std::string> lastAdded_;
    std::optional<std::string> deviceKeyLine_;
    OpenSubtitlesDraft subtitlesDraft_;
    Phase subtitlesPhase_;
    bool isEditingSubtitles_ = false;
    std::optional<OpenSubtitlesState> subtitles_;
    std::optional<std::string> subtitlesError_;
    // Remembers whether the latest submitLocation was a test, so that trustShownPrompt can repeat
    // the same kind of request.
    bool lastWasTest_ = false;

    ObservationToken observe(std::function<void(Change)> callback) override { return observeChanges(std::move(callback)); }
    LocationDraft draft() const override { return draft_; }
    Phase phase() const override { return phase_; }
    std::optional<TrustPrompt> trust() const override { return trust_; }
    bool isAdding() const override { return isAdding_; }
    std::vector<ServerListing::Entry> servers() const override { return servers_; }
    std::optional<std::string> listError() const override { return listError_; }
    StreamDraft streamDraft() const override { return streamDraft_; }
    Phase streamPhase() const override { return streamPhase_; }
    bool isAddingStream() const override { return isAddingStream_; }
    std::vector<StreamListing::Entry> streams() const override { return streams_; }
    std::optional<std::string> streamsError() const override { return streamsError_; }
    bool isLoading() const override { return isLoading_; }
    std::optional<std::string> lastAdded() const override { return lastAdded_; }
    std::optional<std::string> deviceKeyLine() const override { return deviceKeyLine_; }
    OpenSubtitlesDraft subtitlesDraft() const override { return subtitlesDraft_; }
    Phase subtitlesPhase() const override { return subtitlesPhase_; }
    bool isEditingSubtitles() const override { return isEditingSubtitles_; }
    std::optional<OpenSubtitlesState> subtitles() const override { return subtitles_; }
    std::optional<std::string> subtitlesError() const override { return subtitlesError_; }
    bool lastWasTest() const override { return lastWasTest_; }

    // Not logged, unlike the setters of FakeSettings: a test checks the resulting field or the
    // notification. The same holds for the setters that follow, down to setSubtitlesPhase.
    void setDraft(const LocationDraft& draft) override { assign(draft_, draft, Change::draft); }
    void setPhase(const Phase& phase) override { assign(phase_, phase, Change::phase); }
    void setTrust(const std::optional<TrustPrompt>& trust) override { assign(trust_, trust, Change::trust); }
    void setIsAdding(bool adding) override { assign(isAdding_, adding, Change::isAdding); }
    void setStreamDraft(const StreamDraft& draft) override { assign(streamDraft_, draft, Change::streamDraft); }
    void setStreamPhase(const Phase& phase) override { assign(streamPhase_, phase, Change::streamPhase); }
    void setIsAddingStream(bool adding) override { assign(isAddingStream_, adding, Change::isAddingStream); }
    void setLastAdded(const std::optional<std::string>& text) override { assign(lastAdded_, text, Change::lastAdded); }
    void setSubtitlesDraft(const OpenSubtitlesDraft& draft) override {
        assign(subtitlesDraft_, draft, Change::subtitlesDraft);
    }
    void setIsEditingSubtitles(bool editing) override {
        assign(isEditingSubtitles_, editing, Change::isEditingSubtitles);
    }
    void setSubtitlesPhase(const Phase& phase) override { assign(subtitlesPhase_, phase, Change::subtitlesPhase); }
    // The sheets' openings change the state as the model's do.
    void startAdding() override {
        log.record("startAdding");
        // The old draft, phase and prompt are cleared before the flag goes up, so an observer that
        // reacts to isAdding finds a blank form. Each step that changes something sends its own
        // notification.
        setDraft(LocationDraft{});
        setPhase(Phase::idle());
        setTrust(std::nullopt);
        setIsAdding(true);
    }
    // Only recorded: isAdding_ stays true until setIsAdding(false) is called or a test writes the
    // field.
    void cancelAdding() override { log.record("cancelAdding"); }
    void startAddingStream(bool tvheadend) override {
        log.record("startAddingStream", {tvheadend ? "true" : "false"});
        // The other fields of the draft take their defaults, so nothing typed into an earlier
        // stream form survives. As with locations, the flag that opens the form comes last.
        setStreamDraft(StreamDraft{.tvheadend = tvheadend});
        setStreamPhase(Phase::idle());
        setIsAddingStream(true);
    }
    void editSubtitlesAccount() override {
        log.record("editSubtitlesAccount");
        OpenSubtitlesDraft draft;
        // The saved user name is the only thing carried over. With no account, or an account
        // without a user name, the form opens with the default draft.
        if (subtitles_ && subtitles_->username) draft.username = *subtitles_->username;
        setSubtitlesDraft(draft);
        setSubtitlesPhase(Phase::idle());
        setIsEditingSubtitles(true);
    }
    void trustShownPrompt(const AppleTV& tv) override {
        log.record("trustShownPrompt", {tv.id()});
        // With no prompt shown the call ends here: it has been logged, but nothing is submitted.
        if (!trust_) return;
        // Copied before the prompt is cleared, because the next line empties trust_ and the
        // fingerprint goes with it.
        const auto fingerprint = trust_->fingerprint;
        setTrust(std::nullopt);
        // Sends the location again with the accepted fingerprint, as a test or an add just like
        // the submission before. The log then holds trustShownPrompt followed by submitLocation,
        // for example with the arguments id, test and fingerprint.
        submitLocation(tv, lastWasTest_, fingerprint);
    }
    void refreshLocations(const AppleTV& tv) override { log.record("refreshLocations", {tv.id()}); }
    void submitLocation(const AppleTV& tv, bool test, const std::optional<std::string>& trust) override {
        // Always three arguments: a missing fingerprint is logged as an empty string, so the log
        // doesn't separate missing from empty.
        log.record("submitLocation", {tv.id(), test ? "test" : "add", trust.value_or("")});
        // Written directly and not through `assign`, so observers aren't told of it.
        lastWasTest_ = test;
    }
    void loadDeviceKey(const AppleTV& tv) override { log.record("loadDeviceKey", {tv.id()}); }
    // Leaves lastWasTest_ alone, so a stream test in between doesn't alter what trustShownPrompt
    // repeats for a location.
    void submitStream(const AppleTV& tv, bool test) override {
        log.record("submitStream", {tv.id(), test ? "test" : "add"});
    }
    void saveSubtitlesAccount(const OpenSubtitlesRequest& request, const AppleTV& tv) override {
        // Of the request only the user name is logged, so a test can't check its other fields
        // through the log.
        log.record("saveSubtitlesAccount", {request.username, tv.id()});
    }
};

// Every port's fake, as the screens get the model's objects.
struct FakeModel {
    FakeApp app;
    FakeSender sender;
    // Two objects of the same class with separate prompts, logs and observers. Cancelling the
    // prompt of one leaves the other's open, so a test has to set and check the one its screen
    // uses.
    FakeAccess senderAccess;
    FakeAccess locationsAccess;
    FakeTVBrowser tvs;
    FakeLibrary library;
    FakeSettings settings;
    FakeUpdates updates;
    FakeLocations locations;
};

}  // namespace velmora::ui
