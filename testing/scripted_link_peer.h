#pragma once

// A link port on 127.0.0.1 that answers each frame from a function of it: the Velmora
// app's side of the link as the remote API client needs it (a status per request, the
// "notPaired" refusal), where testing/link_test_peer only echoes. TLS 1.3 with a P-256
// certificate of its own; any client certificate is taken. Frames are read and written
// with the program's own frame code, which the link tests check on their own.

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "tv/link_frame.h"
#include "tv/link_identity.h"

namespace velmora::test_support {

class ScriptedLinkPeer {
public:
    // The reply to an http request; its id is set to the request's.
    using Answer = std::function<LinkFrame(const LinkFrame& request)>;

    // `hello` answers every hello (id set to the request's).
    ScriptedLinkPeer(LinkHeader hello, Answer answer) : hello_(std::move(hello)), answer_(std::move(answer)) {
        const PKeyPointer key = newP256Key();
        const DerBytes der = makeSelfSignedCertificate(*key, "Velmora");
        const unsigned char* bytes = der.data();
        X509Pointer certificate(d2i_X509(nullptr, &bytes, static_cast<long>(der.size())));
        SSL_CTX* context = tls_.native_handle();
        SSL_CTX_set_min_proto_version(context, TLS1_3_VERSION);
        SSL_CTX_use_certificate(context, certificate.get());
        SSL_CTX_use_PrivateKey(context, key.get());
        tls_.set_verify_mode(boost::asio::ssl::verify_peer | boost::asio::ssl::verify_fail_if_no_peer_cert);
        tls_.set_verify_callback([](bool, boost::asio::ssl::verify_context&) { return true; });
        boost::asio::co_spawn(io_, accept(), boost::asio::detached);
        thread_ = std::thread([this] { io_.run(); });
    }

    ~ScriptedLinkPeer() {
        io_.stop();
        thread_.join();
    }

    // The web port whose link port this is.
    std::uint16_t webPort() const { return static_cast<std::uint16_t>(acceptor_.local_endpoint().port() - 1); }

    std::vector<LinkHeader> received() const {
        std::lock_guard lock(mutex_);
        return received_;
    }

private:
    using Stream = boost::asio::ssl::stream<boost::asio::ip::tcp::socket>;

    boost::asio::awaitable<void> accept() {
        for (;;) {
            auto socket = co_await acceptor_.async_accept(boost::asio::use_awaitable);
            boost::asio::co_spawn(io_, serve(std::make_shared<Stream>(std::move(socket), tls_)), boost::asio::detached);
        }
    }

    boost::asio::awaitable<void> serve(std::shared_ptr<Stream> stream) {
        try {
            co_await stream->async_handshake(boost::asio::ssl::stream_base::server, boost::asio::use_awaitable);
            LinkDeframer deframer;
            std::vector<std::uint8_t> buffer(64 * 1024);
            for (;;) {
                const std::size_t count =
                    co_await stream->async_read_some(boost::asio::buffer(buffer), boost::asio::use_awaitable);
                for (const LinkFrame& frame : deframer.feed({buffer.data(), count})) {
                    {
                        std::lock_guard lock(mutex_);
                        received_.push_back(frame.header);
                    }
                    LinkFrame reply;
                    if (frame.header.kind == LinkHeader::Kind::hello) {
                        reply.header = hello_;
                    } else {
                        reply = answer_(frame);
                    }
                    reply.header.id = frame.header.id;
                    reply.header.kind = frame.header.kind;
                    const LinkBytes bytes = reply.encoded();
                    co_await boost::asio::async_write(*stream, boost::asio::buffer(bytes), boost::asio::use_awaitable);
                }
            }
        } catch (const std::exception&) {
            // The client went away or sent a bad frame: this connection ends.
        }
    }

    LinkHeader hello_;
    Answer answer_;
    boost::asio::ssl::context tls_{boost::asio::ssl::context::tls_server};
    boost::asio::io_context io_;
    boost::asio::ip::tcp::acceptor acceptor_{io_, {boost::asio::ip::make_address("127.0.0.1"), 0}};
    std::thread thread_;
    mutable std::mutex mutex_;
    std::vector<LinkHeader> received_;
};

// An http reply with a status and a body.
inline LinkFrame linkReply(std::int64_t status, std::string_view body) {
    LinkFrame reply;
    reply.header.kind = LinkHeader::Kind::http;
    reply.header.status = status;
    reply.body.assign(body.begin(), body.end());
    return reply;
}

}  // namespace velmora::test_support
