#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/user_error.h"
#include "tv/link_channel.h"
#include "tv/link_frame.h"

namespace velmora {

// The link cannot carry the request; what() says why.
class LinkUnreachable : public UserError {
public:
    using UserError::UserError;
    // "The connection to the Apple TV closed."
    static LinkUnreachable closed();
    // "The Apple TV didn't answer in time."
    static LinkUnreachable noAnswer();
};

// One open link to one Apple TV: numbered requests over a channel, each answered by the
// reply frame that carries its id.
//
//   auto link = TVLinkConnection::make(fingerprint, channel);
//   link->startReadingFrames();
//   LinkFrame reply = co_await link->request(header, {}, std::chrono::seconds(6));
//
// A request ends exactly once: with its reply; LinkUnreachable::noAnswer() after its
// time-out (the link stays open); the send error unchanged (LinkFrameError tooLarge for
// a frame over the limit, which fails only that request); or LinkUnreachable::closed()
// when the link closes. The link closes when the TV closes its side, sends a bad frame
// or the connection fails, when `close()` is called, and when an awaiting request is
// cancelled (Asio's per-operation cancellation): every waiting request then fails and
// later ones fail at once, unsent. Replies nobody waits for are dropped.
//
// State lives on the channel's strand; requests may come from any executor.
class TVLinkConnection : public std::enable_shared_from_this<TVLinkConnection> {
public:
    static std::shared_ptr<TVLinkConnection> make(std::string peer, std::shared_ptr<LinkChannel> channel);
    ~TVLinkConnection();

    // The key fingerprint of the Apple TV.
    const std::string& peer() const { return peer_; }
    void startReadingFrames();

    // The header's id is replaced by the link's next id (1, 2, 3 …).
    asio::awaitable<LinkFrame> request(LinkHeader header, LinkBytes body, std::chrono::steady_clock::duration timeout);
    // Closes the link; any number of calls.
    void close();
    bool isClosed() const { return closed_; }

    // The hello reply; until it arrives id 0, kind hello, nothing else.
    LinkHeader hello() const;
    void setHello(LinkHeader hello);

private:
    struct Pending {
        explicit Pending(const asio::strand<asio::any_io_executor>& strand) : timer(strand) {}
        asio::steady_timer timer;  // expires at the time-out; cancelled when the request is answered
        std::optional<LinkFrame> reply;
        std::exception_ptr error;
    };

    TVLinkConnection(std::string peer, std::shared_ptr<LinkChannel> channel);

    asio::awaitable<LinkFrame> requestOnStrand(std::shared_ptr<TVLinkConnection> self, LinkHeader header,
                                               LinkBytes body, std::chrono::steady_clock::duration timeout);
    asio::awaitable<void> sendOnStrand(std::shared_ptr<TVLinkConnection> self, std::int64_t id, LinkFrame frame);
    static asio::awaitable<void> readFrames(std::weak_ptr<TVLinkConnection> weak, std::shared_ptr<LinkChannel> channel);
    void deliver(LinkFrame frame);
    void closeOnStrand();

    const std::string peer_;
    const std::shared_ptr<LinkChannel> channel_;
    std::atomic<bool> closed_ = false;
    std::int64_t nextID_ = 1;
    std::map<std::int64_t, std::shared_ptr<Pending>> waiting_;
    mutable std::mutex helloMutex_;
    LinkHeader hello_;
};

}  // namespace velmora
