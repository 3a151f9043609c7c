/*
 * Tests the layer that matches requests with replies on one shared link. The fixture opens a
 * channel, wraps it in a connection and starts the reader. Requests then run on a background loop
 * and hand back futures, so several can be outstanding at once. Two kinds of failure are kept
 * apart: a timeout or an oversized frame ends one request, while a close, a bad frame or a
 * cancelled request ends the link and every request waiting on it.
 */
#include "tv/link_connection.h"

#include <boost/asio/post.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "base/secret_store.h"
#include "testing/link_test_loop.h"
#include "testing/link_test_peer.h"

namespace velmora {
namespace {

using namespace std::chrono_literals;
using test_support::LinkTestPeer;

// The id passed in is just a starting value, since the connection replaces it with its own when
// sending.
LinkHeader httpHeader(std::int64_t id, std::string path = "/") {
    LinkHeader header;
    header.id = id;
    header.kind = LinkHeader::Kind::http;
    header.method = "GET";
    header.path = std::move(path);
    return header;
}

LinkBytes text(std::string_view value) { return LinkBytes(value.begin(), value.end()); }

class TVLinkConnectionTest : public ::testing::Test {
protected:
    MemorySecretStore store;
    LinkIdentity identity = loadLinkIdentity(store, linkIdentityService, linkCommonName);
    test_support::BackgroundLoop loop;

    // The order is fixed: the peer's fingerprint is known only after the opening, and replies
    // reach their requests only once the reader has been started.
    std::shared_ptr<TVLinkConnection> connect(const LinkTestPeer& peer) {
        auto channel = LinkChannel::make(loop.executor(), "127.0.0.1", peer.port(), makeTLSIdentity(identity));
        loop.start(channel->open()).get();
        auto link = TVLinkConnection::make(channel->peerKeyFingerprint().value_or(""), channel);
        link->startReadingFrames();
        return link;
    }

    std::future<LinkFrame> request(TVLinkConnection& link, LinkHeader header, LinkBytes body = {},
                                   std::chrono::milliseconds timeout = 10s) {
        return loop.start(link.request(std::move(header), std::move(body), timeout));
    }
};

// The sentence a request ended with, or "reply" when it was answered.
std::string outcome(std::future<LinkFrame>& pending) {
    // UserError is caught first so that its sentence is compared and not its what() text. The
    // future is used up by this call.
    try {
        pending.get();
        return "reply";
    } catch (const UserError& error) {
        return error.sentence();
    } catch (const std::exception& error) {
        return error.what();
    }
}

const std::string closedSentence = "The connection to the Apple TV closed.";

TEST_F(TVLinkConnectionTest, IdsRunFromOneWhateverTheHeadersCarried) {
    LinkTestPeer peer;
    auto link = connect(peer);
    EXPECT_EQ(link->peer(), peer.fingerprint());
    EXPECT_EQ(link->hello(), LinkHeader{});
    // Whatever the headers carry, the ids sent are 1, 2 and 3. The caller's value is never used,
    // so it can't collide with a pending request.
    const std::int64_t carried[] = {77, 0, -5};
    for (std::size_t i = 0; i < 3; ++i) {
        const LinkFrame reply = request(*link, httpHeader(carried[i]), text("n" + std::to_string(i))).get();
        EXPECT_EQ(reply.header.id, static_cast<std::int64_t>(i + 1));
        EXPECT_EQ(reply.body, text("n" + std::to_string(i)));
    }
    const auto headers = peer.headers();
    ASSERT_EQ(headers.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(headers[i]["id"], i + 1);
    // Fields that weren't set are left out of the JSON altogether.
    EXPECT_EQ(headers[0], (nlohmann::json{{"id", 1}, {"kind", "http"}, {"method", "GET"}, {"path", "/"}}));
}

TEST_F(TVLinkConnectionTest, RepliesInReverseOrderFindTheirRequests) {
    LinkTestPeer peer({.behaviour = LinkTestPeer::Behaviour::reverse, .batch = 3});
    auto link = connect(peer);
    std::vector<std::future<LinkFrame>> pending;
    // All three requests must be on their way before the first get. The peer answers in batches of
    // three, so waiting inside this loop would stall.
    for (int i = 0; i < 3; ++i) pending.push_back(request(*link, httpHeader(0), text("body " + std::to_string(i))));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(pending[i].get().body, text("body " + std::to_string(i)));
}

TEST_F(TVLinkConnectionTest, LateAndUnaskedRepliesAreDroppedAndTheLinkGoesOn) {
    LinkTestPeer peer({.slowDelay = 600ms, .strayReplies = true});
    auto link = connect(peer);
    // The request gives up after 150 ms while the peer takes 600 ms, so its reply comes when
    // nobody is waiting for it.
    auto slow = request(*link, httpHeader(0, "/slow"), text("slow"), 150ms);
    EXPECT_EQ(outcome(slow), "The Apple TV didn't answer in time.");
    EXPECT_FALSE(link->isClosed());
    std::this_thread::sleep_for(600ms);  // the late reply arrives meanwhile
    const LinkFrame reply = request(*link, httpHeader(0), text("fast")).get();
    // The timed-out request used up id 1, and ids aren't reused, so the late reply can't be
    // mistaken for this one.
    EXPECT_EQ(reply.header.id, 2);
    EXPECT_EQ(reply.body, text("fast"));
}

TEST_F(TVLinkConnectionTest, APeerThatClosesOrSendsABadFrameFailsEveryWaiterAndLaterRequestsAtOnce) {
    const struct {
        LinkTestPeer::Options options;
        const char* what;
    } cases[] = {
        {{.behaviour = LinkTestPeer::Behaviour::closeAfter, .batch = 3}, "closes"},
        {{.behaviour = LinkTestPeer::Behaviour::badLength}, "bad length"},
        {{.behaviour = LinkTestPeer::Behaviour::badHeader}, "bad header"},
    };
    for (const auto& testCase : cases) {
        LinkTestPeer peer(testCase.options);
        auto link = connect(peer);
        std::vector<std::future<LinkFrame>> pending;
        // These take ids 1 to 3, so a fourth id at the peer would mean that the later request had
        // been sent.
        for (int i = 0; i < 3; ++i) pending.push_back(request(*link, httpHeader(0)));
        for (auto& one : pending) EXPECT_EQ(outcome(one), closedSentence) << testCase.what;
        EXPECT_TRUE(link->isClosed());
        auto later = request(*link, httpHeader(0));
        EXPECT_EQ(outcome(later), closedSentence) << testCase.what;
        // Leaves time for a wrongly sent frame to arrive, since its absence is what is checked
        // next.
        std::this_thread::sleep_for(100ms);
        for (const auto& header : peer.headers())
            EXPECT_NE(header["id"], 4) << testCase.what << ": the later request is not sent";
    }
}

TEST_F(TVLinkConnectionTest, ATooLargeFrameFailsOnlyItsOwnRequest) {
    LinkTestPeer peer;
    auto link = connect(peer);
    auto large = request(*link, httpHeader(0), LinkBytes(maxLinkFrameLength, 1));
    // The refusal concerns this frame alone, so the link stays open and the next request is
    // answered.
    EXPECT_EQ(outcome(large), "tooLarge");
    EXPECT_FALSE(link->isClosed());
    EXPECT_EQ(request(*link, httpHeader(0), text("ok")).get().body, text("ok"));
}

TEST_F(TVLinkConnectionTest, ClosingOrCancellingOneRequestFailsEveryWaiter) {
    for (const bool cancel : {false, true}) {
        LinkTestPeer peer({.behaviour = LinkTestPeer::Behaviour::silent});
        auto link = connect(peer);
        boost::asio::cancellation_signal signal;
        std::vector<std::future<LinkFrame>> pending;
        // Only the first request is tied to the signal. Cancelling it must still end the other
        // two, because cancelling one request closes the whole link.
        pending.push_back(loop.start(link->request(httpHeader(0), {}, 10s), signal));
        for (int i = 0; i < 2; ++i) pending.push_back(request(*link, httpHeader(0)));
        // All three frames must have reached the peer first, so that the close finds three
        // requests really waiting.
        ASSERT_TRUE(peer.waitForFrames(3));
        if (cancel)
            boost::asio::post(loop.io(), [&] { signal.emit(boost::asio::cancellation_type::terminal); });
        else
            link->close();
        for (auto& one : pending) {
            // The requests have ten-second limits, so ending within two seconds can't be a
            // timeout.
            ASSERT_EQ(one.wait_for(2s), std::future_status::ready) << (cancel ? "cancel" : "close");
            EXPECT_EQ(outcome(one), closedSentence) << (cancel ? "cancel" : "close");
        }
        EXPECT_TRUE(link->isClosed());
        // Closing a link that is already closed is allowed and changes nothing for later requests.
        link->close();
        auto later = request(*link, httpHeader(0));
        EXPECT_EQ(outcome(later), closedSentence);
    }
}

TEST_F(TVLinkConnectionTest, HelloIsKeptAsSet) {
    LinkTestPeer peer;
    auto link = connect(peer);
    LinkHeader hello;
    hello.version = 1;
    // The kind was never set, yet the frame goes out as hello, so that is a header's default kind.
    const LinkFrame reply = request(*link, hello, {}, 6s).get();
    EXPECT_EQ(reply.header.paired, false);
    EXPECT_EQ(reply.header.pinRequired, true);
    link->setHello(reply.header);
    // The whole reply header is kept, id included, in place of the empty header a new connection
    // starts with.
    EXPECT_EQ(link->hello(), reply.header);
    EXPECT_EQ(peer.headers().at(0), (nlohmann::json{{"id", 1}, {"kind", "hello"}, {"version", 1}}));
}

}  // namespace
}  // namespace velmora
