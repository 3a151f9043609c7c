#pragma once

// The links to Apple TVs and the pairings with them, as the remote API client
// and the access prompts use them. One `TVLinks` serves the whole program.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "base/user_error.h"
#include "tv/apple_tv.h"
#include "tv/link_frame.h"

namespace velmora {

namespace asio = boost::asio;

class TVLinkConnection;

// Why requests may not go over a link yet, and how the TV pairs.
struct TVPairingNeed {
    enum class Reason { first, newIdentity, forgotten };
    Reason reason = Reason::first;
    bool pinRequired = true;  // false: the TV asks its user to approve

    bool operator==(const TVPairingNeed&) const = default;
};

// What stops a link from carrying requests.
class TVLinkFailure : public UserError {
public:
    enum class Kind { unreachable, pairing, noLink };

    static TVLinkFailure unreachable(const std::string& sentence) { return {Kind::unreachable, sentence, {}}; }
    static TVLinkFailure pairing(TVPairingNeed need) {
        return {Kind::pairing, "This computer isn't paired with the Apple TV yet.", need};
    }
    static TVLinkFailure noLink() { return {Kind::noLink, "The Apple TV offers no link.", {}}; }

    Kind kind() const { return kind_; }
    // The sentence of `unreachable`.
    std::string message() const { return what(); }
    // The need of `pairing`.
    const std::optional<TVPairingNeed>& need() const { return need_; }

    bool operator==(const TVLinkFailure& other) const {
        return kind_ == other.kind_ && need_ == other.need_ &&
               (kind_ != Kind::unreachable || std::string(what()) == other.what());
    }

private:
    TVLinkFailure(Kind kind, const std::string& sentence, std::optional<TVPairingNeed> need)
        : UserError(sentence), kind_(kind), need_(need) {}
    Kind kind_;
    std::optional<TVPairingNeed> need_;
};

class TVLinks {
public:
    using Failure = TVLinkFailure;

    virtual ~TVLinks() = default;

    // The open link to the TV, reused or newly opened. Throws `Failure`
    // (unreachable or noLink).
    virtual asio::awaitable<std::shared_ptr<TVLinkConnection>> linkConnection(AppleTV tv) = 0;
    // What stands between `connection` and requests; nothing when they may go.
    virtual asio::awaitable<std::optional<TVPairingNeed>> pairingNeed(AppleTV tv,
                                                                      std::shared_ptr<TVLinkConnection> connection) = 0;
    // Pairs with the TV, with the PIN it shows or by approval there.
    virtual asio::awaitable<LinkHeader::Outcome> pair(AppleTV tv, std::optional<std::string> pin) = 0;
    // Removes the TV's pairings and closes its open link.
    virtual asio::awaitable<void> forget(AppleTV tv) = 0;
    // The TV has a stored pairing (then it is never spoken to over plain HTTP).
    virtual asio::awaitable<bool> isPaired(AppleTV tv) = 0;
};

}  // namespace velmora
