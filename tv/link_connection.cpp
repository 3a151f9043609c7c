/*
 * Matches replies to requests on one channel. A request moves to the channel's strand, puts an
 * entry in `waiting_` and sleeps on that entry's timer while a separate coroutine sends its frame;
 * the read loop passes received frames to `deliver`, which fills in the entry with the same id and
 * cancels its timer. `waiting_` and `nextID_` are used only on the strand and need no lock, while
 * `closed_` is atomic and `hello_` has a mutex because callers reach them from other threads.
 * Without `startReadingFrames` no reply is ever delivered.
 */
#include "tv/link_connection.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace velmora {

LinkUnreachable LinkUnreachable::closed() { return LinkUnreachable("The connection to the Apple TV closed."); }
LinkUnreachable LinkUnreachable::noAnswer() { return LinkUnreachable("The Apple TV didn't answer in time."); }

std::shared_ptr<TVLinkConnection> TVLinkConnection::make(std::string peer, std::shared_ptr<LinkChannel> channel) {
    return std::shared_ptr<TVLinkConnection>(new TVLinkConnection(std::move(peer), std::move(channel)));
}

TVLinkConnection::TVLinkConnection(std::string peer, std::shared_ptr<LinkChannel> channel)
    : peer_(std::move(peer)), channel_(std::move(channel)) {}

// Requests and the reader hold the link while they run, so nobody waits here any more.
TVLinkConnection::~TVLinkConnection() { channel_->cancel(); }

// The reader gets only a weak pointer, so an idle link can still be destroyed while it waits in
// `receive`; the channel is passed separately because the reader uses it without the link.
void TVLinkConnection::startReadingFrames() {
    asio::co_spawn(channel_->strand(), readFrames(weak_from_this(), channel_), asio::detached);
}

asio::awaitable<LinkFrame> TVLinkConnection::request(LinkHeader header, LinkBytes body,
                                                     std::chrono::steady_clock::duration timeout) {
    return asio::co_spawn(channel_->strand(),
                          requestOnStrand(shared_from_this(), std::move(header), std::move(body), timeout),
                          asio::use_awaitable);
}

void TVLinkConnection::close() {
    // Set before the hop to the strand, so `isClosed()` is true as soon as this returns and a
    // request that starts in between is refused.
    closed_ = true;
    asio::dispatch(channel_->strand(), [self = shared_from_this()] { self->closeOnStrand(); });
}

LinkHeader TVLinkConnection::hello() const {
    std::lock_guard lock(helloMutex_);
    return hello_;
}

void TVLinkConnection::setHello(LinkHeader hello) {
    std::lock_guard lock(helloMutex_);
    hello_ = std::move(hello);
}

asio::awaitable<LinkFrame> TVLinkConnection::requestOnStrand(std::shared_ptr<TVLinkConnection> self, LinkHeader header,
                                                             LinkBytes body,
                                                             std::chrono::steady_clock::duration timeout) {
    const std::int64_t id = nextID_++;
    header.id = id;
    // If `close()` sets the flag just after this check, the request still ends: its entry is in
    // `waiting_` before the dispatched `closeOnStrand` gets the strand.
    if (closed_) throw LinkUnreachable::closed();
    auto pending = std::make_shared<Pending>(channel_->strand());
    // The clock starts before the send, so the time-out covers sending as well as waiting for the
    // reply.
    pending->timer.expires_after(timeout);
    waiting_[id] = pending;
    asio::co_spawn(channel_->strand(), sendOnStrand(self, id, LinkFrame{std::move(header), std::move(body)}),
                   asio::detached);

    boost::system::error_code ignored;
    // The wait's error code says nothing useful, since expiry and cancelling both just wake the
    // request; `reply` and `error` tell what happened. A reply that lands after expiry but before
    // this resumes still counts.
    co_await pending->timer.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
    if (!pending->reply && !pending->error) {
        const asio::cancellation_state state = co_await asio::this_coro::cancellation_state;
        if (state.cancelled() != asio::cancellation_type::none) {
            closeOnStrand();  // fails this request too
        } else {
            waiting_.erase(id);
            throw LinkUnreachable::noAnswer();
        }
    }
    if (pending->error) std::rethrow_exception(pending->error);
    co_return std::move(*pending->reply);
}

asio::awaitable<void> TVLinkConnection::sendOnStrand(std::shared_ptr<TVLinkConnection> self, std::int64_t id,
                                                     LinkFrame frame) {
    std::exception_ptr failure;
    try {
        co_await channel_->send(std::move(frame));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) co_return;
    // No entry means that the request has already ended, so the send error has nobody to go to.
    const auto found = waiting_.find(id);
    if (found == waiting_.end()) co_return;
    const auto pending = found->second;
    waiting_.erase(found);
    pending->error = failure;
    pending->timer.cancel();
}

asio::awaitable<void> TVLinkConnection::readFrames(std::weak_ptr<TVLinkConnection> weak,
                                                   std::shared_ptr<LinkChannel> channel) {
    try {
        for (;;) {
            std::vector<LinkFrame> frames = co_await channel->receive();
            const auto self = weak.lock();
            // An empty batch is taken as the end of the stream.
            if (!self || frames.empty()) break;
            for (auto& frame : frames) self->deliver(std::move(frame));
        }
    } catch (const std::exception&) {
        // A bad frame or a failed connection: the link closes below either way.
    }
    if (const auto self = weak.lock()) self->closeOnStrand();
}

void TVLinkConnection::deliver(LinkFrame frame) {
    const auto found = waiting_.find(frame.header.id);
    if (found == waiting_.end()) return;  // late, repeated or unasked: dropped
    const auto pending = found->second;
    waiting_.erase(found);
    pending->reply = std::move(frame);
    pending->timer.cancel();
}

void TVLinkConnection::closeOnStrand() {
    closed_ = true;
    // Emptying the map first makes a repeated close harmless: the second call finds no requests to
    // fail.
    auto taken = std::move(waiting_);
    waiting_.clear();
    channel_->cancel();
    for (auto& [id, pending] : taken) {
        pending->error = std::make_exception_ptr(LinkUnreachable::closed());
        pending->timer.cancel();
    }
}

}  // namespace velmora
