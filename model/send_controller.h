#pragma once

// Sends a video file or link to an Apple TV and follows what the TV then plays.
//
//   auto sender = std::make_shared<SendController>(main, environment, links, secrets, defaults);
//   co_await sender->send(*SendSource::parse("/home/ann/Movie.mkv"), tv);
//   sender->phase();   // preparing "Getting Movie ready…", "Starting on Den…", then playing
//
// A send never throws: its outcome is the phase. It fails with the routing's sentences
// (model/send_routing.h), "The companion's server isn't running." without a port,
// "Couldn't make an address for this Apple TV." for a TV without a valid address,
// "Velmora isn't open on NAME. …" when a TV found only as an Apple TV doesn't answer, and
// otherwise with the remote API's sentence. A pairing or PIN need becomes the prompt of
// `access()` instead (phase idle); answering it sends again.
//
// Once the TV plays, a poller asks for its status every 2 seconds and gives up (nothing
// playing, phase idle) after 4 failed asks in a row or when the TV reports another address
// on two passes in a row. Stopping the poller leaves a status request under way alone (the
// link it travels on carries other requests too); its answer is dropped.
//
// Everything runs on the main executor; hold the controller in a shared_ptr.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/cancellation_signal.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/observation.h"
#include "base/secret_store.h"
#include "base/user_defaults.h"
#include "model/send_routing.h"
#include "model/tv_access.h"
#include "tv/apple_tv.h"
#include "tv/tv_client.h"
#include "tv/tv_links.h"
#include "tv/tv_status.h"

namespace velmora {

// The poller's wait and the time of a recent send; tests replace both.
struct SendClock {
    std::function<std::chrono::system_clock::time_point()> now;
    // Waits about `duration`; may end early when the awaiting coroutine is cancelled.
    std::function<asio::awaitable<void>(std::chrono::steady_clock::duration duration)> sleep;

    static SendClock standard();
};

// This computer's address as a TV reaches it, and its local host name; tests replace both.
struct SendNetwork {
    std::function<std::optional<std::string>(const std::string& tvHost)> addressToward;
    std::function<std::optional<std::string>()> localHostName;

    static SendNetwork standard();
};

class SendController : public std::enable_shared_from_this<SendController> {
public:
    using Route = SendRoute;

    struct Phase {
        enum class Case { preparing, failed, idle, playing };
        Case which = Case::idle;
        std::string text;  // of `preparing` and `failed`

        static Phase preparing(std::string text) { return {Case::preparing, std::move(text)}; }
        static Phase failed(std::string text) { return {Case::failed, std::move(text)}; }
        static Phase idle() { return {}; }
        static Phase playing() { return {Case::playing, {}}; }
        bool operator==(const Phase&) const = default;
    };

    // What the TV was last told to play and still plays, as far as the controller knows.
    struct Current {
        SendSource source;
        std::string title;
        AppleTV tv;
        Route route;
        std::string address;  // exactly as sent to the TV
        bool operator==(const Current&) const = default;
    };

    struct Recent {
        std::string path;  // a file's path (it begins with "/"), or a link's text
        double date = 0;   // seconds since 2001-01-01 00:00:00 UTC, as stored
        bool operator==(const Recent&) const = default;
    };

    enum class Change { phase, current, status, recents };

    // Reads the recent sends stored under "recentSends" in `defaults`.
    SendController(asio::any_io_executor main, SendEnvironment environment, std::shared_ptr<TVLinks> links,
                   SecretStore& secrets, UserDefaults& defaults, SendClock clock = SendClock::standard(),
                   SendNetwork network = SendNetwork::standard());
    ~SendController();
    SendController(const SendController&) = delete;
    SendController& operator=(const SendController&) = delete;

    const Phase& phase() const { return phase_; }
    const std::optional<Current>& current() const { return current_; }
    const std::optional<TVStatus>& status() const { return status_; }
    const std::vector<Recent>& recents() const { return recents_; }
    TVAccess& access() { return *access_; }
    // Observers hear of a change only when the new value differs from the old one.
    ObservationToken observe(std::function<void(Change)> callback) { return observers_.observe(std::move(callback)); }

    // Makes the TV play the source; the outcome shows in the phase, current item and recents.
    asio::awaitable<void> send(SendSource source, AppleTV tv);
    // Puts the source at the front of the recents (at most 8) and stores them.
    void rememberRecent(const SendSource& source);

    // Pauses when playing or nothing is known yet, else resumes; then refreshes the status.
    asio::awaitable<void> togglePause();
    // Asks the TV to stop (its answer ignored) and forgets the current item in every case.
    asio::awaitable<void> stopPlayback();
    // Seeks relative to the last reported position, not below 0; nothing without a position.
    asio::awaitable<void> skipBy(double seconds);
    asio::awaitable<void> seekTo(double seconds);
    // Leaves a failure for playing (something is current) or idle.
    void dismissFailure();
    // Asks the TV for its status once; true when one was received and stored.
    asio::awaitable<bool> refreshStatus();
    // Stops the poller; nothing current, no status, phase idle.
    void resetPlayback();
    // Starts following the current item, replacing any poller.
    void startPolling();

    // Whether a poller runs (for tests and tools).
    bool isPolling() const { return static_cast<bool>(poller_); }

private:
    struct Poller {
        bool stopped = false;
        asio::cancellation_signal wakeUp;  // ends its wait early
    };

    void setPhase(Phase phase);
    void setCurrent(std::optional<Current> current);
    void setStatus(std::optional<TVStatus> status);
    void setRecents(std::vector<Recent> recents);
    void loadRecents();
    void stopPoller();
    std::optional<TVClient> makeClient(const AppleTV& tv) const;
    void didStartPlaying(SendSource source, std::string title, AppleTV tv, RoutedSource routed);
    // Sets the phase for a failed send, unless the access prompt takes the failure over.
    void sendFailed(const std::exception& error, const SendSource& source, const AppleTV& tv);
    // The status ask of the poller `asking` (none: of an operation); an answer that arrives
    // after that poller was stopped is dropped.
    asio::awaitable<bool> refresh(std::shared_ptr<Poller> asking);
    // Sends "pause", "resume" or "stop" with an empty JSON object; errors are dropped.
    static asio::awaitable<void> sendTransport(TVClient client, std::string path);
    static asio::awaitable<void> seek(TVClient client, double seconds);
    static asio::awaitable<void> retrySend(std::weak_ptr<SendController> weak, SendSource source, AppleTV tv);
    static asio::awaitable<void> pollLoop(std::weak_ptr<SendController> weak, std::shared_ptr<Poller> poller);

    asio::any_io_executor main_;
    SendEnvironment environment_;
    std::shared_ptr<TVLinks> links_;
    SecretStore& secrets_;
    UserDefaults& defaults_;
    SendClock clock_;
    SendNetwork network_;
    std::shared_ptr<TVAccess> access_;

    Phase phase_;
    std::optional<Current> current_;
    std::optional<TVStatus> status_;
    std::vector<Recent> recents_;
    // The stored recents as read, when they did not all read back: kept aside before the
    // first write replaces them.
    std::optional<nlohmann::json> unreadableRecents_;
    std::shared_ptr<Poller> poller_;
    Observers<Change> observers_;
};

// The name shown for a recent send: a file's name without its extension, or a link's stream title.
std::string recentTitle(const SendController::Recent& recent);

// The stored form of the recents: a JSON array of {"path", "date"}, newest first.
// Entries whose path is no UTF-8 text can't be written as JSON and are left out.
std::string encodeRecents(const std::vector<SendController::Recent>& recents);
// Every entry that reads (a "path" string and a "date" number); `complete` says whether all did.
std::vector<SendController::Recent> decodeRecents(const nlohmann::json& stored, bool& complete);

inline constexpr const char* recentSendsKey = "recentSends";
inline constexpr std::size_t maxRecentSends = 8;
inline constexpr std::chrono::seconds statusPollInterval{2};

}  // namespace velmora
