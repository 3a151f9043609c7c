#include "tv/link_opening.h"

#include <gtest/gtest.h>

#include "base/secret_store.h"
#include "testing/link_test_loop.h"
#include "testing/link_test_peer.h"

namespace velmora {
namespace {

using namespace std::chrono_literals;
using test_support::LinkTestPeer;

TEST(LinkPort, IsTheWebPortPlusOneOrMinusOneAtTheTop) {
    const struct {
        int webPort;
        int expected;
    } cases[] = {{8080, 8081}, {65534, 65535}, {65535, 65534}, {70000, 65535}, {0, 1}, {-1, 0}, {-5, 0}};
    for (const auto& testCase : cases) EXPECT_EQ(linkPort(testCase.webPort), testCase.expected) << testCase.webPort;
}

class OpenLinkTest : public ::testing::Test {
protected:
    MemorySecretStore store;
    LinkIdentity identity = loadLinkIdentity(store, linkIdentityService, linkCommonName);
    test_support::BackgroundLoop loop;

    std::future<std::shared_ptr<TVLinkConnection>> open(int linkPortNumber, LinkOpeningOptions options = {}) {
        return loop.start(openLink(loop.executor(), "127.0.0.1", linkPortNumber - 1, identity, options));
    }
};

std::string failureOf(std::future<std::shared_ptr<TVLinkConnection>>& opening) {
    try {
        opening.get();
        return "opened";
    } catch (const LinkOpenError& error) {
        return error.which() == LinkOpenError::Case::refused ? "refused" : "failed";
    } catch (const UserError& error) {
        return error.sentence();
    }
}

TEST_F(OpenLinkTest, OpensWithTheTVKeyAndAHelloOfIdOne) {
    LinkTestPeer peer;
    auto link = open(peer.port()).get();
    EXPECT_EQ(link->peer(), peer.fingerprint());
    EXPECT_EQ(link->hello().paired, false);
    EXPECT_EQ(link->hello().pinRequired, true);
    EXPECT_EQ(peer.headers().at(0), (nlohmann::json{{"id", 1}, {"kind", "hello"}, {"version", 1}}));
}

TEST_F(OpenLinkTest, EachFailureHasItsSentence) {
    LinkTestPeer rsa({.behaviour = LinkTestPeer::Behaviour::rsaCertificate});
    LinkTestPeer silent({.behaviour = LinkTestPeer::Behaviour::silent});
    LinkTestPeer closing({.behaviour = LinkTestPeer::Behaviour::closeAfter, .batch = 1});
    const struct {
        int port;
        std::string expected;
    } cases[] = {
        {test_support::closedLoopbackPort(), "refused"},
        {rsa.port(), "The Apple TV didn't show a key."},
        {silent.port(), "The Apple TV didn't answer in time."},
        {closing.port(), "The connection to the Apple TV closed."},
    };
    for (const auto& testCase : cases) {
        LinkOpeningOptions options;
        options.helloTimeout = 300ms;
        auto opening = open(testCase.port, options);
        EXPECT_EQ(failureOf(opening), testCase.expected);
    }
    auto noPort = loop.start(openLink(loop.executor(), "127.0.0.1", -1, identity));
    EXPECT_EQ(failureOf(noPort), "No port for the link.");
}

}  // namespace
}  // namespace velmora
