/*
 * Drives a send from choosing an address to the TV playing it, then follows the TV by polling.
 * send works out a base address, lets routeFor pick what to serve and has a TVClient play it;
 * didStartPlaying then stores the item and starts the poller. The poller and the controls share
 * refresh, which replaces status_, and resetPlayback clears the playback state. After construction
 * the state changes through setters that notify observers. Operations hold the controller by
 * shared_ptr while suspended; the poller holds it just for the length of one pass.
 */
#include "model/send_controller.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/url/parse.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "base/computer_name.h"
#include "base/log.h"
#include "base/network_info.h"
#include "base/reference_date.h"
#include "base/utf8_text.h"
#include "media/link_title.h"
#include "model/main_executor.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

constexpr const char* unreadableRecentsKey = "recentSends.unreadable";
// Failed status asks in a row after which the poller gives up.
constexpr int failedAsksToGiveUp = 4;

// Completion handler of the poller's co_spawn: an exception that escapes pollLoop ends here as a
// log line. One that isn't a std::exception is dropped.
void logTaskEnd(std::exception_ptr failure) {
    if (!failure) return;
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        remoteLog().error("The status poller ended: %{public}s", error.what());
    } catch (...) {}
}

// Whether something is still at a recent's path. Only a path that surely names nothing
// counts as gone: a folder that can't be read now may be back later.
bool isGone(const std::string& path) {
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (error && error != std::errc::no_such_file_or_directory && error != std::errc::not_a_directory) return false;
    // fs::status follows symbolic links, so a link whose target is missing counts as gone too.
    return !fs::exists(status);
}

// With its slash "/films/Show/" has an empty file name and so an empty stem; without it the stem
// is "Show". The size test keeps "/" itself.
std::string withoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

}  // namespace

SendClock SendClock::standard() {
    return {[] { return std::chrono::system_clock::now(); },
            [](std::chrono::steady_clock::duration duration) -> asio::awaitable<void> {
                asio::steady_timer timer(co_await asio::this_coro::executor, duration);
                // A cancelled wait throws here. pollLoop receives that as a value and goes on to
                // its stopped check.
                co_await timer.async_wait(asio::use_awaitable);
            }};
}

SendNetwork SendNetwork::standard() {
    return {[](const std::string& host) { return NetworkInfo::localAddressToward(host); },
            [] { return velmora::localHostName(); }};
}

// access_ is built from the members main_ and links_, not from the moved-from parameters. That
// works because both are declared before it and so are initialized first.
SendController::SendController(asio::any_io_executor main, SendEnvironment environment, std::shared_ptr<TVLinks> links,
                               SecretStore& secrets, UserDefaults& defaults, SendClock clock, SendNetwork network)
    : main_(std::move(main)), environment_(std::move(environment)), links_(std::move(links)), secrets_(secrets),
      defaults_(defaults), clock_(std::move(clock)), network_(std::move(network)),
      access_(std::make_shared<TVAccess>(main_, links_, secrets_)) {
    loadRecents();
}

// The poller's coroutine doesn't own the controller, so it can still be waiting now; this wakes it
// and lets it finish.
SendController::~SendController() { stopPoller(); }

void SendController::setPhase(Phase phase) {
    if (phase == phase_) return;
    phase_ = std::move(phase);
    // The new value is in place before observers run, so a callback that reads phase() sees it.
    observers_.notify(Change::phase);
}

void SendController::setCurrent(std::optional<Current> current) {
    if (current == current_) return;
    current_ = std::move(current);
    observers_.notify(Change::current);
}

void SendController::setStatus(std::optional<TVStatus> status) {
    if (status == status_) return;
    status_ = std::move(status);
    observers_.notify(Change::status);
}

void SendController::setRecents(std::vector<Recent> recents) {
    if (recents == recents_) return;
    recents_ = std::move(recents);
    observers_.notify(Change::recents);
}

void SendController::loadRecents() {
    const std::optional<nlohmann::json> stored = defaults_.object(recentSendsKey);
    if (!stored) return;
    const std::optional<std::vector<std::uint8_t>> bytes = defaults_.data(recentSendsKey);
    // Empty data counts as no recents. Parsed as JSON it would fail and be reported as unreadable.
    if (bytes && bytes->empty()) return;
    bool complete = false;
    std::vector<Recent> decoded;
    if (bytes) {
        // The last argument turns exceptions off: bad JSON gives a discarded value and complete
        // stays false, as it does when the stored value isn't data at all.
        const nlohmann::json parsed = nlohmann::json::parse(bytes->begin(), bytes->end(), nullptr, false);
        if (!parsed.is_discarded()) decoded = decodeRecents(parsed, complete);
    }
    if (!complete) {
        // The good entries are used; the stored value is kept aside before it is next written.
        unreadableRecents_ = *stored;
        remoteLog().error("Some recent sends don't read back; the stored list will be kept under \"%{public}s\".",
                          unreadableRecentsKey);
    }
    // Gone files leave the list in memory; the stored value keeps them until rememberRecent next
    // writes. Links aren't checked.
    std::erase_if(decoded, [](const Recent& recent) { return recent.path.starts_with('/') && isGone(recent.path); });
    // Set directly, not through setRecents: this runs in the constructor, before anyone can
    // observe.
    recents_ = std::move(decoded);
}

void SendController::rememberRecent(const SendSource& source) {
    assertOnMainExecutor();
    const std::string key = source.text();
    std::vector<Recent> recents = recents_;
    // Sending a source again moves it to the front with a new date instead of listing it twice.
    std::erase_if(recents, [&](const Recent& recent) { return recent.path == key; });
    recents.insert(recents.begin(), Recent{key, secondsSinceReferenceDate(clock_.now())});
    // With eight recents a new source makes nine and the last is cut; sending one of the eight
    // again leaves eight.
    if (recents.size() > maxRecentSends) recents.resize(maxRecentSends);
    if (unreadableRecents_) {
        // The exchange empties the member, so later calls on this controller don't write the kept
        // value again.
        defaults_.set(unreadableRecentsKey, *std::exchange(unreadableRecents_, std::nullopt));
    }
    const std::string text = encodeRecents(recents);
    // encodeRecents leaves out a path that isn't UTF-8, so such a recent shows in recents_ but
    // isn't stored.
    defaults_.setData(recentSendsKey, std::vector<std::uint8_t>(text.begin(), text.end()));
    setRecents(std::move(recents));
}

std::optional<TVClient> SendController::makeClient(const AppleTV& tv) const {
    return TVClient::make(tv, links_, secrets_, environment_.web);
}

asio::awaitable<void> SendController::send(SendSource source, AppleTV tv) {
    assertOnMainExecutor();
    // Keeps the controller alive through the suspensions below, even if its owner lets go while
    // the TV is being asked.
    const auto self = shared_from_this();
    const std::string title = sendTitle(source);
    setPhase(Phase::preparing("Getting " + title + " ready\u2026"));
    std::exception_ptr failure;
    try {
        const std::optional<std::uint16_t> port = environment_.port ? environment_.port() : std::nullopt;
        if (!port) throw TVClientFailure::refused("The companion's server isn't running.");
        const std::optional<std::string> toward = network_.addressToward(tv.host);
        // The host name is looked up just when no address toward the TV was found. With neither,
        // baseAddress falls back to "localhost".
        const std::string base = baseAddress(toward, toward ? std::nullopt : network_.localHostName(), *port);
        RoutedSource routed = co_await routeFor(environment_, source, title, base, *port);
        const std::optional<TVClient> client = makeClient(tv);
        if (!client) throw TVClientFailure::refused("Couldn't make an address for this Apple TV.");
        setPhase(Phase::preparing("Starting on " + tv.name + "\u2026"));
        co_await client->play(routed.address);
        // Reached when play returned without throwing. A failed send therefore leaves the earlier
        // current item, its status and its poller as they were.
        didStartPlaying(source, title, tv, std::move(routed));
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    try {
        // Rethrown to sort by type: a std::exception goes to sendFailed, which can look at its
        // concrete class, and anything else gets a plain sentence.
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        sendFailed(error, source, tv);
    } catch (...) {
        setPhase(Phase::failed("The send failed."));
    }
}

void SendController::sendFailed(const std::exception& error, const SendSource& source, const AppleTV& tv) {
    // The retry refers to the controller weakly: the controller owns access_, so a shared pointer
    // kept there would form a cycle.
    TVAccess::Retry retry = [weak = weak_from_this(), source, tv] { return retrySend(weak, source, tv); };
    if (access_->handleTVFailure(error, tv, std::move(retry))) {
        setPhase(Phase::idle());
        return;
    }
    const auto* failure = dynamic_cast<const TVClientFailure*>(&error);
    // The hint to open Velmora is for an unreachable TV with neither addedByHand nor velmoraSeen
    // set; other failures show their own text.
    if (failure && failure->kind() == TVClientFailure::Kind::unreachable && !tv.addedByHand && !tv.velmoraSeen) {
        remoteLog().log("Velmora not reachable on %{public}s: %{public}s", tv.name, failure->detail());
        setPhase(Phase::failed("Velmora isn't open on " + tv.name +
                               ". Open it on the TV (with Web Remote on in its Settings) and send again."));
        return;
    }
    setPhase(Phase::failed(error.what()));
}

// Static and with arguments by value, so the coroutine's frame owns what it uses and doesn't
// depend on the lambda that started it.
asio::awaitable<void> SendController::retrySend(std::weak_ptr<SendController> weak, SendSource source, AppleTV tv) {
    const auto self = weak.lock();
    if (!self) co_return;
    co_await self->send(std::move(source), std::move(tv));
}

void SendController::didStartPlaying(SendSource source, std::string title, AppleTV tv, RoutedSource routed) {
    // A link is logged as "a link", without its text; a file is logged by its name.
    const std::string played = source.isFile() ? source.path().filename().string() : "a link";
    // Copied here because tv is moved into the current item before the log line needs its name.
    const std::string name = tv.name;
    setCurrent(Current{source, std::move(title), std::move(tv), std::move(routed.route), std::move(routed.address)});
    // The old status belongs to the item before. Left in place, it would give togglePause and
    // skipBy the wrong playing state or position.
    setStatus(std::nullopt);
    setPhase(Phase::playing());
    rememberRecent(source);
    // Comes after setCurrent, because the poller's first ask may begin at once and needs current_.
    startPolling();
    remoteLog().log("Playing %{public}s on %{public}s", played, name);
}

asio::awaitable<void> SendController::togglePause() {
    assertOnMainExecutor();
    const auto self = shared_from_this();
    if (!current_) co_return;
    const std::optional<TVClient> client = makeClient(current_->tv);
    if (!client) co_return;
    // The state shown stays the TV's: it changes only with the refresh.
    const std::string path = !status_ || status_->playing ? "pause" : "resume";
    co_await sendTransport(*client, path);
    // No poller is named, so this answer is stored even if the poller stops in the meantime.
    co_await refresh(nullptr);
}

asio::awaitable<void> SendController::stopPlayback() {
    assertOnMainExecutor();
    const auto self = shared_from_this();
    std::optional<TVClient> client;
    if (current_) client = makeClient(current_->tv);
    if (client) co_await sendTransport(*client, "stop");
    // Reached even when the TV didn't answer, since sendTransport drops its errors.
    resetPlayback();
}

asio::awaitable<void> SendController::skipBy(double seconds) {
    assertOnMainExecutor();
    const auto self = shared_from_this();
    if (!current_) co_return;
    const std::optional<TVClient> client = makeClient(current_->tv);
    if (!client || !status_ || !status_->position) co_return;
    double target = *status_->position + seconds;
    // At 12 seconds a skip of -30 gives -18, which becomes 0. No upper limit is applied here.
    if (!(target >= 0)) target = 0;  // NaN too
    co_await seek(*client, target);
    co_await refresh(nullptr);
}

// Unlike skipBy this needs no known position, and it passes the seconds on as given.
asio::awaitable<void> SendController::seekTo(double seconds) {
    assertOnMainExecutor();
    const auto self = shared_from_this();
    if (!current_) co_return;
    const std::optional<TVClient> client = makeClient(current_->tv);
    if (!client) co_return;
    co_await seek(*client, seconds);
    co_await refresh(nullptr);
}

void SendController::dismissFailure() {
    assertOnMainExecutor();
    if (phase_.which != Phase::Case::failed) return;
    // An item can still be current here, because a failed send doesn't clear the one that was
    // playing before it.
    setPhase(current_ ? Phase::playing() : Phase::idle());
}

asio::awaitable<bool> SendController::refreshStatus() {
    assertOnMainExecutor();
    const bool received = co_await refresh(nullptr);
    co_return received;
}

asio::awaitable<bool> SendController::refresh(std::shared_ptr<Poller> asking) {
    const auto self = shared_from_this();
    if (!current_) co_return false;
    const std::optional<TVClient> client = makeClient(current_->tv);
    if (!client) co_return false;
    std::optional<TVStatus> received;
    try {
        received = co_await client->status();
    } catch (...) {
        // Not shown: the poller counts it, the controls refresh again with the next press.
    }
    // During the await another item may have become current, so an answer asked for by a stopped
    // poller must not replace status_.
    if (asking && asking->stopped) co_return false;
    if (!received) co_return false;
    // Skipped when the ask failed: the last status then stays, and pollLoop goes on judging it.
    setStatus(std::move(received));
    co_return true;
}

asio::awaitable<void> SendController::sendTransport(TVClient client, std::string path) {
    TVRequest request = client.makeTVRequest(path, "POST");
    request.body = "{}";
    try {
        co_await client.sendTVRequest(std::move(request), std::nullopt, false);
    } catch (...) {
        // The refresh that follows shows what the TV really does.
    }
}

// Errors are dropped, as in sendTransport; the callers refresh afterwards, which brings the TV's
// own position.
asio::awaitable<void> SendController::seek(TVClient client, double seconds) {
    try {
        co_await client.seek(seconds);
    } catch (...) {}
}

void SendController::resetPlayback() {
    assertOnMainExecutor();
    // Goes first, so that an answer still on its way to the poller is dropped and can't bring back
    // a status after it was cleared.
    stopPoller();
    setCurrent(std::nullopt);
    setStatus(std::nullopt);
    setPhase(Phase::idle());
}

void SendController::startPolling() {
    assertOnMainExecutor();
    stopPoller();
    // Each run gets its own Poller. The flag of the old one stays set, so an old loop still inside
    // a status ask ends while the new one runs.
    poller_ = std::make_shared<Poller>();
    asio::co_spawn(main_, pollLoop(weak_from_this(), poller_), logTaskEnd);
}

void SendController::stopPoller() {
    if (!poller_) return;
    // Emptying poller_ makes isPolling false at once, and the local pointer keeps the Poller alive
    // through the emit.
    const auto poller = std::exchange(poller_, nullptr);
    // The flag is set before the emit, so a loop woken by it sees the flag. The emit ends a wait;
    // a loop in the middle of a status ask stops by the flag alone.
    poller->stopped = true;
    poller->wakeUp.emit(asio::cancellation_type::terminal);
}

asio::awaitable<void> SendController::pollLoop(std::weak_ptr<SendController> weak, std::shared_ptr<Poller> poller) {
    const auto executor = co_await asio::this_coro::executor;
    int failures = 0;
    bool foreignBefore = false;
    for (;;) {
        if (poller->stopped) co_return;
        // Filled with a copy of the controller's clock, because the controller may be destroyed
        // during the wait below.
        SendClock clock;
        {
            // self lives just in this block. Held through the wait, it would keep the controller
            // alive for as long as the polling goes on.
            const auto self = weak.lock();
            if (!self) co_return;
            const bool received = co_await self->refresh(poller);
            if (poller->stopped) co_return;
            // Three failed asks count 1, 2, 3, and the fourth ends the polling; an answer in
            // between sets the count back to 0.
            const int failuresNow = received ? 0 : failures + 1;
            // Judged on the last status received, even when this ask failed.
            const std::optional<TVStatus>& status = self->status_;
            // A status without a url isn't foreign. Two passes in a row are needed, so a single
            // report of another address, such as the previous item's just after a send, doesn't
            // end the polling.
            const bool foreign = status && status->url && (!self->current_ || *status->url != self->current_->address);
            if (failuresNow >= failedAsksToGiveUp || (foreign && foreignBefore)) {
                self->resetPlayback();
                co_return;
            }
            foreignBefore = foreign;
            failures = failuresNow;
            clock = self->clock_;
        }
        // Only the wait is cancelled when the poller stops, never a status ask under way.
        asio::awaitable<void> wait = clock.sleep(statusPollInterval);
        // as_tuple turns the exception of a cancelled wait into a value, so the loop goes round
        // and leaves at its first check instead of ending with an error in the log.
        co_await asio::co_spawn(
            executor, std::move(wait),
            asio::bind_cancellation_slot(poller->wakeUp.slot(), asio::as_tuple(asio::use_awaitable)));
    }
}

std::string recentTitle(const SendController::Recent& recent) {
    if (recent.path.starts_with('/'))
        return repairedUTF8(fs::path(withoutTrailingSlashes(recent.path)).stem().string());
    const auto parsed = boost::urls::parse_uri(recent.path);
    return streamTitle(parsed ? boost::urls::url(*parsed) : boost::urls::url("file:///"));
}

std::string encodeRecents(const std::vector<SendController::Recent>& recents) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& recent : recents) {
        // dump() throws on invalid UTF-8, so one such path would keep the whole list from being
        // stored.
        if (!isValidUTF8(recent.path)) continue;
        list.push_back({{"path", recent.path}, {"date", recent.date}});
    }
    return list.dump();
}

std::vector<SendController::Recent> decodeRecents(const nlohmann::json& stored, bool& complete) {
    std::vector<SendController::Recent> recents;
    complete = stored.is_array();
    if (!complete) return recents;
    for (const auto& entry : stored) {
        const auto path = entry.is_object() ? entry.find("path") : entry.end();
        const auto date = entry.is_object() ? entry.find("date") : entry.end();
        // is_object is tested first, so the end iterators of a non-object entry are not
        // dereferenced.
        if (!entry.is_object() || path == entry.end() || !path->is_string() || date == entry.end() ||
            !date->is_number()) {
            // The entry is skipped and the rest still read: of three entries, one without a date,
            // two come back and complete is false. An empty array is complete.
            complete = false;
            continue;
        }
        recents.push_back({path->get<std::string>(), date->get<double>()});
    }
    return recents;
}

}  // namespace velmora
