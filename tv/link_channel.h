#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/user_error.h"
#include "tv/link_frame.h"
#include "tv/link_identity.h"

namespace velmora {

namespace asio = boost::asio;

// One TLS 1.3 connection to the link port of the Velmora app on an Apple TV, carrying
// frames. Both sides show a certificate; the TV's is accepted whatever it is, since the
// caller judges the TV's key fingerprint against its pairings after the handshake
// (the handshake itself proves that the TV holds that key).
//
//   auto channel = LinkChannel::make(executor, "10.0.0.5", 8081, makeTLSIdentity(identity));
//   co_await channel->open();         // LinkOpenError refused / failed, or cancelled
//   co_await channel->send(frame);    // LinkFrameError tooLarge (nothing sent), std::system_error
//   auto frames = co_await channel->receive();  // empty: the TV closed its side
//
// Every operation runs on the channel's strand, the link's queue. Cancelling an
// awaiting `open()` (Asio's per-operation cancellation) closes the connection and
// throws operation_aborted. A bad frame received closes the connection and throws its
// LinkFrameError; a connection error closes it and throws std::system_error.
class LinkOpenError : public UserError {
public:
    enum class Case { failed, refused };
    // Every address refused the TCP connection: the app offers no link.
    static LinkOpenError refused();
    // Anything else; the system's English description of the error.
    static LinkOpenError failed(const std::string& message);
    Case which() const { return which_; }

private:
    LinkOpenError(Case which, const std::string& message) : UserError(message), which_(which) {}
    Case which_;
};

struct LinkChannelOptions {
    // One deadline for resolving, connecting and the TLS handshake together.
    std::chrono::steady_clock::duration openTimeout = std::chrono::seconds(6);
    int keepAliveIdleSeconds = 30;
    int keepAliveIntervalSeconds = 10;
    int keepAliveCount = 3;
};

class LinkChannel : public std::enable_shared_from_this<LinkChannel> {
public:
    static std::shared_ptr<LinkChannel> make(asio::any_io_executor executor, std::string host, std::uint16_t port,
                                             TLSIdentity identity, LinkChannelOptions options = {});
    ~LinkChannel();

    const asio::strand<asio::any_io_executor>& strand() const { return strand_; }

    asio::awaitable<void> open();
    asio::awaitable<void> send(LinkFrame frame);
    // The next frames, at least one; none when the TV closed its side.
    asio::awaitable<std::vector<LinkFrame>> receive();
    // Closes the connection; pending operations end. Callable from any thread.
    void cancel();

    // Known once `open()` returned: the fingerprint of the TV's P-256 key (none for any
    // other key), and the TLS version spoken ("TLSv1.3").
    const std::optional<std::string>& peerKeyFingerprint() const { return peerFingerprint_; }
    const std::string& protocol() const { return protocol_; }

private:
    LinkChannel(asio::any_io_executor executor, std::string host, std::uint16_t port, TLSIdentity identity,
                LinkChannelOptions options);

    asio::awaitable<void> openOnStrand(std::shared_ptr<LinkChannel> keepAlive);
    asio::awaitable<void> connectOnStrand();
    asio::awaitable<void> sendOnStrand(std::shared_ptr<LinkChannel> keepAlive, LinkFrame frame);
    asio::awaitable<std::vector<LinkFrame>> receiveOnStrand(std::shared_ptr<LinkChannel> keepAlive);
    void closeOnStrand();

    asio::strand<asio::any_io_executor> strand_;
    std::string host_;
    std::uint16_t port_;
    TLSIdentity identity_;
    LinkChannelOptions options_;
    asio::ssl::context context_;
    asio::ip::tcp::resolver resolver_;
    asio::ssl::stream<asio::ip::tcp::socket> stream_;
    bool opening_ = false;
    bool openTimedOut_ = false;

    bool writing_ = false;
    std::deque<std::shared_ptr<asio::steady_timer>> writeWaiters_;

    LinkDeframer deframer_;
    std::vector<std::uint8_t> readBuffer_;

    std::optional<std::string> peerFingerprint_;
    std::string protocol_;
};

}  // namespace velmora
