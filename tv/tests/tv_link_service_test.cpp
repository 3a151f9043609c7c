/*
 * Runs the link service against a fake app on the loopback address, and checks when a link is
 * opened, when pairing is needed and what ends up stored. The service works on a background loop
 * while the test's thread blocks on futures for the results. Pairings sit in an in-memory store
 * shared with the service, so a test can seed records first or read the raw text afterwards.
 * Whether pairing is needed depends on those records and on what the current link has learned from
 * the app, so tests that change the app's key or memory close the link and wait before asking
 * again.
 */
#include "tv/tv_link_service.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <gtest/gtest.h>

#include <optional>
#include <thread>

#include "base/secret_store.h"
#include "testing/fake_velmora_app.h"
#include "testing/link_test_loop.h"
#include "tv/link_connection.h"
#include "tv/link_opening.h"

namespace velmora {
namespace {

using namespace std::chrono_literals;
using test_support::FakeVelmoraApp;
using Reason = TVPairingNeed::Reason;
using Outcome = LinkHeader::Outcome;

// The order of the members matters: tv reads the app's port, and makeLinks() uses keys and loop,
// so links has to come after them.
class TVLinkServiceTest : public ::testing::Test {
protected:
    std::shared_ptr<MemorySecretStore> keys = std::make_shared<MemorySecretStore>();
    test_support::BackgroundLoop loop;
    FakeVelmoraApp app;
    AppleTV tv{"Living Room", "127.0.0.1", app.port()};
    // The short approval time-out lets the case of a silent TV end after 300 ms, while a PIN reply
    // has ample time.
    std::shared_ptr<TVLinkService> links = makeLinks(15s, 300ms);

    std::shared_ptr<TVLinkService> makeLinks(std::chrono::milliseconds pinTimeout,
                                             std::chrono::milliseconds approvalTimeout) {
        TVLinkService::Options options;
        options.pinTimeout = pinTimeout;
        options.approvalTimeout = approvalTimeout;
        auto store = keys;
        TVLinkService::Seams seams{[store] { return loadLinkIdentity(*store, linkIdentityService, linkCommonName); },
                                   keys, [] { return std::string("Studio"); }};
        return std::make_shared<TVLinkService>(loop.executor(), seams, options);
    }

    // Gives the open link to the TV if there is one and opens one otherwise, so a test can also
    // use it to get hold of the link it is about to close.
    std::shared_ptr<TVLinkConnection> connection() { return loop.start(links->linkConnection(tv)).get(); }
    // The link is opened, and its result waited for, before the question about pairing starts,
    // because the answer is given for one particular connection.
    std::optional<TVPairingNeed> need() { return loop.start(links->pairingNeed(tv, connection())).get(); }
    Outcome pair(std::optional<std::string> pin) { return loop.start(links->pair(tv, pin)).get(); }

    std::vector<TVPairingRecord> stored() { return TVPairings(keys).read(); }
    std::string storedText() {
        const auto item = keys->item(tvPairingsService, tvPairingsAccount);
        return item ? std::string(item->value.begin(), item->value.end()) : "<none>";
    }

    // Waits until the TV's closing of the link reached this side.
    void closeLinksAndWait(const std::shared_ptr<TVLinkConnection>& link) {
        app.closeLinks();
        // The closing is noticed on the loop's thread, so poll for at most 500 times 10 ms, or 5
        // seconds. A test that went on at once could be handed the old link again.
        for (int i = 0; i < 500 && !link->isClosed(); ++i) std::this_thread::sleep_for(10ms);
        ASSERT_TRUE(link->isClosed());
    }
};

// The outcome's name, "ok" for anything else, or the failure's kind and sentence.
template <typename T>
std::string linkFailureOf(std::future<T>& pending) {
    try {
        // A future can be read only once. For an Outcome this line returns its JSON name, such as
        // "paired", and the get() below is never reached; for other types this line compiles to
        // nothing.
        if constexpr (std::is_same_v<T, Outcome>) return nlohmann::json(pending.get()).get<std::string>();
        pending.get();
        return "ok";
    } catch (const TVLinkFailure& failure) {
        // Only unreachable carries its message, since it has several causes that the tests tell
        // apart.
        switch (failure.kind()) {
            case TVLinkFailure::Kind::noLink:
                return "noLink";
            case TVLinkFailure::Kind::pairing:
                return "pairing";
            case TVLinkFailure::Kind::unreachable:
                return "unreachable: " + failure.message();
        }
    }
    return "?";
}

TEST_F(TVLinkServiceTest, PairsWithThePINAndStoresExactlyTheTV) {
    EXPECT_EQ(need(), (TVPairingNeed{Reason::first, true}));
    EXPECT_EQ(pair("0000"), Outcome::wrongPIN);
    EXPECT_EQ(storedText(), "<none>");
    EXPECT_EQ(need(), (TVPairingNeed{Reason::first, true}));

    EXPECT_EQ(pair("1234"), Outcome::paired);
    EXPECT_EQ(storedText(),
              R"([{"fingerprint":")" + app.fingerprint() + R"(","name":"Living Room","host":"127.0.0.1"}])");
    // This is still the link opened before pairing, whose hello couldn't report this computer as
    // paired. The successful pairing has to count as well, or the stored key together with that
    // hello would give the reason forgotten.
    EXPECT_EQ(need(), std::nullopt);
    EXPECT_TRUE(loop.start(links->isPaired(tv)).get());

    // Only hello and pair went out, on one link; the pair frame names this computer.
    EXPECT_TRUE(app.linkFrames("http").empty());
    EXPECT_EQ(app.handshakes(), 1);
    const auto pairs = app.linkFrames("pair");
    ASSERT_EQ(pairs.size(), 2u);
    // The hello took id 1 on this link, so the first pair frame has id 2.
    EXPECT_EQ(pairs[0].header, (nlohmann::json{{"id", 2}, {"kind", "pair"}, {"pin", "0000"}, {"name", "Studio"}}));
    EXPECT_EQ(pairs[1].header["pin"], "1234");
}

TEST_F(TVLinkServiceTest, ApprovalOnTheTVEndsWithItsOutcome) {
    // The approving case has to stay last: it stores a record, and the cases before it expect an
    // empty store. An answer without an outcome counts as a refusal, while no answer at all runs
    // into the 300 ms time-out.
    const struct {
        FakeVelmoraApp::Approval approval;
        std::string expected;
    } cases[] = {
        {FakeVelmoraApp::Approval::deny, "denied"},
        {FakeVelmoraApp::Approval::busy, "busy"},
        {FakeVelmoraApp::Approval::noOutcome, "denied"},
        {FakeVelmoraApp::Approval::silent, "unreachable: The Apple TV didn't answer in time."},
        {FakeVelmoraApp::Approval::approve, "paired"},
    };
    for (const auto& testCase : cases) {
        app.setApproval(testCase.approval);
        // Without a PIN the service asks for approval on the TV.
        auto pending = loop.start(links->pair(tv, std::nullopt));
        EXPECT_EQ(linkFailureOf(pending), testCase.expected);
        if (testCase.expected != "paired") {
            EXPECT_EQ(storedText(), "<none>") << testCase.expected;
        }
    }
    EXPECT_EQ(stored().size(), 1u);
    EXPECT_EQ(need(), std::nullopt);
    // The time-out left the link open: one handshake for all of it.
    EXPECT_EQ(app.handshakes(), 1);
    // Comparing the whole header also shows that no pin key is sent, not even an empty one.
    for (const auto& frame : app.linkFrames("pair"))
        EXPECT_EQ(frame.header, (nlohmann::json{{"id", frame.header["id"]}, {"kind", "pair"}, {"name", "Studio"}}));
}

TEST_F(TVLinkServiceTest, APINIsWaitedForShorterThanApproval) {
    // The 1 s reply delay lies between the two time-outs, so the PIN attempt gives up at 300 ms
    // while the approval, with 5 s, gets its answer. The service is replaced before any link is
    // open, which keeps the count at one handshake.
    links = makeLinks(300ms, 5s);
    app.setPairReplyDelay(1s);
    auto withPIN = loop.start(links->pair(tv, "1234"));
    EXPECT_EQ(linkFailureOf(withPIN), "unreachable: The Apple TV didn't answer in time.");
    EXPECT_EQ(storedText(), "<none>");
    app.setApproval(FakeVelmoraApp::Approval::deny);
    // This goes over the same link, so a late answer to the abandoned PIN request must not be
    // taken for the outcome of this one.
    EXPECT_EQ(pair(std::nullopt), Outcome::denied);
    EXPECT_EQ(app.handshakes(), 1);
}

TEST_F(TVLinkServiceTest, HelloWithoutPinRequiredMeansAPIN) {
    app.setApproval(FakeVelmoraApp::Approval::approve);
    EXPECT_EQ(need(), (TVPairingNeed{Reason::first, false}));
    app.scriptHello({{"pinRequired", nullptr}});
    // An open link keeps what its own hello said, so the new script is seen only after a
    // reconnect. The app is still set to approval, so the PIN asked for next comes from the null
    // value alone.
    closeLinksAndWait(connection());
    EXPECT_EQ(need(), (TVPairingNeed{Reason::first, true}));
}

TEST_F(TVLinkServiceTest, OneLinkPerTVUntilTheTVClosesIt) {
    auto first = connection();
    EXPECT_EQ(connection(), first);
    EXPECT_EQ(need(), (TVPairingNeed{Reason::first, true}));
    EXPECT_EQ(app.handshakes(), 1);
    EXPECT_EQ(app.linkFrames("hello").size(), 1u);

    closeLinksAndWait(first);
    auto second = connection();
    // The test still holds the first link, so the new one can't have been given the same address
    // and the comparison is sound.
    EXPECT_NE(second, first);
    EXPECT_EQ(app.handshakes(), 2);
    const auto hellos = app.linkFrames("hello");
    ASSERT_EQ(hellos.size(), 2u);
    EXPECT_EQ(hellos[1].connection, 2);
    // Ids are counted per connection: the second link starts again with hello as 1, and the pair
    // frame after it gets 2.
    EXPECT_EQ(hellos[1].header, (nlohmann::json{{"id", 1}, {"kind", "hello"}, {"version", 1}}));
    EXPECT_EQ(pair("1234"), Outcome::paired);
    EXPECT_EQ(app.linkFrames("pair").at(0).header["id"], 2);
}

TEST_F(TVLinkServiceTest, ANewTVKeyAsksAgainAndReplacesTheRecordOnlyWhenPaired) {
    ASSERT_EQ(pair("1234"), Outcome::paired);
    const std::string oldKey = app.fingerprint();
    app.newKey();
    // connection() returns the link made under the old key. Only a new handshake shows the new
    // one.
    closeLinksAndWait(connection());
    EXPECT_EQ(need(), (TVPairingNeed{Reason::newIdentity, true}));
    // Asking what is needed sends no pair frame: the one counted is from the first pairing. The
    // old record also stays until a new pairing succeeds.
    EXPECT_EQ(app.linkFrames("pair").size(), 1u);
    EXPECT_EQ(stored().at(0).fingerprint, oldKey);

    ASSERT_EQ(pair("1234"), Outcome::paired);
    EXPECT_EQ(stored(), (std::vector<TVPairingRecord>{{app.fingerprint(), "Living Room", "127.0.0.1"}}));
    EXPECT_EQ(need(), std::nullopt);
}

TEST_F(TVLinkServiceTest, AnotherTVOfTheSameNameKeepsItsPairing) {
    const TVPairingRecord namesake{std::string(64, 'e'), "Living Room", "10.0.0.9"};
    TVPairings(keys).write({namesake});
    // A matching name alone is enough for the reason newIdentity, but not for dropping the other
    // record: its host differs, so it is still there after pairing.
    EXPECT_EQ(need(), (TVPairingNeed{Reason::newIdentity, true}));
    ASSERT_EQ(pair("1234"), Outcome::paired);
    EXPECT_EQ(stored(), (std::vector<TVPairingRecord>{namesake, {app.fingerprint(), "Living Room", "127.0.0.1"}}));
}

TEST_F(TVLinkServiceTest, AnAppThatForgotThisComputerNeedsPairingAgain) {
    ASSERT_EQ(pair("1234"), Outcome::paired);
    app.forgetPairedComputers();
    closeLinksAndWait(connection());
    // The app kept its key, so the stored record still matches. Only the new hello shows that the
    // app no longer knows this computer.
    EXPECT_EQ(need(), (TVPairingNeed{Reason::forgotten, true}));
}

TEST_F(TVLinkServiceTest, ForgettingDropsTheTVsRecordsAndClosesItsLink) {
    const TVPairingRecord kitchen{std::string(64, 'k'), "Kitchen", "10.0.0.8"};
    // This TV's key, stored when it had another name and address.
    TVPairings(keys).write({kitchen, {app.fingerprint(), "Den", "10.0.0.3"}});
    auto link = connection();
    // The key is on record, but this app never paired with this computer, which gives forgotten
    // and not first.
    EXPECT_EQ(need(), (TVPairingNeed{Reason::forgotten, true}));
    app.setApproval(FakeVelmoraApp::Approval::silent);
    LinkHeader unanswered;
    unanswered.kind = LinkHeader::Kind::pair;
    // Sent straight on the link, past the service, and left unanswered by the silent app. The 10 s
    // limit leaves it pending when forget() closes the link.
    auto waiting = loop.start(link->request(unanswered, {}, 10s));
    // Waits for the hello and the pair frame, so the request is known to be under way before the
    // link closes.
    ASSERT_TRUE(app.waitForLinkFrames(2));

    loop.start(links->forget(tv)).get();
    // The TV's record has another name and address, so it can only have been found by the key of
    // the open link.
    EXPECT_EQ(stored(), std::vector<TVPairingRecord>{kitchen});
    EXPECT_TRUE(link->isClosed());
    // The inner catch checks the sentence and throws again, so that EXPECT_THROW can still check
    // the type.
    EXPECT_THROW(
        try { waiting.get(); } catch (const LinkUnreachable& error) {
            EXPECT_STREQ(error.sentence(), "The connection to the Apple TV closed.");
            throw;
        },
        LinkUnreachable);
    // A new link, whose hello now says the TV asks for approval.
    EXPECT_EQ(need(), (TVPairingNeed{Reason::first, false}));
    EXPECT_FALSE(loop.start(links->isPaired(tv)).get());

    // With nothing stored, the list is still written, empty.
    TVPairings(keys).write({});
    loop.start(links->forget(tv)).get();
    EXPECT_EQ(storedText(), "[]");
}

TEST_F(TVLinkServiceTest, ALinkPortThatRefusesMeansNoLinkWhileTheAppAnswers) {
    app.setLinkOffered(false);
    auto opening = loop.start(links->linkConnection(tv));
    EXPECT_EQ(linkFailureOf(opening), "noLink");
    auto pairing = loop.start(links->pair(tv, "1234"));
    EXPECT_EQ(linkFailureOf(pairing), "noLink");
    app.setLinkOffered(true);
    // The earlier refusal isn't remembered: the next call tries the link port again.
    EXPECT_EQ(need(), (TVPairingNeed{Reason::first, true}));

    // Nothing at the address (Velmora closed, the TV asleep): not an app too old for the link.
    // The web port and the link port beside it stay bound, unlistened, so that they refuse
    // and nothing else takes them meanwhile.
    asio::io_context context;
    std::optional<asio::ip::tcp::socket> web, link;
    for (int attempt = 0; attempt < 50 && !link; ++attempt) {
        // Port 0 lets the system choose a free port. Replacing the socket also closes the one from
        // the attempt before.
        web.emplace(context, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
        const auto port = web->local_endpoint().port();
        // The link port is one above the web port, so 50000 needs 50001, and 65535 has no
        // neighbour.
        if (port == 65535) continue;
        boost::system::error_code taken;
        link.emplace(context);
        link->open(asio::ip::tcp::v4());
        link->bind({asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port + 1)}, taken);
        // A neighbour already in use is no error here: link is emptied, and the loop tries another
        // pair, up to 50 times.
        if (taken) link.reset();
    }
    ASSERT_TRUE(link) << "no two free ports side by side";
    ASSERT_EQ(linkPort(web->local_endpoint().port()), link->local_endpoint().port());
    // Differs from the TV above only in its port, so the other result comes from the web port
    // refusing too.
    AppleTV nobody = tv;
    nobody.port = web->local_endpoint().port();
    auto unanswered = loop.start(links->linkConnection(nobody));
    EXPECT_EQ(linkFailureOf(unanswered), "unreachable: Nothing answered at that address.");
    auto unpaired = loop.start(links->pair(nobody, "1234"));
    EXPECT_EQ(linkFailureOf(unpaired), "unreachable: Nothing answered at that address.");
}

}  // namespace
}  // namespace velmora
