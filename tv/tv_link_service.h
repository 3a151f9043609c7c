#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "base/actor.h"
#include "tv/link_identity.h"
#include "tv/link_opening.h"
#include "tv/tv_links.h"
#include "tv/tv_pairings.h"

namespace velmora {

// The program's links to Apple TVs and its pairings with them.
//
//   auto links = TVLinkService::shared(executor);
//   auto link = co_await links->linkConnection(tv);        // Failure unreachable / noLink
//   if (auto need = co_await links->pairingNeed(tv, link)) // pair first
//       co_await links->pair(tv, "1234");                  // or std::nullopt: approval on the TV
//
// One link per TV (its host and web port): later calls reuse the open one; one the TV
// closed is replaced by a new link, whose ids start again at 1. Opening fails with
// Failure noLink when the link port refuses the connection, else Failure unreachable
// with the link's sentence ("The Apple TV didn't show a key.", "The Apple TV didn't
// answer in time." …). Pairing fails the same way, also when the TV's user does not
// answer in time; its other outcomes (wrongPIN, denied, busy) are returned and store
// nothing. Cancelling an operation closes the link it was waiting on.
class TVLinkService : public TVLinks, public Actor {
public:
    struct Options {
        LinkOpeningOptions opening;
        std::chrono::steady_clock::duration pinTimeout = std::chrono::seconds(15);
        std::chrono::steady_clock::duration approvalTimeout = std::chrono::seconds(75);
    };
    struct Seams {
        std::function<LinkIdentity()> makeIdentity;
        std::shared_ptr<SecretStore> pairingStore;
        // This computer's name as the TV shows it.
        std::function<std::string()> computerName;
    };

    TVLinkService(asio::any_io_executor executor, Seams seams, Options options);
    TVLinkService(asio::any_io_executor executor, Seams seams)
        : TVLinkService(std::move(executor), std::move(seams), {}) {}

    // The program's one instance, made at the first call (on that call's executor) with
    // the keys in the secret store of the support folder.
    static std::shared_ptr<TVLinkService> shared(asio::any_io_executor executor);
    // A new instance over the secret store of the support folder.
    static std::shared_ptr<TVLinkService> standard(asio::any_io_executor executor);

    asio::awaitable<std::shared_ptr<TVLinkConnection>> linkConnection(AppleTV tv) override;
    asio::awaitable<std::optional<TVPairingNeed>> pairingNeed(AppleTV tv,
                                                              std::shared_ptr<TVLinkConnection> connection) override;
    asio::awaitable<LinkHeader::Outcome> pair(AppleTV tv, std::optional<std::string> pin) override;
    asio::awaitable<void> forget(AppleTV tv) override;
    // A record of the TV's name or host is stored.
    asio::awaitable<bool> isPaired(AppleTV tv) override;
    // Closes every open link, keeping the pairings: for the end of the program.
    asio::awaitable<void> closeLinks();

private:
    asio::awaitable<std::shared_ptr<TVLinkConnection>> linkConnectionOnActor(AppleTV tv);
    asio::awaitable<std::optional<TVPairingNeed>> pairingNeedOnActor(AppleTV tv,
                                                                     std::shared_ptr<TVLinkConnection> connection);
    asio::awaitable<LinkHeader::Outcome> pairOnActor(AppleTV tv, std::optional<std::string> pin);
    asio::awaitable<void> forgetOnActor(AppleTV tv);
    asio::awaitable<bool> isPairedOnActor(AppleTV tv);
    asio::awaitable<void> closeLinksOnActor();

    asio::any_io_executor executor_;
    Seams seams_;
    Options options_;
    TVPairings pairings_;
    std::optional<LinkIdentity> identity_;
    std::map<std::string, std::shared_ptr<TVLinkConnection>> connections_;
};

// This computer's name for pairing: computerName(), "Mac" when there is none.
std::string pairingComputerName();

}  // namespace velmora
