/*
 * Opens a TLS connection and moves frames over it, with coroutines that all run on one strand, so
 * the flags, the queue of waiting writers and the socket need no lock. The public calls hop onto
 * the strand and hand their coroutine a shared pointer that keeps the channel alive until it ends.
 * Opening resolves, connects and shakes hands under one timer, and must succeed before frames are
 * sent or received. A timeout, a cancellation and a fatal read error share one way out: closing
 * the socket, which makes pending operations finish.
 */
#include "tv/link_channel.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <openssl/ssl.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <system_error>

namespace velmora {
namespace {

using boost::system::error_code;

// Limits a single read, not a frame: a longer frame is gathered over several reads.
constexpr std::size_t maxReadSize = 65536;

// The TV's chain is accepted whatever it holds: its key is judged after the handshake.
int acceptAnyChain(int, X509_STORE_CTX*) { return 1; }

// An older TLS version fails the handshake. No session is kept for resumption, so each opening
// runs a full handshake in which the certificates are exchanged; a resumed one would skip them.
asio::ssl::context makeContext() {
    asio::ssl::context context(asio::ssl::context::tls_client);
    SSL_CTX* native = context.native_handle();
    SSL_CTX_set_min_proto_version(native, TLS1_3_VERSION);
    SSL_CTX_set_options(native, SSL_OP_NO_TICKET);
    SSL_CTX_set_session_cache_mode(native, SSL_SESS_CACHE_OFF);
    SSL_CTX_set_verify(native, SSL_VERIFY_PEER, acceptAnyChain);
    return context;
}

std::string timedOutMessage() { return std::make_error_code(std::errc::timed_out).message(); }

// The first error means the peer ended TLS properly, the second that TCP closed without the TLS
// closing message. Both count as the other side closing.
bool isEndOfStream(const error_code& error) {
    return error == asio::error::eof || error == asio::ssl::error::stream_truncated;
}

}  // namespace

LinkOpenError LinkOpenError::refused() {
    return LinkOpenError(Case::refused, "The Apple TV refused the connection to its link port.");
}

LinkOpenError LinkOpenError::failed(const std::string& message) { return LinkOpenError(Case::failed, message); }

std::shared_ptr<LinkChannel> LinkChannel::make(asio::any_io_executor executor, std::string host, std::uint16_t port,
                                               TLSIdentity identity, LinkChannelOptions options) {
    // The constructor is private, so std::make_shared can't reach it. The object must be owned by
    // a shared_ptr because the operations call shared_from_this.
    return std::shared_ptr<LinkChannel>(
        new LinkChannel(std::move(executor), std::move(host), port, std::move(identity), options));
}

LinkChannel::LinkChannel(asio::any_io_executor executor, std::string host, std::uint16_t port, TLSIdentity identity,
                         LinkChannelOptions options)
    : strand_(asio::make_strand(std::move(executor))), host_(std::move(host)), port_(port),
      identity_(std::move(identity)), options_(options), context_(makeContext()), resolver_(strand_),
      stream_(strand_, context_), readBuffer_(maxReadSize) {}

LinkChannel::~LinkChannel() = default;

asio::awaitable<void> LinkChannel::open() {
    return asio::co_spawn(strand_, openOnStrand(shared_from_this()), asio::use_awaitable);
}

asio::awaitable<void> LinkChannel::send(LinkFrame frame) {
    return asio::co_spawn(strand_, sendOnStrand(shared_from_this(), std::move(frame)), asio::use_awaitable);
}

asio::awaitable<std::vector<LinkFrame>> LinkChannel::receive() {
    return asio::co_spawn(strand_, receiveOnStrand(shared_from_this()), asio::use_awaitable);
}

void LinkChannel::cancel() {
    // Runs at once when the caller is already on the strand, otherwise it is queued there; the
    // captured pointer keeps the channel alive until then.
    asio::dispatch(strand_, [self = shared_from_this()] { self->closeOnStrand(); });
}

void LinkChannel::closeOnStrand() {
    // Closing may meet a socket that was never opened or is already closed, so its error doesn't
    // matter. No TLS closing message is sent.
    error_code ignored;
    resolver_.cancel();
    stream_.lowest_layer().close(ignored);
}

asio::awaitable<void> LinkChannel::openOnStrand(std::shared_ptr<LinkChannel> keepAlive) {
    // A TV that accepts the TCP connection but never finishes the handshake must not
    // hold the opening for ever: one deadline covers both.
    opening_ = true;
    openTimedOut_ = false;
    asio::steady_timer deadline(strand_, options_.openTimeout);
    deadline.async_wait([self = keepAlive](const error_code& error) {
        // Cancelling the timer can't call back a handler that is already queued. The opening_ test
        // stops such a late one from closing a connection that has just opened.
        if (error || !self->opening_) return;
        self->openTimedOut_ = true;
        self->closeOnStrand();
    });
    // The exception is held back so that the flag and the timer are reset on success and failure
    // alike before it goes on to the caller.
    std::exception_ptr failure;
    try {
        co_await connectOnStrand();
    } catch (...) {
        failure = std::current_exception();
    }
    opening_ = false;
    deadline.cancel();
    if (failure) {
        closeOnStrand();
        std::rethrow_exception(failure);
    }
}

asio::awaitable<void> LinkChannel::connectOnStrand() {
    // Each failed step is checked in this order: our deadline, the caller's cancellation,
    // then the step's own error.
    auto checkInterruption = [this](const asio::cancellation_state& state) {
        // When the deadline closes the socket, the running step only reports an aborted operation.
        // Looking at the flag first turns that into the time-out message.
        if (openTimedOut_) throw LinkOpenError::failed(timedOutMessage());
        if (state.cancelled() != asio::cancellation_type::none)
            throw boost::system::system_error(asio::error::operation_aborted);
    };

    error_code error;
    const auto endpoints =
        co_await resolver_.async_resolve(host_, std::to_string(port_), asio::ip::tcp::resolver::numeric_service,
                                         asio::redirect_error(asio::use_awaitable, error));
    asio::cancellation_state state = co_await asio::this_coro::cancellation_state;
    checkInterruption(state);
    if (error) throw LinkOpenError::failed(error.message());

    auto& socket = stream_.lowest_layer();
    bool connected = false;
    std::optional<error_code> otherThanRefused;
    for (const auto& entry : endpoints) {
        error_code ignored;
        // The previous address may have left the socket open, and opening an open socket fails.
        socket.close(ignored);
        socket.open(entry.endpoint().protocol(), error);
        if (!error) socket.set_option(asio::socket_base::reuse_address(true), ignored);
        if (!error) co_await socket.async_connect(entry.endpoint(), asio::redirect_error(asio::use_awaitable, error));
        // This must come before the next address is tried: the loop would otherwise reopen the
        // socket that the deadline has just closed.
        checkInterruption(state);
        if (!error) {
            connected = true;
            break;
        }
        // Only the first error that isn't a refusal is kept. With one address unreachable and the
        // next refusing, the result is failed with the "unreachable" text; refused needs every
        // address to refuse.
        if (error != asio::error::connection_refused && !otherThanRefused) otherThanRefused = error;
    }
    if (!connected) {
        if (!otherThanRefused) throw LinkOpenError::refused();
        throw LinkOpenError::failed(otherThanRefused->message());
    }

    // Keep-alive finds a peer that vanished silently. With the default options probing starts
    // after 30 idle seconds, and three unanswered probes 10 seconds apart end the connection after
    // about 60.
    const int fd = socket.native_handle();
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &options_.keepAliveIdleSeconds, sizeof(int));
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &options_.keepAliveIntervalSeconds, sizeof(int));
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &options_.keepAliveCount, sizeof(int));

    // A new certificate for every opening, set on this connection only.
    SSL* ssl = stream_.native_handle();
    // OpenSSL takes its own references to the certificate and key, so identity_ still owns its
    // pair. The last check makes sure that the two belong together.
    if (SSL_use_certificate(ssl, identity_.certificate.get()) != 1 ||
        SSL_use_PrivateKey(ssl, identity_.key.get()) != 1 || SSL_check_private_key(ssl) != 1)
        throw LinkOpenError::failed("This computer's link key couldn't be used.");
    co_await stream_.async_handshake(asio::ssl::stream_base::client, asio::redirect_error(asio::use_awaitable, error));
    checkInterruption(state);
    if (error) throw LinkOpenError::failed(error.message());

    protocol_ = SSL_get_version(ssl);
    // The certificate is borrowed from the connection and must not be freed here.
    if (const X509* peer = SSL_get0_peer_certificate(ssl)) peerFingerprint_ = certificateKeyFingerprint(*peer);
}

asio::awaitable<void> LinkChannel::sendOnStrand(std::shared_ptr<LinkChannel> keepAlive, LinkFrame frame) {
    // Encoding comes first, so a frame that can't be encoded throws before it takes a turn or
    // writes a byte.
    const LinkBytes bytes = frame.encoded();
    // Whole frames, one after another: a frame waits until the one being written is out.
    while (writing_) {
        // This timer never expires by itself; cancelling it is the wake-up signal. The loop tests
        // again afterwards, since another send may have taken the turn before this one resumes.
        auto turn = std::make_shared<asio::steady_timer>(strand_, asio::steady_timer::time_point::max());
        writeWaiters_.push_back(turn);
        error_code ignored;
        co_await turn->async_wait(asio::redirect_error(asio::use_awaitable, ignored));
    }
    writing_ = true;
    error_code error;
    co_await asio::async_write(stream_, asio::buffer(bytes), asio::redirect_error(asio::use_awaitable, error));
    // The turn is given up and the next waiter woken before any error is thrown, or the waiting
    // sends would hang after a failed write.
    writing_ = false;
    if (!writeWaiters_.empty()) {
        writeWaiters_.front()->cancel();
        writeWaiters_.pop_front();
    }
    if (error) throw boost::system::system_error(error);
}

asio::awaitable<std::vector<LinkFrame>> LinkChannel::receiveOnStrand(std::shared_ptr<LinkChannel> keepAlive) {
    for (;;) {
        error_code error;
        // Reads share one buffer, so only one receive may run at a time.
        const std::size_t count = co_await stream_.async_read_some(asio::buffer(readBuffer_),
                                                                   asio::redirect_error(asio::use_awaitable, error));
        std::vector<LinkFrame> frames;
        if (count > 0) {
            try {
                // Bytes are handled before the error, so frames that arrived together with one are
                // still returned. A chunk that completes no frame sends the loop back for more.
                frames = deframer_.feed(std::span(readBuffer_.data(), count));
            } catch (const LinkFrameError&) {
                closeOnStrand();
                throw;
            }
        }
        if (!frames.empty()) co_return frames;
        // The empty result reports the end without closing this side; that is left to cancel() or
        // the destructor.
        if (isEndOfStream(error)) co_return frames;
        if (error) {
            closeOnStrand();
            throw boost::system::system_error(error);
        }
    }
}

}  // namespace velmora
