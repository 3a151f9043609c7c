/*
 * Takes a web port and an identity to a link that has answered its hello. The steps run in a fixed
 * order, port, certificate, TLS channel, peer key, reader, hello, because each builds on the one
 * before. LinkTLSError and a failed opening are turned into LinkUnreachable, while a refused
 * connection passes through unchanged.
 */
#include "tv/link_opening.h"

#include <algorithm>

namespace velmora {

// 8080 gives 8081 and 65535 gives 65534. A negative port such as -5 is clamped to 0, which
// openLink turns away.
int linkPort(int webPort) { return std::clamp(webPort < 65535 ? webPort + 1 : webPort - 1, 0, 65535); }

asio::awaitable<std::shared_ptr<TVLinkConnection>> openLink(asio::any_io_executor executor, std::string host,
                                                            int webPort, LinkIdentity identity,
                                                            LinkOpeningOptions options) {
    const int port = linkPort(webPort);
    if (port == 0) throw LinkUnreachable("No port for the link.");
    std::optional<TLSIdentity> tlsIdentity;
    try {
        tlsIdentity = makeTLSIdentity(identity);
    } catch (const LinkTLSError&) {
        throw LinkUnreachable("This computer's link key couldn't be used.");
    }
    auto channel = LinkChannel::make(std::move(executor), std::move(host), static_cast<std::uint16_t>(port),
                                     std::move(*tlsIdentity), options.channel);
    try {
        co_await channel->open();
    } catch (const LinkOpenError& error) {
        if (error.which() == LinkOpenError::Case::refused) throw;
        throw LinkUnreachable(error.sentence());
    }
    const std::optional<std::string> peer = channel->peerKeyFingerprint();
    if (!peer) {
        channel->cancel();
        throw LinkUnreachable("The Apple TV didn't show a key.");
    }
    auto link = TVLinkConnection::make(*peer, channel);
    // The reader starts before the hello is sent, so that it is running when the reply comes.
    link->startReadingFrames();

    LinkHeader hello;
    hello.kind = LinkHeader::Kind::hello;
    hello.version = 1;
    std::optional<LinkFrame> reply;
    std::exception_ptr failure;
    try {
        reply = co_await link->request(hello, {}, options.helloTimeout);
    } catch (...) {
        failure = std::current_exception();
    }
    // The link is closed before the error goes on, as the caller never receives it.
    if (failure) {
        link->close();
        std::rethrow_exception(failure);
    }
    link->setHello(reply->header);
    co_return link;
}

}  // namespace velmora
