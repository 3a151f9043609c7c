/*
 * Exercises the TLS channel to an Apple TV over real loopback sockets: opening it, exchanging
 * frames, and the ways both can fail. The fixture holds an identity and a background loop. Tests
 * start channel operations on that loop and block on the returned futures, so the test thread must
 * not be the one running the loop. The far end is a test peer with a chosen behaviour or, in one
 * case, a plain socket that doesn't speak TLS. A channel has to be opened before it can send or
 * receive.
 */
#include "tv/link_channel.h"

#include <boost/asio/post.hpp>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "base/secret_store.h"
#include "testing/link_test_loop.h"
#include "testing/link_test_peer.h"

namespace velmora {
namespace {

using namespace std::chrono_literals;
using test_support::LinkTestPeer;
using Clock = std::chrono::steady_clock;

// Accepts connections and answers each with plain text, never TLS.
class PlainTextListener {
public:
    PlainTextListener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        // The zeroed address leaves the port at 0, so the system picks a free one, and getsockname
        // below writes it back into the same struct.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(fd_, 4);
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        // The thread takes a single client and then ends, so one listener serves one connection
        // attempt.
        thread_ = std::thread([this] {
            const int client = ::accept(fd_, nullptr, nullptr);
            // accept fails when the destructor shuts the socket down before a client has come, and
            // the thread then ends without an answer.
            if (client < 0) return;
            const char reply[] = "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n";
            // The -1 leaves out the literal's terminating zero byte.
            [[maybe_unused]] auto written = ::write(client, reply, sizeof reply - 1);
            ::shutdown(client, SHUT_RDWR);
            ::close(client);
        });
    }
    // The order matters: shutdown wakes a thread still blocked in accept, join waits for it, and
    // only then is the descriptor closed. Joining first could wait forever, and closing first
    // could let the number be reused while the thread still holds it.
    ~PlainTextListener() {
        ::shutdown(fd_, SHUT_RDWR);
        thread_.join();
        ::close(fd_);
    }
    std::uint16_t port() const { return port_; }

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
    std::thread thread_;
};

// Members are initialised in order, so the store must come before the identity that is loaded from
// it.
class LinkChannelTest : public ::testing::Test {
protected:
    MemorySecretStore store;
    LinkIdentity identity = loadLinkIdentity(store, linkIdentityService, linkCommonName);
    test_support::BackgroundLoop loop;

    // Returns a channel that isn't open yet; the tests open it themselves.
    std::shared_ptr<LinkChannel> channel(std::uint16_t port, LinkChannelOptions options = {}) {
        return LinkChannel::make(loop.executor(), "127.0.0.1", port, makeTLSIdentity(identity), options);
    }

    // The open's error, or nothing when it opened.
    std::optional<LinkOpenError> openError(LinkChannel& link) {
        // Only a LinkOpenError becomes a value. Another exception, such as the system_error of a
        // cancelled opening, passes through to the caller.
        try {
            loop.start(link.open()).get();
            return std::nullopt;
        } catch (const LinkOpenError& error) {
            return error;
        }
    }
};

TEST_F(LinkChannelTest, OpensTLS13AndEachSideSeesTheOtherKey) {
    LinkTestPeer peer;
    auto link = channel(peer.port());
    ASSERT_EQ(openError(*link), std::nullopt);
    EXPECT_EQ(link->protocol(), "TLSv1.3");
    EXPECT_EQ(link->peerKeyFingerprint(), peer.fingerprint());
    ASSERT_TRUE(peer.waitForClients(1));
    // The peer must see the fingerprint of the identity's own public key, because that is what the
    // TV can recognise the computer by.
    EXPECT_EQ(peer.clientFingerprints(), std::vector<std::string>{*publicKeyFingerprint(*identity.key)});

    LinkHeader header;
    header.kind = LinkHeader::Kind::http;
    header.id = 4;
    // The default peer sends the frame back, so the id and body that return show that both
    // directions work.
    loop.start(link->send(LinkFrame{header, {1, 2, 3}})).get();
    const auto frames = loop.start(link->receive()).get();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].header.id, 4);
    EXPECT_EQ(frames[0].body, (LinkBytes{1, 2, 3}));

    // A new opening shows a new certificate of the same key.
    auto second = channel(peer.port());
    ASSERT_EQ(openError(*second), std::nullopt);
    ASSERT_TRUE(peer.waitForClients(2));
    // The fingerprint covers the key and not the certificate, so it stays the same across
    // openings.
    EXPECT_EQ(peer.clientFingerprints()[1], peer.clientFingerprints()[0]);
}

// A peer key with no usable fingerprint doesn't stop the opening. Callers must therefore handle an
// empty result from peerKeyFingerprint.
TEST_F(LinkChannelTest, AnRSACertificateOpensWithoutAFingerprint) {
    LinkTestPeer peer({.behaviour = LinkTestPeer::Behaviour::rsaCertificate});
    auto link = channel(peer.port());
    ASSERT_EQ(openError(*link), std::nullopt);
    EXPECT_EQ(link->peerKeyFingerprint(), std::nullopt);
}

TEST_F(LinkChannelTest, FailuresToOpen) {
    LinkTestPeer tls12({.behaviour = LinkTestPeer::Behaviour::tls12Only});
    PlainTextListener plain;
    LinkTestPeer stalled({.behaviour = LinkTestPeer::Behaviour::stallHandshake});
    struct Case {
        const char* what;
        std::uint16_t port;
        LinkOpenError::Case expected;
        std::chrono::milliseconds atLeast;
        std::chrono::milliseconds below;
    };
    // Each row gives a time window as well as an error. The stalled peer must use up the 400 ms
    // limit, while the others must fail within a second.
    const Case cases[] = {
        {"closed port", test_support::closedLoopbackPort(), LinkOpenError::Case::refused, 0ms, 1000ms},
        {"TLS 1.2 only", tls12.port(), LinkOpenError::Case::failed, 0ms, 1000ms},
        {"plain text, no TLS", plain.port(), LinkOpenError::Case::failed, 0ms, 1000ms},
        {"stalled handshake", stalled.port(), LinkOpenError::Case::failed, 400ms, 1500ms},
    };
    for (const auto& testCase : cases) {
        // The shortened limit keeps the stalled case quick; the default of six seconds has its own
        // test below.
        auto link = channel(testCase.port, {.openTimeout = 400ms});
        const auto started = Clock::now();
        const auto error = openError(*link);
        const auto took = Clock::now() - started;
        ASSERT_TRUE(error) << testCase.what;
        EXPECT_EQ(error->which(), testCase.expected) << testCase.what;
        EXPECT_NE(std::string(error->sentence()), "") << testCase.what;
        EXPECT_GE(took, testCase.atLeast) << testCase.what;
        EXPECT_LT(took, testCase.below) << testCase.what;
        std::cerr << testCase.what << ": " << error->sentence() << " after "
                  << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms\n";
    }
}

TEST_F(LinkChannelTest, AStalledHandshakeFailsAfterSixSecondsByDefault) {
    LinkTestPeer stalled({.behaviour = LinkTestPeer::Behaviour::stallHandshake});
    auto link = channel(stalled.port());
    const auto started = Clock::now();
    const auto error = openError(*link);
    const auto took = Clock::now() - started;
    ASSERT_TRUE(error);
    EXPECT_EQ(error->which(), LinkOpenError::Case::failed);
    EXPECT_EQ(std::string(error->sentence()), "Connection timed out");
    // The window of half a second on either side of six allows for scheduling delays.
    EXPECT_GE(took, 5500ms);
    EXPECT_LE(took, 6500ms);
}

TEST_F(LinkChannelTest, CancellingTheOpeningClosesTheConnection) {
    LinkTestPeer stalled({.behaviour = LinkTestPeer::Behaviour::stallHandshake});
    auto link = channel(stalled.port());
    boost::asio::cancellation_signal signal;
    auto opening = loop.start(link->open(), signal);
    // Gives the opening time to get into the stalled handshake, so that the cancellation meets an
    // operation under way.
    std::this_thread::sleep_for(100ms);
    // A cancellation_signal isn't thread-safe, so it is emitted on the loop's own thread and not
    // from here.
    boost::asio::post(loop.io(), [&] { signal.emit(boost::asio::cancellation_type::terminal); });
    // Two seconds is well below the six-second limit on opening, so an end within it can't come
    // from the timeout.
    ASSERT_EQ(opening.wait_for(2s), std::future_status::ready);
    try {
        opening.get();
        ADD_FAILURE() << "opened";
    } catch (const boost::system::system_error& error) {
        // Cancelling surfaces as operation_aborted and not as a LinkOpenError, so callers can tell
        // it from a failed connection.
        EXPECT_EQ(error.code(), boost::asio::error::operation_aborted);
    }
}

TEST_F(LinkChannelTest, TheStreamEndsCleanlyOnCloseAndWithTheErrorOnABadFrame) {
    LinkHeader header;
    header.kind = LinkHeader::Kind::http;
    {
        // An orderly close by the peer makes receive return an empty list instead of throwing.
        LinkTestPeer closing({.behaviour = LinkTestPeer::Behaviour::closeAfter, .batch = 1});
        auto link = channel(closing.port());
        ASSERT_EQ(openError(*link), std::nullopt);
        loop.start(link->send(LinkFrame{header, {}})).get();
        EXPECT_TRUE(loop.start(link->receive()).get().empty()) << "the TV closed its side";
    }
    const struct {
        LinkTestPeer::Behaviour behaviour;
        LinkFrameError::Case expected;
    } cases[] = {{LinkTestPeer::Behaviour::badLength, LinkFrameError::Case::tooLarge},
                 {LinkTestPeer::Behaviour::badHeader, LinkFrameError::Case::malformed}};
    // After a bad length or header the start of the next frame can't be found, so the channel
    // reports the frame error and closes. The send that follows must then fail with a
    // system_error.
    for (const auto& testCase : cases) {
        LinkTestPeer peer({.behaviour = testCase.behaviour});
        auto link = channel(peer.port());
        ASSERT_EQ(openError(*link), std::nullopt);
        loop.start(link->send(LinkFrame{header, {}})).get();
        try {
            loop.start(link->receive()).get();
            ADD_FAILURE() << "a bad frame was taken";
        } catch (const LinkFrameError& error) {
            EXPECT_EQ(error.which(), testCase.expected);
        }
        EXPECT_THROW(loop.start(link->send(LinkFrame{header, {}})).get(), boost::system::system_error)
            << "the connection is closed";
    }
}

TEST_F(LinkChannelTest, ATooLargeFrameIsNotSentAndTheLinkStaysOpen) {
    LinkTestPeer peer;
    auto link = channel(peer.port());
    ASSERT_EQ(openError(*link), std::nullopt);
    LinkHeader header;
    header.kind = LinkHeader::Kind::http;
    // The body alone is as long as the limit, so the header takes the frame past it.
    EXPECT_THROW(loop.start(link->send(LinkFrame{header, LinkBytes(maxLinkFrameLength, 0)})).get(), LinkFrameError);
    // The next frame comes back intact on the same channel, which shows that no part of the
    // refused one was written to the stream.
    loop.start(link->send(LinkFrame{header, {9}})).get();
    EXPECT_EQ(loop.start(link->receive()).get().at(0).body, LinkBytes{9});
}

}  // namespace
}  // namespace velmora
