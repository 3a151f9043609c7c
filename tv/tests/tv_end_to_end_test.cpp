// The real link service and remote API client together against the fake Velmora app.
#include <gtest/gtest.h>

#include <thread>

#include "base/secret_store.h"
#include "testing/fake_velmora_app.h"
#include "testing/link_test_loop.h"
#include "tv/link_connection.h"
#include "tv/tv_client.h"
#include "tv/tv_link_service.h"
#include "tv/tv_pairings.h"

namespace velmora {
namespace {

using namespace std::chrono_literals;
using test_support::FakeVelmoraApp;
using Reason = TVPairingNeed::Reason;
using Outcome = LinkHeader::Outcome;

// What a call ended with: "ok", or the failure's case, need and sentence.
template <typename T>
std::string endToEndOutcome(std::future<T>& pending) {
    // get() rethrows whatever ended the call and uses up the future, so each pending call can be
    // passed here only once.
    try {
        pending.get();
        return "ok";
    } catch (const TVClientFailure& failure) {
        // A failure with a need gets it in braces: kind pairing, reason first and pinRequired true
        // read as "pairing {first, PIN}: " and then the sentence. Without a need, the kind is
        // followed directly by the colon.
        std::string text(tvFailureKindName(failure.kind()));
        if (failure.need())
            text += std::string(" {") + std::string(pairingReasonName(failure.need()->reason)) +
                    (failure.need()->pinRequired ? ", PIN}" : ", approval}");
        return text + ": " + failure.sentence();
    } catch (const std::exception& error) {
        return std::string("error: ") + error.what();
    }
}

// Holds one app, one loop and one link service per test. The order of the members matters: tv
// reads the app's port, and makeLinks() uses keys and loop, so links comes last and is also the
// first to be released.
class TVEndToEnd : public ::testing::Test {
protected:
    // Holds the link identity and the pairings. The web PIN goes into the separate store below, so
    // the two kinds of secret can't be mixed up in a check.
    std::shared_ptr<MemorySecretStore> keys = std::make_shared<MemorySecretStore>();
    MemorySecretStore secrets;
    HttpClient http{2};
    test_support::BackgroundLoop loop;
    std::unique_ptr<FakeVelmoraApp> app = std::make_unique<FakeVelmoraApp>();
    AppleTV tv{"Den", "127.0.0.1", app->port()};
    std::shared_ptr<TVLinkService> links = makeLinks();

    TVEndToEnd() { app->script("GET", "/status", 200, R"({"playing":false})"); }

    std::shared_ptr<TVLinkService> makeLinks() {
        TVLinkService::Options options;
        options.pinTimeout = 2s;
        options.approvalTimeout = 2s;
        auto store = keys;
        // The lambda holds its own reference to the store, so loading the identity doesn't depend
        // on the fixture's member.
        TVLinkService::Seams seams{[store] { return loadLinkIdentity(*store, linkIdentityService, linkCommonName); },
                                   keys, [] { return std::string("Studio"); }};
        return std::make_shared<TVLinkService>(loop.executor(), seams, options);
    }
    // Builds a new client for each call, so whatever carries over from one status() to the next
    // lives in the shared service and stores, not in the client.
    TVClient client() { return *TVClient::make(tv, links, secrets, http); }
    std::string status() {
        auto pending = loop.start(client().status());
        return endToEndOutcome(pending);
    }
    Outcome pair(std::optional<std::string> pin) { return loop.start(links->pair(tv, pin)).get(); }
    std::string storedText() {
        const auto item = keys->item(tvPairingsService, tvPairingsAccount);
        return item ? std::string(item->value.begin(), item->value.end()) : "<none>";
    }
};

const std::string notPairedSentence = "This computer isn't paired with the Apple TV yet.";

TEST_F(TVEndToEnd, PINPairingThenRequestsGoOverTheOneLink) {
    // This web PIN is saved only to show later that it stays out of the link's frames; pairing
    // uses another one.
    saveWebPIN(secrets, "9999", tv);
    EXPECT_EQ(status(), "pairing {first, PIN}: " + notPairedSentence);
    // The need for pairing is found before the request is sent, so the app sees no http frame.
    EXPECT_TRUE(app->linkFrames("http").empty());

    EXPECT_EQ(pair("0000"), Outcome::wrongPIN);
    EXPECT_EQ(storedText(), "<none>");
    EXPECT_EQ(status(), "pairing {first, PIN}: " + notPairedSentence);

    EXPECT_EQ(pair("1234"), Outcome::paired);
    EXPECT_EQ(storedText(), R"([{"fingerprint":")" + app->fingerprint() + R"(","name":"Den","host":"127.0.0.1"}])");
    EXPECT_EQ(status(), "ok");
    EXPECT_EQ(status(), "ok");

    // One link for all of it; the link carries neither the web PIN nor headers.
    EXPECT_EQ(app->handshakes(), 1);
    EXPECT_EQ(app->linkFrames("hello").size(), 1u);
    const auto http = app->linkFrames("http");
    ASSERT_EQ(http.size(), 2u);
    // The id is taken from the frame itself because its value doesn't matter here. Comparing the
    // whole header makes any extra key, such as a PIN, fail the test.
    for (const auto& frame : http)
        EXPECT_EQ(
            frame.header,
            (nlohmann::json{{"id", frame.header["id"]}, {"kind", "http"}, {"method", "GET"}, {"path", "/status"}}));
    EXPECT_TRUE(app->httpRequests().empty());
}

TEST_F(TVEndToEnd, AnAppThatForgotThisComputerSendsNothingMore) {
    ASSERT_EQ(pair("1234"), Outcome::paired);
    ASSERT_EQ(status(), "ok");
    app->forgetPairedComputers();
    EXPECT_EQ(status(), "pairing {forgotten, PIN}: " + notPairedSentence);
    // Counted after the first refusal, since that request may still have reached the app. The
    // second one has to fail without adding a frame of any kind.
    const auto sent = app->linkFrames().size();
    EXPECT_EQ(status(), "pairing {forgotten, PIN}: " + notPairedSentence);
    EXPECT_EQ(app->linkFrames().size(), sent);
    EXPECT_EQ(app->handshakes(), 1);

    // Pairing again on the same link lets requests through.
    EXPECT_EQ(pair("1234"), Outcome::paired);
    EXPECT_EQ(status(), "ok");
}

TEST_F(TVEndToEnd, ANewKeyNeedsPairingAgainAndThenHoldsOneRecord) {
    ASSERT_EQ(pair("1234"), Outcome::paired);
    app->newKey();
    // Fetched before the app closes it, because asking afterwards would open a new link and leave
    // nothing to wait on.
    auto link = loop.start(links->linkConnection(tv)).get();
    app->closeLinks();
    // The closing arrives on the loop's thread, so poll for up to 500 times 10 ms, or 5 seconds.
    // Going on earlier could send the next request into the old link.
    for (int i = 0; i < 500 && !link->isClosed(); ++i) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(link->isClosed());

    EXPECT_EQ(status(), "pairing {newIdentity, PIN}: " + notPairedSentence);
    EXPECT_TRUE(app->linkFrames("http").empty());
    EXPECT_EQ(pair("1234"), Outcome::paired);
    // Name and host are unchanged, so the record with the old key is replaced and not joined by a
    // second one.
    EXPECT_EQ(TVPairings(keys).read(), (std::vector<TVPairingRecord>{{app->fingerprint(), "Den", "127.0.0.1"}}));
    EXPECT_EQ(status(), "ok");
}

TEST_F(TVEndToEnd, WithoutALinkPlainHTTPCarriesTheHeadersAndNoSecrets) {
    app = std::make_unique<FakeVelmoraApp>(FakeVelmoraApp::Options{.offersLink = false});
    // The new app is built before the old one is destroyed, so it listens on another port. The
    // response scripted in the constructor went with the old app and has to be set again.
    tv.port = app->port();
    app->script("GET", "/status", 200, R"({"playing":true})");
    app->setWebPIN("2468");

    EXPECT_EQ(status(), "pinRequired: This Apple TV asks for its web remote PIN.");
    saveWebPIN(secrets, "2468", tv);
    EXPECT_EQ(status(), "ok");
    // The password makes this call fail before anything is sent: the two status() calls account
    // for both requests counted below.
    auto added = loop.start(client().addServer({.kind = "smb", .address = "nas", .password = "pw"}));
    EXPECT_EQ(endToEndOutcome(added),
              "needsUpdate: Velmora on this Apple TV is too old to receive passwords safely. Update it, then try "
              "again.");

    const auto requests = app->httpRequests();
    ASSERT_EQ(requests.size(), 2u);
    for (const auto& request : requests) {
        EXPECT_EQ(request.target, "/status");
        EXPECT_EQ(request.header("Content-Type"), "application/json");
    }
    EXPECT_EQ(requests[0].header("X-PIN"), std::nullopt);
    EXPECT_EQ(requests[1].header("X-PIN"), "2468");
    EXPECT_TRUE(app->linkFrames().empty());
}

TEST_F(TVEndToEnd, APairedTVWhoseLinkPortRefusesIsNotSpokenToInTheClear) {
    ASSERT_EQ(pair("1234"), Outcome::paired);
    app->setLinkOffered(false);
    // The open link would go on carrying requests, so it has to be closed before the refusing port
    // matters.
    loop.start(links->closeLinks()).get();
    // An unpaired TV without a link is reached over plain HTTP, as in the test above. The stored
    // pairing rules that out here, so the call fails.
    EXPECT_EQ(status(), "unreachable: Can't reach the Apple TV: The Apple TV refused the link connection.");
    EXPECT_TRUE(app->httpRequests().empty());
}

}  // namespace
}  // namespace velmora
