/*
 * Puts the screens' abstract ports in front of the model classes, so that view models such as
 * MainViewModel depend on the interfaces alone. A getter reads the model at the moment of the
 * call, and a screen learns through observe when to read again. Plain model methods are forwarded
 * inline, while coroutines are started in the source file on the stored executor. Some ports hold
 * their model by reference, and it must then outlive them; others share its ownership through a
 * shared_ptr.
 */
#pragma once

// The ports over the real model objects: thin and forwarding, no copies of state.
// Asynchronous model operations are spawned on the model's main executor and not
// awaited; their outcome shows in the model's observed state, as the screens expect.

#include <boost/asio/any_io_executor.hpp>

#include <functional>
#include <memory>
#include <string>

#include "model/app_model.h"
#include "model/library_model.h"
#include "model/locations_model.h"
#include "model/send_controller.h"
#include "model/settings_store.h"
#include "model/tv_access.h"
#include "model/updates.h"
#include "ui/ports/access_port.h"
#include "ui/ports/app_port.h"
#include "ui/ports/library_port.h"
#include "ui/ports/locations_port.h"
#include "ui/ports/sender_port.h"
#include "ui/ports/settings_port.h"
#include "ui/ports/tv_browser_port.h"
#include "ui/ports/updates_port.h"

namespace velmora::ui {

// Joins several sources behind one port. Most state comes from AppModel, changes of the chosen TV
// come from its settings store, and the version and the handling of links come from the hooks.
class AppModelPort : public AppPort {
public:
    // `openURLs` is where the program's links arrive.
    struct Hooks {
        // Fixed when the port is made; no change event belongs to it.
        std::string version;
        // Must be set: openURLs calls it without a test, and an empty std::function throws when
        // called.
        std::function<void(const std::vector<std::string>&)> openURLs;
    };
    // `main` has to be the executor that the model itself runs on, because the spawned operations
    // touch the model's state without a lock here.
    AppModelPort(asio::any_io_executor main, AppModel& model, Hooks hooks);

    // A new case in AppModel::Change reaches the screens only once the source file's switch maps
    // it to a case of the port's own enum.
    ObservationToken observe(std::function<void(Change)> callback) override;
    std::optional<std::uint16_t> serverPort() const override { return model_.serverPort(); }
    std::optional<std::string> serverError() const override { return model_.serverError(); }
    // Returned by value, like the other lists: a screen holds a snapshot, which does not follow
    // the model and must be read again after a change.
    std::vector<Client> clients() const override { return model_.clients(); }
    // The sidebar counts the active transcodes in this list for its badge, and does so again at
    // each sessions change.
    std::vector<TranscodeSnapshot> sessions() const override { return model_.sessions(); }
    ShareStatus shareStatus() const override { return model_.shareStatus(); }
    std::optional<std::string> pendingFile() const override { return model_.pendingFile(); }
    std::optional<FFmpegTools> tools() const override { return model_.tools(); }
    bool toolsChecked() const override { return model_.toolsChecked(); }
    std::int64_t cacheBytes() const override { return model_.cacheBytes(); }
    HardwareSupport hardware() const override { return model_.hardware(); }
    // Read from the model, but announced by the settings store: observe turns its selectedTVID
    // change into Change::selectedTV.
    std::optional<AppleTV> selectedTV() const override { return model_.selectedTV(); }
    std::optional<std::string> localHostName() const override { return model_.localHostName(); }
    std::optional<std::string> serverURL() const override { return model_.serverURL(); }
    std::optional<std::string> ipURL() const override { return model_.ipURL(); }
    // Works from the snapshot that the caller holds, which may be older than the model's present
    // sessions.
    std::optional<std::string> previewURL(const TranscodeSnapshot& session) const override {
        return model_.previewURL(session);
    }
    std::string appVersionString() const override { return hooks_.version; }

    // Returns before the server is up. The footer follows the result through the serverPort and
    // serverError changes.
    void startServer() override;
    void play(const std::string& source) override { model_.play(source); }
    void selectTV(const AppleTV& tv) override { model_.selectTV(tv); }
    void dismissPendingFile() override { model_.dismissPendingFile(); }
    void forgetTVPairing(const AppleTV& tv) override;
    void checkTools() override;
    void updateTranscoderEnvironment() override;
    void refreshShares() override { model_.refreshShares(); }
    void clearCache() override;
    void stopTranscode(const std::string& sessionID) override;
    // Goes to the program's hook and not to the model, so links from a screen arrive where the
    // program's other links do.
    void openURLs(const std::vector<std::string>& texts) override { hooks_.openURLs(texts); }
    // `done` is called later, on the main executor, with nullopt if there is no picture. The
    // screen that asked may be gone by then, so its callback must guard itself.
    void thumbnail(const std::string& source, ThumbnailDone done) override;

private:
    asio::any_io_executor main_;
    // Not owned. The model must outlive this port and also the operations that the port has
    // started.
    AppModel& model_;
    Hooks hooks_;
};

// Needs no executor, because each call here is a plain synchronous one.
class SettingsStorePort : public SettingsPort {
public:
    explicit SettingsStorePort(SettingsStore& store) : store_(store) {}
    // The callback is handed over untranslated. This compiles only while the port's Change and the
    // store's are interchangeable, whereas AppModelPort maps its cases by hand.
    ObservationToken observe(std::function<void(Change)> callback) override { return store_.observe(std::move(callback)); }
    // The port number as a setting, in a wider type than AppPort::serverPort(), which is an
    // optional 16-bit value. The two are separate, so one can't stand in for the other.
    std::int64_t port() const override { return store_.port(); }
    bool sharingEnabled() const override { return store_.sharingEnabled(); }
    Quality quality() const override { return store_.quality(); }
    bool allowSoftwareDecode() const override { return store_.allowSoftwareDecode(); }
    std::int64_t maxCacheGB() const override { return store_.maxCacheGB(); }
    std::string ffmpegFolder() const override { return store_.ffmpegFolder(); }
    bool showInDock() const override { return store_.showInDock(); }
    // The setters pass values on as given, with no range check. Any limit has to be kept by the
    // screen or by the store.
    void setPort(std::int64_t value) override { store_.setPort(value); }
    void setSharingEnabled(bool value) override { store_.setSharingEnabled(value); }
    void setQuality(Quality value) override { store_.setQuality(value); }
    void setAllowSoftwareDecode(bool value) override { store_.setAllowSoftwareDecode(value); }
    void setMaxCacheGB(std::int64_t value) override { store_.setMaxCacheGB(value); }
    void setFfmpegFolder(const std::string& value) override { store_.setFfmpegFolder(value); }

private:
    SettingsStore& store_;
};

class LibraryModelPort : public LibraryPort {
public:
    explicit LibraryModelPort(LibraryModel& library) : library_(library) {}
    ObservationToken observe(std::function<void(Change)> callback) override {
        return library_.observe(std::move(callback));
    }
    std::vector<Share> shares() const override { return library_.shares(); }
    std::map<boost::uuids::uuid, Scan> scans() const override { return library_.scans(); }
    // Takes strings, as the folder panel delivers them, and converts them to paths in the source
    // file.
    void addSharedFolders(const std::vector<std::string>& folders) override;
    void startScan(const Share& share) override { library_.startScan(share); }
    // Only the id is passed on, as in renameShare. A screen holding a copy still named "Films"
    // after a rename to "Movies" therefore names the same share. startScan differs: it hands over
    // the whole Share.
    void removeShare(const Share& share) override { library_.removeShare(share.id); }
    void renameShare(const Share& share, const std::string& name) override { library_.renameShare(share.id, name); }

private:
    LibraryModel& library_;
};

// Forwards to the browser except for the PIN, which goes to the function handed in by the program.
class TVBrowserAdapter : public TVBrowserPort {
public:
    // The PIN is kept by the link's code, below the model: the program hands its saver in.
    using PINSaver = std::function<void(const std::optional<std::string>& pin, const AppleTV& tv)>;
    // `savePIN` must not be empty, since saveWebPIN calls it without a test.
    TVBrowserAdapter(TVBrowser& browser, PINSaver savePIN) : browser_(browser), savePIN_(std::move(savePIN)) {}
    ObservationToken observe(std::function<void(Change)> callback) override {
        return browser_.observe(std::move(callback));
    }
    std::vector<AppleTV> discovered() const override { return browser_.discovered(); }
    std::vector<AppleTV> manual() const override { return browser_.manual(); }
    bool isBrowsing() const override { return browser_.isBrowsing(); }
    std::optional<Problem> discoveryProblem() const override { return browser_.discoveryProblem(); }
    // Holds at most one problem for each TVBrowser::Kind, so several kinds can have one at the
    // same time; discoveryProblem() gives a single one or none.
    std::map<TVBrowser::Kind, Problem> problems() const override { return browser_.problems(); }
    std::vector<AppleTV> allTVs() const override { return browser_.allTVs(); }
    // Calls are not counted here. If two screens start browsing and one stops, that stop goes
    // straight to the browser.
    void startBrowsing() override { browser_.startBrowsing(); }
    void stopBrowsing() override { browser_.stopBrowsing(); }
    // The port number is passed on unchecked in its 64-bit type, so a value above 65535 gets
    // through this layer.
    void addManualTV(const std::string& name, const std::string& host, std::int64_t port) override {
        browser_.addManualTV(name, host, port);
    }
    void removeManualTV(const AppleTV& tv) override { browser_.removeManualTV(tv); }
    // A nullopt PIN is passed on as well, so the saver has to handle both cases. The browser is
    // not told, and this call by itself brings no change event.
    void saveWebPIN(const std::optional<std::string>& pin, const AppleTV& tv) override { savePIN_(pin, tv); }

private:
    TVBrowser& browser_;
    PINSaver savePIN_;
};

// Shares ownership of the controller, so the controller lives at least as long as this port.
class SendControllerPort : public SenderPort {
public:
    SendControllerPort(asio::any_io_executor main, std::shared_ptr<SendController> sender)
        : main_(std::move(main)), sender_(std::move(sender)) {}
    ObservationToken observe(std::function<void(Change)> callback) override {
        return sender_->observe(std::move(callback));
    }
    // MainViewModel reads this after a phase change to decide on the badge for playing.
    Phase phase() const override { return sender_->phase(); }
    std::optional<Current> current() const override { return sender_->current(); }
    std::optional<TVStatus> status() const override { return sender_->status(); }
    std::vector<Recent> recents() const override { return sender_->recents(); }
    // Forwarded directly, so the model has handled it when the call returns, unlike the four
    // commands below.
    void dismissFailure() override { sender_->dismissFailure(); }
    // These commands are started and not awaited. Two quick skips are two separate operations, and
    // the port does not make the second wait for the first; any such order has to come from the
    // controller.
    void skipBy(double seconds) override;
    void seekTo(double seconds) override;
    void togglePause() override;
    void stopPlayback() override;

private:
    asio::any_io_executor main_;
    std::shared_ptr<SendController> sender_;
};

// Wraps a single TVAccess, so a prompt read, answered or cancelled here belongs to that object
// alone. Parts of the program with their own TVAccess need their own port.
class TVAccessPort : public AccessPort {
public:
    explicit TVAccessPort(TVAccess& access) : access_(access) {}
    ObservationToken observe(std::function<void(Change)> callback) override {
        return access_.observe(std::move(callback));
    }
    // Has no value while there is no prompt. The screen reads it again after each change and
    // should not keep an old copy.
    std::optional<TVPrompt> prompt() const override { return access_.prompt(); }
    void submitPrompt(const std::string& text) override { access_.submitPrompt(text); }
    // The PIN is optional, and its absence is passed on as it is, not as an empty text.
    void startPairing(const std::optional<std::string>& pin) override { access_.startPairing(pin); }
    void cancelPrompt() override { access_.cancelPrompt(); }

private:
    TVAccess& access_;
};

// Serves three forms over one model: locations, streams and the subtitles account. Each has its
// own draft, phase and open flag, while isLoading(), lastAdded() and lastWasTest() are single
// values for the whole model.
class LocationsModelPort : public LocationsPort {
public:
    LocationsModelPort(asio::any_io_executor main, std::shared_ptr<LocationsModel> model)
        : main_(std::move(main)), model_(std::move(model)) {}
    ObservationToken observe(std::function<void(Change)> callback) override {
        return model_->observe(std::move(callback));
    }
    // A copy, so editing it changes nothing in the model. To change one field, a screen reads the
    // draft, alters the copy and hands the whole of it to setDraft. The other two drafts work the
    // same way.
    LocationDraft draft() const override { return model_->draft(); }
    Phase phase() const override { return model_->phase(); }
    std::optional<TrustPrompt> trust() const override { return model_->trust(); }
    bool isAdding() const override { return model_->isAdding(); }
    std::vector<ServerListing::Entry> servers() const override { return model_->servers(); }
    // Each of the three lists or accounts has its own error, so one can fail while the others
    // still show. LocationsViewModel turns a missing error into an empty text.
    std::optional<std::string> listError() const override { return model_->listError(); }
    StreamDraft streamDraft() const override { return model_->streamDraft(); }
    Phase streamPhase() const override { return model_->streamPhase(); }
    bool isAddingStream() const override { return model_->isAddingStream(); }
    std::vector<StreamListing::Entry> streams() const override { return model_->streams(); }
    std::optional<std::string> streamsError() const override { return model_->streamsError(); }
    bool isLoading() const override { return model_->isLoading(); }
    std::optional<std::string> lastAdded() const override { return model_->lastAdded(); }
    std::optional<std::string> deviceKeyLine() const override { return model_->deviceKeyLine(); }
    OpenSubtitlesDraft subtitlesDraft() const override { return model_->subtitlesDraft(); }
    Phase subtitlesPhase() const override { return model_->subtitlesPhase(); }
    bool isEditingSubtitles() const override { return model_->isEditingSubtitles(); }
    std::optional<OpenSubtitlesState> subtitles() const override { return model_->subtitles(); }
    std::optional<std::string> subtitlesError() const override { return model_->subtitlesError(); }
    // One flag, although submitLocation and submitStream both take a `test` argument, so it can't
    // tell which of the two forms it came from.
    bool lastWasTest() const override { return model_->lastWasTest(); }
    void setDraft(const LocationDraft& draft) override { model_->setDraft(draft); }
    void setPhase(const Phase& phase) override { model_->setPhase(phase); }
    void setTrust(const std::optional<TrustPrompt>& trust) override { model_->setTrust(trust); }
    // Sets the model's flag, so an open sheet is the model's state and not the view's; closing a
    // sheet in QML has to be written back through here.
    void setIsAdding(bool adding) override { model_->setIsAdding(adding); }
    void setStreamDraft(const StreamDraft& draft) override { model_->setStreamDraft(draft); }
    void setStreamPhase(const Phase& phase) override { model_->setStreamPhase(phase); }
    void setIsAddingStream(bool adding) override { model_->setIsAddingStream(adding); }
    void setLastAdded(const std::optional<std::string>& text) override { model_->setLastAdded(text); }
    void setSubtitlesDraft(const OpenSubtitlesDraft& draft) override { model_->setSubtitlesDraft(draft); }
    void setIsEditingSubtitles(bool editing) override { model_->setIsEditingSubtitles(editing); }
    void setSubtitlesPhase(const Phase& phase) override { model_->setSubtitlesPhase(phase); }
    void startAdding() override { model_->startAdding(); }
    void cancelAdding() override { model_->cancelAdding(); }
    void startAddingStream(bool tvheadend) override { model_->startAddingStream(tvheadend); }
    void editSubtitlesAccount() override { model_->editSubtitlesAccount(); }
    // This and the methods below start coroutines on main_. Each takes the TV from its caller, so
    // the port aims the operation at that TV even if another is chosen before it runs.
    void trustShownPrompt(const AppleTV& tv) override;
    void refreshLocations(const AppleTV& tv) override;
    // Returns before the outcome is known, so the sheet must stay bound to the model's state and
    // not treat the return as success.
    void submitLocation(const AppleTV& tv, bool test, const std::optional<std::string>& trust) override;
    void loadDeviceKey(const AppleTV& tv) override;
    void submitStream(const AppleTV& tv, bool test) override;
    void saveSubtitlesAccount(const OpenSubtitlesRequest& request, const AppleTV& tv) override;

private:
    asio::any_io_executor main_;
    // Shared, so the model stays alive for as long as this port exists, whoever else lets go of
    // it.
    std::shared_ptr<LocationsModel> model_;
};

class UpdatesModelPort : public UpdatesPort {
public:
    UpdatesModelPort(asio::any_io_executor main, Updates& updates) : main_(std::move(main)), updates_(updates) {}
    // Translated case by case in the source file, where a refusal is left out. A screen observing
    // this port therefore never hears of one.
    ObservationToken observe(std::function<void(Change)> callback) override;
    bool available() const override { return updates_.available(); }
    bool checksAutomatically() const override { return updates_.checksAutomatically(); }
    bool installsAutomatically() const override { return updates_.installsAutomatically(); }
    // Can change while the program runs and has its own change event. available() has none, and
    // MainViewModel exposes it to QML as a constant.
    bool canCheck() const override { return updates_.canCheck(); }
    // Has no value when there is no last check to report, so a screen needs a text for that case.
    std::optional<std::chrono::system_clock::time_point> lastCheck() const override { return updates_.lastCheck(); }
    std::optional<std::string> ready() const override { return updates_.ready(); }
    std::optional<std::string> waiting() const override { return updates_.waiting(); }
    void setChecksAutomatically(bool value) override { updates_.setChecksAutomatically(value); }
    void setInstallsAutomatically(bool value) override { updates_.setInstallsAutomatically(value); }
    // Spawned, as the check is a coroutine, while installUpdateNow is a plain call that runs
    // before returning.
    void checkForUpdates() override;
    void installUpdateNow() override { updates_.installUpdateNow(); }

private:
    asio::any_io_executor main_;
    Updates& updates_;
};

}  // namespace velmora::ui
