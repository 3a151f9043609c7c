#pragma once

// The Locations screen's model: for the Apple TV the screen has chosen, the servers and
// streams the Velmora app keeps and its OpenSubtitles account, and the forms that add a
// server, a stream or a Tvheadend server, or sign the app in to OpenSubtitles or out.
//
//   auto locations = LocationsModel::make(mainExecutor, links, secrets, http);
//   co_await locations->refreshLocations(tv);
//   locations->startAdding(); locations->setDraft(draft);
//   co_await locations->submitLocation(tv, /*test*/ true, std::nullopt);
//
// Every operation makes a fresh client for the TV it is given and does nothing when the
// TV has no address. Failures land in the observable state, never as exceptions
// (cancellation passes through):
//   - pairing and the web-remote PIN go to `access()`, which prompts and then runs the
//     same operation again; the form goes back to idle meanwhile;
//   - any other error of an add, test or save: the form's phase is `failed` with the
//     error's sentence ("Can't reach the Apple TV: …", the too-old sentence for a
//     password that can't go over a link, the app's own message);
//   - a refresh whose servers request fails empties every list and says why in
//     `listError`; a streams or account failure clears only its own list or account and
//     says why in `streamsError` or `subtitlesError`;
//   - a failed SSH key fetch is silent.
// The app's answers with a status carry its message unchanged into `tested`, `failed`
// or `lastAdded`.
//
// Main executor only. Operations may overlap; each writes its results when its replies
// arrive, except that only the latest refresh started writes lists (an older one, for
// the TV chosen before, would put that TV's lists under the new one). The SSH key line
// is kept per TV and `deviceKeyLine` shows the one of the TV last asked. Hold the model
// in a shared_ptr; an operation keeps it alive, a retry waiting in a prompt does not.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "base/observation.h"
#include "base/secret_store.h"
#include "model/location_draft.h"
#include "model/tv_access.h"
#include "tv/apple_tv.h"
#include "tv/server_records.h"
#include "tv/stream_records.h"
#include "tv/tv_client.h"
#include "tv/tv_links.h"

namespace velmora {

class LocationsModel : public std::enable_shared_from_this<LocationsModel> {
public:
    // Where one form stands.
    struct Phase {
        enum class Case { working, tested, failed, idle };
        Case which = Case::idle;
        bool testing = false;  // of `working`
        std::string message;   // of `tested` and `failed`

        static Phase working(bool testing) { return {Case::working, testing, {}}; }
        static Phase tested(std::string message) { return {Case::tested, false, std::move(message)}; }
        static Phase failed(std::string message) { return {Case::failed, false, std::move(message)}; }
        static Phase idle() { return {}; }
        bool operator==(const Phase& other) const {
            if (which != other.which) return false;
            if (which == Case::working) return testing == other.testing;
            return which == Case::idle || message == other.message;
        }
    };

    // A server certificate or SSH host key the app asks the user to trust.
    struct TrustPrompt {
        enum class Kind { certificate, hostKey };
        Kind kind = Kind::certificate;
        std::string fingerprint;  // sent back as the trust answer; "" when the app sent none
        std::string message;

        const std::string& id() const { return fingerprint; }
        bool operator==(const TrustPrompt&) const = default;
    };

    // One case per observable property.
    enum class Change {
        draft,
        phase,
        trust,
        isAdding,
        servers,
        listError,
        streamDraft,
        streamPhase,
        isAddingStream,
        streams,
        streamsError,
        isLoading,
        lastAdded,
        deviceKeyLine,
        subtitlesDraft,
        subtitlesPhase,
        isEditingSubtitles,
        subtitles,
        subtitlesError,
    };

    // `links` and `secrets` make every operation's client and the model's own prompts.
    // `http` carries the remote API where the app offers no link; it outlives the model.
    static std::shared_ptr<LocationsModel> make(asio::any_io_executor main, std::shared_ptr<TVLinks> links,
                                                SecretStore& secrets, HttpClient& http);
    LocationsModel(const LocationsModel&) = delete;
    LocationsModel& operator=(const LocationsModel&) = delete;

    // Observers hear of a property only when its value really changed, after every
    // property a step changes holds its new value.
    ObservationToken observe(std::function<void(Change)> callback) { return observers_.observe(std::move(callback)); }

    const LocationDraft& draft() const { return draft_; }
    const Phase& phase() const { return phase_; }
    const std::optional<TrustPrompt>& trust() const { return trust_; }
    bool isAdding() const { return isAdding_; }
    const std::vector<ServerListing::Entry>& servers() const { return servers_; }
    const std::optional<std::string>& listError() const { return listError_; }
    const StreamDraft& streamDraft() const { return streamDraft_; }
    const Phase& streamPhase() const { return streamPhase_; }
    bool isAddingStream() const { return isAddingStream_; }
    const std::vector<StreamListing::Entry>& streams() const { return streams_; }
    const std::optional<std::string>& streamsError() const { return streamsError_; }
    bool isLoading() const { return isLoading_; }
    const std::optional<std::string>& lastAdded() const { return lastAdded_; }
    const std::optional<std::string>& deviceKeyLine() const { return deviceKeyLine_; }
    const OpenSubtitlesDraft& subtitlesDraft() const { return subtitlesDraft_; }
    const Phase& subtitlesPhase() const { return subtitlesPhase_; }
    bool isEditingSubtitles() const { return isEditingSubtitles_; }
    const std::optional<OpenSubtitlesState>& subtitles() const { return subtitles_; }
    const std::optional<std::string>& subtitlesError() const { return subtitlesError_; }

    // The pairing and web-remote PIN prompts of the Locations screen and its sheets.
    TVAccess& access() { return *access_; }
    // Whether the last submitLocation was a test; "Trust" repeats it as one.
    bool lastWasTest() const { return lastWasTest_; }

    // What the screens write through their bindings.
    void setDraft(LocationDraft draft);
    void setPhase(Phase phase);
    void setTrust(std::optional<TrustPrompt> trust);
    void setIsAdding(bool adding);
    void setStreamDraft(StreamDraft draft);
    void setStreamPhase(Phase phase);
    void setIsAddingStream(bool adding);
    void setLastAdded(std::optional<std::string> text);
    void setSubtitlesDraft(OpenSubtitlesDraft draft);
    void setIsEditingSubtitles(bool editing);
    void setSubtitlesPhase(Phase phase);

    // The screens' own moves.
    // Opens the add-location sheet on a new draft.
    void startAdding();
    // The add-location sheet's cancel.
    void cancelAdding();
    // "Trust" on the prompt shown: the same add or test again with its fingerprint.
    // Without a prompt, nothing.
    asio::awaitable<void> trustShownPrompt(AppleTV tv);
    // Opens the add-stream sheet on a new form, for a Tvheadend server or a stream.
    void startAddingStream(bool tvheadend);

    // Lists servers, then streams, then the account, one after the other.
    asio::awaitable<void> refreshLocations(AppleTV tv);
    // Sends `draft` as an add, or a test; `trust` answers a trust prompt.
    asio::awaitable<void> submitLocation(AppleTV tv, bool test, std::optional<std::string> trust);
    // Fetches the TV's SSH key line, unless this TV's line is known already.
    asio::awaitable<void> loadDeviceKey(AppleTV tv);
    // Sends `streamDraft` to the app's streams or Tvheadend list, as an add or a test.
    asio::awaitable<void> submitStream(AppleTV tv, bool test);
    // Opens the OpenSubtitles form on the account's user name.
    void editSubtitlesAccount();
    // Signs the app in to OpenSubtitles (a user name, or a key alone) or out (neither).
    asio::awaitable<void> saveSubtitlesAccount(OpenSubtitlesRequest request, AppleTV tv);

    // Operations under way, retries started by a prompt included (for tests and tools).
    int operationsRunning() const { return running_; }

private:
    using Self = std::shared_ptr<LocationsModel>;
    using Weak = std::weak_ptr<LocationsModel>;
    // The operation a prompt's retry runs again, given the model still there.
    using RetryOperation = std::function<asio::awaitable<void>(Self)>;
    class Running;

    // The fields of one of the three forms: its phase and whether its sheet is open.
    struct Form {
        Phase LocationsModel::*phase;
        Change phaseChange;
        bool LocationsModel::*isOpen;
        Change isOpenChange;
    };
    static Form serverForm();
    static Form streamForm();
    static Form subtitlesForm();

    LocationsModel(asio::any_io_executor main, std::shared_ptr<TVLinks> links, SecretStore& secrets,
                   HttpClient& http);

    std::optional<TVClient> makeClient(const AppleTV& tv) const;
    // Stores the value; an observable change only when it differs.
    template <typename T>
    void assign(T& field, std::type_identity_t<T> value, Change change);
    // Tells the observers of every change stored since the last call.
    void publish();
    // Hands a pairing or web-remote PIN failure to the prompts, with a retry that holds
    // the model weakly; false for every other failure.
    bool handOver(const std::optional<TVClientFailure>& failure, const AppleTV& tv, RetryOperation operation);
    static asio::awaitable<void> retryIfAlive(Weak weak, RetryOperation operation);
    // A request of the form starts: working, and the last confirmation goes.
    void startRequest(const Form& form, bool test);
    // The form's request ended in `phase`.
    void endRequest(const Form& form, Phase phase);
    // The app took an add or test: a test shows its message; an add records it, closes
    // the sheet and refreshes the lists before it ends.
    static asio::awaitable<void> accepted(Self self, Form form, AppleTV tv, bool test, std::string message);

    static asio::awaitable<void> trustShownPromptOf(Self self, AppleTV tv);
    static asio::awaitable<void> refreshOf(Self self, AppleTV tv);
    static asio::awaitable<void> submitLocationOf(Self self, AppleTV tv, bool test, std::optional<std::string> trust);
    static asio::awaitable<void> loadDeviceKeyOf(Self self, AppleTV tv);
    static asio::awaitable<void> submitStreamOf(Self self, AppleTV tv, bool test);
    static asio::awaitable<void> saveSubtitlesOf(Self self, OpenSubtitlesRequest request, AppleTV tv);

    asio::any_io_executor main_;
    std::shared_ptr<TVLinks> links_;
    SecretStore& secrets_;
    HttpClient& http_;
    std::shared_ptr<TVAccess> access_;
    bool lastWasTest_ = false;
    // Only the refresh of this number writes.
    std::uint64_t latestRefresh_ = 0;
    // The key lines fetched, by TV id, and the TV whose line is shown.
    std::map<std::string, std::string> deviceKeys_;
    std::string deviceKeyTV_;
    int running_ = 0;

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

    std::vector<Change> unpublished_;
    Observers<Change> observers_;
};

}  // namespace velmora
