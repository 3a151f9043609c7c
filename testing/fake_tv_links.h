#pragma once

// A scripted TVLinks for tests of the remote API client and the access prompts: it
// hands out real links opened to a local peer, or throws the failure it is given,
// and answers pairing with the outcomes queued.

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <deque>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include "base/secret_store.h"
#include "tv/link_connection.h"
#include "tv/link_identity.h"
#include "tv/link_opening.h"
#include "tv/tv_links.h"

namespace velmora::test_support {

class FakeTVLinks : public TVLinks {
public:
    struct PairCall {
        AppleTV tv;
        std::optional<std::string> pin;
        bool operator==(const PairCall&) const = default;
    };

    // Links go to the peer's link port on 127.0.0.1, one kept open per fake.
    std::optional<std::uint16_t> peerLinkPort;
    // Thrown by linkConnection instead (noLink, unreachable).
    std::optional<TVLinkFailure> linkFailure;
    // What pairingNeed reports; pairing clears it.
    std::optional<TVPairingNeed> need;
    bool paired = false;
    // Pairing answers, in order; a failure is thrown. Empty: paired.
    std::deque<std::variant<LinkHeader::Outcome, TVLinkFailure>> pairAnswers;
    // Pairing waits this long before it answers.
    std::chrono::milliseconds pairDelay{0};

    asio::awaitable<std::shared_ptr<TVLinkConnection>> linkConnection(AppleTV) override {
        ++linkAsks;
        if (linkFailure) throw *linkFailure;
        if (connection && !connection->isClosed()) co_return connection;
        auto executor = co_await asio::this_coro::executor;
        connection = co_await openLink(executor, "127.0.0.1", *peerLinkPort - 1, identity);
        co_return connection;
    }

    asio::awaitable<std::optional<TVPairingNeed>> pairingNeed(AppleTV, std::shared_ptr<TVLinkConnection>) override {
        co_return need;
    }

    asio::awaitable<LinkHeader::Outcome> pair(AppleTV tv, std::optional<std::string> pin) override {
        {
            std::lock_guard lock(mutex);
            pairCalls.push_back({tv, pin});
        }
        if (pairDelay.count() > 0) {
            asio::steady_timer timer(co_await asio::this_coro::executor, pairDelay);
            co_await timer.async_wait(asio::use_awaitable);
        }
        std::variant<LinkHeader::Outcome, TVLinkFailure> answer = LinkHeader::Outcome::paired;
        {
            std::lock_guard lock(mutex);
            if (!pairAnswers.empty()) {
                answer = pairAnswers.front();
                pairAnswers.pop_front();
            }
        }
        if (auto* failure = std::get_if<TVLinkFailure>(&answer)) throw *failure;
        const auto outcome = std::get<LinkHeader::Outcome>(answer);
        if (outcome == LinkHeader::Outcome::paired) need.reset();
        co_return outcome;
    }

    asio::awaitable<void> forget(AppleTV) override {
        ++forgets;
        paired = false;
        if (connection) connection->close();
        co_return;
    }

    asio::awaitable<bool> isPaired(AppleTV) override { co_return paired; }

    std::vector<PairCall> calls() const {
        std::lock_guard lock(mutex);
        return pairCalls;
    }

    int linkAsks = 0;
    int forgets = 0;
    std::shared_ptr<TVLinkConnection> connection;

private:
    MemorySecretStore store_;

public:
    LinkIdentity identity = loadLinkIdentity(store_, linkIdentityService, linkCommonName);

private:
    mutable std::mutex mutex;
    std::vector<PairCall> pairCalls;
};

}  // namespace velmora::test_support
