/*
 * Keeps one open link per Apple TV and runs pairing over it. The public operations hand their work
 * to coroutines run through onActor, which share the link map, the cached identity and the stored
 * pairings. A link is found or opened first; its peer fingerprint and its hello then decide,
 * through the pairing functions, whether the TV must be paired. A successful pairing updates the
 * stored list and the hello of the open link, the two things the next check reads. The map can
 * change while a coroutine awaits, so it is looked up again afterwards.
 */
#include "tv/tv_link_service.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <chrono>
#include <exception>
#include <memory>
#include <mutex>
#include <string>

#include "base/computer_name.h"
#include "base/http_fetch.h"
#include "base/log.h"
#include "tv/link_connection.h"

namespace velmora {
namespace {

TVLinkService::Seams standardSeams() {
    // One store serves both the identity and the pairings; the lambda's copy of the pointer keeps
    // it alive as long as the seams.
    auto store = std::make_shared<FileSecretStore>(FileSecretStore::standardRoot());
    return {[store] { return loadLinkIdentity(*store, linkIdentityService, linkCommonName); }, store,
            pairingComputerName};
}

// Whether anything takes a TCP connection on `host`:`port` within `limit`.
asio::awaitable<bool> takesConnections(std::string host, int port, std::chrono::steady_clock::duration limit) {
    auto executor = co_await asio::this_coro::executor;
    // The deadline's handler may run after this frame is gone: what it touches is shared.
    struct Attempt {
        explicit Attempt(const asio::any_io_executor& executor) : resolver(executor), socket(executor) {}
        asio::ip::tcp::resolver resolver;
        asio::ip::tcp::socket socket;
    };
    const auto attempt = std::make_shared<Attempt>(executor);
    asio::steady_timer deadline(executor, limit);
    // One deadline covers resolving and connecting together. Closing the socket also ends the
    // connect over several endpoints, which gives up on a closed socket instead of trying the next
    // one. When the coroutine finishes first, destroying the timer cancels the wait and the
    // handler gets an error.
    deadline.async_wait([attempt](boost::system::error_code error) {
        if (error) return;
        attempt->resolver.cancel();
        boost::system::error_code ignored;
        attempt->socket.close(ignored);
    });
    boost::system::error_code error;
    const auto endpoints =
        co_await attempt->resolver.async_resolve(host, std::to_string(port), asio::ip::tcp::resolver::numeric_service,
                                                 asio::redirect_error(asio::use_awaitable, error));
    if (error) co_return false;
    co_await asio::async_connect(attempt->socket, endpoints, asio::redirect_error(asio::use_awaitable, error));
    co_return !error;
}

}  // namespace

std::string pairingComputerName() { return computerName().value_or("Computer"); }

// The store is taken from the member seams_, since the parameter has been moved from by then; this
// relies on seams_ being declared before pairings_.
TVLinkService::TVLinkService(asio::any_io_executor executor, Seams seams, Options options)
    : Actor(executor), executor_(std::move(executor)), seams_(std::move(seams)), options_(options),
      pairings_(seams_.pairingStore) {}

std::shared_ptr<TVLinkService> TVLinkService::shared(asio::any_io_executor executor) {
    static std::once_flag once;
    static std::shared_ptr<TVLinkService> instance;
    // The executor of later calls is ignored. Should making the instance throw, the flag stays
    // unset and the next call tries again.
    std::call_once(once, [&] { instance = standard(std::move(executor)); });
    return instance;
}

std::shared_ptr<TVLinkService> TVLinkService::standard(asio::any_io_executor executor) {
    return std::make_shared<TVLinkService>(std::move(executor), standardSeams());
}

asio::awaitable<std::shared_ptr<TVLinkConnection>> TVLinkService::linkConnection(AppleTV tv) {
    return onActor(linkConnectionOnActor(std::move(tv)));
}

asio::awaitable<std::optional<TVPairingNeed>> TVLinkService::pairingNeed(AppleTV tv,
                                                                         std::shared_ptr<TVLinkConnection> connection) {
    return onActor(pairingNeedOnActor(std::move(tv), std::move(connection)));
}

asio::awaitable<LinkHeader::Outcome> TVLinkService::pair(AppleTV tv, std::optional<std::string> pin) {
    return onActor(pairOnActor(std::move(tv), std::move(pin)));
}

asio::awaitable<void> TVLinkService::forget(AppleTV tv) { return onActor(forgetOnActor(std::move(tv))); }

asio::awaitable<bool> TVLinkService::isPaired(AppleTV tv) { return onActor(isPairedOnActor(std::move(tv))); }

asio::awaitable<void> TVLinkService::closeLinks() { return onActor(closeLinksOnActor()); }

asio::awaitable<std::shared_ptr<TVLinkConnection>> TVLinkService::linkConnectionOnActor(AppleTV tv) {
    const std::string key = tv.id();
    if (auto found = connections_.find(key); found != connections_.end()) {
        // A closed link is dropped here, on the next use, so the map may hold closed links in
        // between.
        if (!found->second->isClosed()) co_return found->second;
        found->second->close();
        connections_.erase(found);
    }
    // Made on first need and then kept for every later link. A failure leaves it empty, so the
    // next call tries again.
    if (!identity_) {
        try {
            identity_ = seams_.makeIdentity();
        } catch (const SecretStoreError& error) {
            throw TVLinkFailure::unreachable(error.sentence());
        }
    }
    std::shared_ptr<TVLinkConnection> link;
    try {
        // Clamping makes the narrowing to int safe while a port out of range stays out of range:
        // 70000 becomes 65536 and -5 becomes -1, neither of them a real port.
        link = co_await openLink(executor_, tv.host, static_cast<int>(std::clamp<std::int64_t>(tv.port, -1, 65536)),
                                 *identity_, options_.opening);
    } catch (const LinkOpenError& error) {
        // A refusal leaves `link` null and is handled below the try, because a coroutine can't
        // await inside a catch handler. Every other opening error ends the call here.
        if (error.which() != LinkOpenError::Case::refused) throw TVLinkFailure::unreachable(error.sentence());
    } catch (const LinkUnreachable& error) {
        throw TVLinkFailure::unreachable(error.sentence());
    }
    if (!link) {
        // A refused link port means an app without the link only while the app answers
        // at all: with nothing at the address (Velmora closed, the TV asleep) "update
        // Velmora" would send the user the wrong way.
        const bool answers = co_await takesConnections(
            tv.host, static_cast<int>(std::clamp<std::int64_t>(tv.port, 0, 65535)), options_.opening.channel.openTimeout);
        if (!answers) throw TVLinkFailure::unreachable(nothingAnswered);
        throw TVLinkFailure::noLink();
    }
    // Two callers may each have opened a link meanwhile; the one stored last stays.
    if (auto found = connections_.find(key); found != connections_.end() && found->second != link)
        remoteLog().debug("Replaced a link to %{public}s opened at the same time", key);
    // A caller that already received the replaced link keeps it through its own pointer; only
    // later calls get this one.
    connections_[key] = link;
    co_return link;
}

asio::awaitable<std::optional<TVPairingNeed>> TVLinkService::pairingNeedOnActor(
    AppleTV tv, std::shared_ptr<TVLinkConnection> connection) {
    // The list is read from the store on each check, so a pairing stored or forgotten since the
    // link was opened counts at once.
    co_return pairingDecision(pairings_.read(), tv, connection->peer(), connection->hello());
}

asio::awaitable<LinkHeader::Outcome> TVLinkService::pairOnActor(AppleTV tv, std::optional<std::string> pin) {
    // Calls the inner coroutine directly, as this one already runs on the actor. Its failures pass
    // through, so pairing fails with unreachable or noLink just as opening does.
    auto link = co_await linkConnectionOnActor(tv);
    // Only a record of this host is replaced: one that matched by name alone may be
    // another TV of the same name, which keeps its pairing.
    std::optional<TVPairingRecord> replaced;
    for (const auto& record : pairings_.read())
        if (record.fingerprint != link->peer() && record.host == tv.host) {
            replaced = record;
            break;
        }
    LinkHeader header;
    header.kind = LinkHeader::Kind::pair;
    header.pin = pin;
    header.name = seams_.computerName();
    std::optional<LinkFrame> reply;
    try {
        // Without a PIN somebody has to approve on the TV, hence the longer limit.
        reply = co_await link->request(header, {}, pin ? options_.pinTimeout : options_.approvalTimeout);
    } catch (const LinkUnreachable& error) {
        throw TVLinkFailure::unreachable(error.sentence());
    }
    // A reply that names no outcome counts as denied, so nothing is stored for it.
    const LinkHeader::Outcome outcome = reply->header.outcome.value_or(LinkHeader::Outcome::denied);
    if (outcome == LinkHeader::Outcome::paired) {
        // The list is read afresh because it may have changed during the wait for the reply.
        // `replaced` stays usable, as it is matched by fingerprint and not by position.
        pairings_.write(rememberPairing(pairings_.read(), {link->peer(), tv.name, tv.host}, replaced));
        // The hello dates from the opening of the link, before the pairing. Without this change
        // pairingDecision would find the record, see no `paired` and report the pairing as
        // forgotten.
        LinkHeader hello = link->hello();
        hello.paired = true;
        link->setHello(hello);
    }
    co_return outcome;
}

asio::awaitable<void> TVLinkService::forgetOnActor(AppleTV tv) {
    std::shared_ptr<TVLinkConnection> link;
    // The link leaves the map first, so the next call opens a new one, but it is held here for its
    // fingerprint, which also finds a record stored under another name or host.
    if (auto found = connections_.find(tv.id()); found != connections_.end()) {
        link = found->second;
        connections_.erase(found);
    }
    // The read can throw as well, so it stands inside the try: a store that fails is logged and
    // the link is still closed below.
    try {
        const auto records = pairings_.read();
        pairings_.write(forgetPairing(records, tv, link ? std::optional(link->peer()) : std::nullopt));
    } catch (const std::exception& error) {
        remoteLog().error("Couldn't forget the pairing of %{public}s: %{public}s", tv.id(), std::string(error.what()));
    }
    if (link) link->close();
    co_return;
}

asio::awaitable<bool> TVLinkService::isPairedOnActor(AppleTV tv) { co_return hasPairing(pairings_.read(), tv); }

asio::awaitable<void> TVLinkService::closeLinksOnActor() {
    // The links are closed from a local map, so the member is already empty while they close. The
    // clear is needed because a moved-from map has no specified content.
    auto connections = std::move(connections_);
    connections_.clear();
    for (auto& [key, link] : connections) link->close();
    co_return;
}

}  // namespace velmora
