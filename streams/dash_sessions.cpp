/*
 * Opens relayed DASH streams and shares each session among the requests for its address. Calls hop
 * to the registry's strand, which guards the maps; the slow opening runs on the executor and
 * returns to the strand in finishOpening, which records the outcome and wakes the waiters. Lookups
 * by id first try an immutable snapshot, `ready_`, which leaves out refused sessions so that those
 * requests reach the strand, where the refusal is checked. The map of ids to addresses is saved to
 * a file when it gains or changes an entry.
 */
#include "streams/dash_sessions.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/url/parse.hpp>
#include <nlohmann/json.hpp>

#include "base/atomic_file.h"
#include "base/log.h"
#include "base/stable_id.h"
#include "base/stored_file.h"
#include "streams/dash_fetcher.h"

namespace velmora {
namespace {

// Without a file the registry starts empty. Entries that aren't text are skipped, and the first of
// them is named in the fault kept with the copy.
std::map<std::string, std::string> readKnown(const std::optional<std::filesystem::path>& file) {
    std::map<std::string, std::string> known;
    if (!file) return known;
    removeLeftoverTemporaries(*file);
    readStoredFile(*file, [&](const std::string& text) {
        const nlohmann::json json = parseStoredJSON(text);
        if (!json.is_object()) throw std::runtime_error("its top is not a JSON object");
        std::optional<std::string> firstFault;
        for (const auto& [id, value] : json.items()) {
            if (value.is_string()) {
                known[id] = value.get<std::string>();
            } else if (!firstFault) {
                firstFault = "the address of stream " + id + " is not a text";
            }
        }
        // One bad entry never costs the good ones; the file is kept whole for whoever looks.
        if (firstFault) keepCopyOfStoredFile(*file, text, *firstFault);
    });
    return known;
}

}  // namespace

// Waited on by every caller of one address while it opens; touched only on the registry's strand.
struct DASHSessions::Opening {
    // The timer has no real expiry: it is a signal, and finishOpening cancels it to wake the
    // waiters.
    explicit Opening(const asio::strand<asio::any_io_executor>& strand)
        : done(strand, asio::steady_timer::time_point::max()) {}
    asio::steady_timer done;
    // Tested before waiting, because the cancel wakes just those already waiting; a later wait
    // would not end.
    bool finished = false;
    std::shared_ptr<DASHSession> session;
    // Set instead of `session` when opening or planning threw; rethrown to each waiter.
    std::exception_ptr failure;
    // Set when the plan refused the stream.
    std::optional<std::string> refusedDigest;
};

std::string dashSessionID(std::string_view manifestURL) { return "d" + stableID(manifestURL); }

// known_ is read from registryFile_, so that member must stay declared before it.
DASHSessions::DASHSessions(asio::any_io_executor executor, std::optional<std::filesystem::path> registryFile,
                           DASHFetcher fetcher, DASHClock now, ProbeToolRunner runProbe)
    : Actor(executor), executor_(std::move(executor)), registryFile_(std::move(registryFile)),
      fetcher_(std::move(fetcher)), now_(std::move(now)), runProbe_(std::move(runProbe)),
      known_(readKnown(registryFile_)) {}

asio::awaitable<void> DASHSessions::setTools(std::optional<FFmpegTools> tools) {
    return onActor(setToolsOnActor(std::move(tools)));
}

asio::awaitable<std::shared_ptr<DASHSession>> DASHSessions::sessionForURL(std::string manifestURL) {
    return onActor(sessionForURLOnActor(std::move(manifestURL)));
}

asio::awaitable<std::shared_ptr<DASHSession>> DASHSessions::sessionForID(std::string id) {
    // The local pointer keeps this snapshot alive even if publishReady swaps in another meanwhile.
    const auto ready = ready_.load(std::memory_order_acquire);
    if (const auto found = ready->find(id); found != ready->end()) co_return found->second;
    auto session = co_await onActor(sessionForIDOnActor(std::move(id)));
    co_return session;
}

void DASHSessions::publishReady() {
    // Builds a new map instead of changing the published one, which other threads may be reading.
    // The release store pairs with the acquire load in sessionForID.
    auto ready = std::make_shared<ReadySessions>();
    for (const auto& [id, session] : sessions_) {
        if (!refused_.contains(id)) ready->emplace(id, session);
    }
    ready_.store(std::move(ready), std::memory_order_release);
}

asio::awaitable<std::map<std::string, std::string>> DASHSessions::known() { return onActor(knownOnActor()); }

asio::awaitable<void> DASHSessions::setToolsOnActor(std::optional<FFmpegTools> tools) {
    tools_ = std::move(tools);
    co_return;
}

asio::awaitable<std::map<std::string, std::string>> DASHSessions::knownOnActor() { co_return known_; }

asio::awaitable<std::shared_ptr<DASHSession>> DASHSessions::sessionForURLOnActor(std::string url) {
    const std::string id = dashSessionID(url);
    if (const auto open = sessions_.find(id); open != sessions_.end()) {
        if (!refused_.contains(id)) co_return open->second;
        // The strand is free for other requests during this wait, so `open` must not be used after
        // it.
        const bool holds = co_await refusalHolds(id, url);
        // Looked up again: another request may have forgotten it meanwhile.
        const auto still = sessions_.find(id);
        // While the refusal holds, the caller gets the refused session itself, not an error.
        if (holds && still != sessions_.end()) co_return still->second;
        if (!holds && still != sessions_.end()) {
            serverLog().log("DASH stream %{public}s is read again after its refusal", id);
            sessions_.erase(id);
            refused_.erase(id);
            publishReady();
        }
    }
    std::shared_ptr<Opening> opening;
    if (const auto running = opening_.find(id); running != opening_.end()) {
        opening = running->second;
    } else {
        // Tools are needed just to start an opening; open sessions and running openings are served
        // without them.
        if (!tools_) throw DASHManifest::Failure::unsupported(std::string(noFFmpegDASHMessage));
        // No wait between the look-ups above and this: one opening per id.
        opening = std::make_shared<Opening>(strand());
        opening_[id] = opening;
        // Not tied to the caller: it runs to its end even when the request goes away.
        asio::co_spawn(executor_, open(opening, url, id, *tools_), asio::detached);
    }
    while (!opening->finished) co_await opening->done.async_wait(asio::as_tuple(asio::use_awaitable));
    // A failed opening leaves no session behind, so the next request tries again.
    if (opening->failure) std::rethrow_exception(opening->failure);
    co_return opening->session;
}

// Answers null for an id with no stored address, or one that doesn't parse as a URI. A refused
// session goes on to the address path, where its refusal is checked.
asio::awaitable<std::shared_ptr<DASHSession>> DASHSessions::sessionForIDOnActor(std::string id) {
    if (const auto open = sessions_.find(id); open != sessions_.end() && !refused_.contains(id))
        co_return open->second;
    const auto stored = known_.find(id);
    if (stored == known_.end() || !boost::urls::parse_uri(stored->second)) co_return nullptr;
    const std::string url = stored->second;
    try {
        auto session = co_await sessionForURLOnActor(url);
        co_return session;
    } catch (const std::exception& error) {
        // A failure to open is logged and answered with null, unlike in sessionForURL, which
        // throws it.
        serverLog().log("DASH stream %{public}s didn't open again: %{public}s", id, std::string(error.what()));
    }
    co_return nullptr;
}

asio::awaitable<void> DASHSessions::open(std::shared_ptr<Opening> opening, std::string url, std::string id,
                                         FFmpegTools tools) {
    try {
        auto session = co_await openDASHSession(executor_, url, id, std::move(tools), fetcher_, now_, runProbe_);
        // The plan is asked for before the session is shared, so a refusal is recorded together
        // with it.
        const auto plan = co_await session->plan();
        if (plan.kind == DASHSession::Plan::Kind::refuse) opening->refusedDigest = session->manifestDigest();
        opening->session = std::move(session);
    } catch (...) {
        // Kept rather than thrown on: if it escaped, finishOpening would not run and the waiters
        // would stay asleep.
        opening->failure = std::current_exception();
    }
    co_await onActor(finishOpening(std::move(opening), std::move(url), std::move(id)));
}

asio::awaitable<void> DASHSessions::finishOpening(std::shared_ptr<Opening> opening, std::string url, std::string id) {
    if (opening->session) {
        sessions_[id] = opening->session;
        // Must come before publishReady, or the snapshot would include the refused session.
        if (opening->refusedDigest) refused_[id] = Refusal{now_(), *opening->refusedDigest};
        publishReady();
        const auto stored = known_.find(id);
        if (stored == known_.end() || stored->second != url) {
            known_[id] = url;
            saveKnown();
        }
    }
    // No wait lies between recording the session and this, so a request on the strand finds either
    // the opening or its result.
    opening_.erase(id);
    // Set before the cancel, since woken waiters test it and would otherwise wait again.
    opening->finished = true;
    opening->done.cancel();
    co_return;
}

asio::awaitable<bool> DASHSessions::refusalHolds(std::string id, std::string url) {
    const auto refusal = refused_.find(id);
    // Another request has already cleared the refusal, so the caller must not erase what is there
    // now.
    if (refusal == refused_.end()) co_return true;
    // A refusal at 100 holds at 129 and ends at 130.
    if (now_() - refusal->second.at >= refusalMemory) co_return false;
    // A manifest in a share is read again from this program, which costs
    // nothing on the network; another origin's is left alone until the time is up.
    const auto ports = fetcher_.ownPorts ? fetcher_.ownPorts() : std::vector<std::uint16_t>{};
    if (!isOnOwnPort(url, ports)) co_return true;
    // Copied before the fetch, because `refusal` may no longer be valid after the wait.
    const std::string digest = refusal->second.manifestDigest;
    std::optional<std::string> current;
    try {
        const auto fetched = co_await fetchManifest(url, fetcher_);
        // Must be computed as the session's manifestDigest is, or an unchanged manifest would look
        // changed.
        current = stableID(fetched.body);
    } catch (const std::exception&) {
        // Unreadable now: the refusal stands until its time is up.
    }
    co_return !current || *current == digest;
}

// Rewrites the whole map. Write errors are caught here because finishOpening calls this before
// waking the waiters, and a throw would leave them waiting.
void DASHSessions::saveKnown() {
    if (!registryFile_) return;
    try {
        writeFileAtomically(*registryFile_, nlohmann::json(known_).dump());
    } catch (const std::exception& error) {
        // The entry stays in memory; the next new stream writes again.
        serverLog().error("Couldn't write %{public}s: %{public}s", registryFile_->string(), std::string(error.what()));
    }
}

}  // namespace velmora
