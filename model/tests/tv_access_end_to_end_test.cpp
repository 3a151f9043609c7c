// The access prompts over the real link service and remote API client, against the
// fake Velmora app.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "model/tests/tv_prompt_sheet_double.h"
#include "model/tv_access.h"
#include "testing/fake_velmora_app.h"
#include "tv/link_connection.h"
#include "tv/tv_client.h"
#include "tv/tv_link_service.h"
#include "tv/tv_pairings.h"

namespace velmora {
namespace {

using namespace std::chrono_literals;
using test_support::FakeVelmoraApp;
using Reason = TVPairingNeed::Reason;

// Everything asynchronous runs on the one io_context, which moves only while a test pumps it, so
// the state can be inspected between steps without locks. The members are initialised in the order
// they are declared, and that order matters: the TV needs the app's port, the link service needs
// the executor and the key store, and the access object needs the service.
class TVAccessEndToEnd : public ::testing::Test {
protected:
    asio::io_context main;
    // Holds this computer's link identity and its pairings, and is shared because the service
    // keeps it as well. The web PINs go to the separate store below.
    std::shared_ptr<MemorySecretStore> keys = std::make_shared<MemorySecretStore>();
    MemorySecretStore secrets;
    HttpClient http{2};
    std::unique_ptr<FakeVelmoraApp> app = std::make_unique<FakeVelmoraApp>();
    AppleTV tv{"Den", "127.0.0.1", app->port()};
    std::shared_ptr<TVLinkService> links = makeLinks();
    std::shared_ptr<TVAccess> access = std::make_shared<TVAccess>(main.get_executor(), links, secrets);
    test_support::TVPromptSheetDouble sheet{*access};
    std::vector<std::string> results;
    // Passes itself as the retry, so a call repeated after a prompt takes the same path and may
    // prompt again. When the access object takes the failure over, nothing is recorded; a result
    // therefore appears once per call that came to an end, whether with a status or with an error
    // sentence.
    std::function<asio::awaitable<void>()> askStatus = [this]() -> asio::awaitable<void> {
        const auto client = TVClient::make(tv, links, secrets, http);
        std::optional<TVClientFailure> failure;
        try {
            const TVStatus status = co_await client->status();
            results.push_back(status.playing ? "playing" : "idle");
        } catch (const TVClientFailure& error) {
            failure = error;
        }
        if (failure && !access->handleTVFailure(*failure, tv, askStatus)) results.push_back(failure->sentence());
    };

    TVAccessEndToEnd() { app->script("GET", "/status", 200, R"({"playing":false})"); }

    std::shared_ptr<TVLinkService> makeLinks() {
        // Both timeouts are far below the 10 seconds a test waits, so an unanswered pairing shows
        // up as the service's own failure before the test gives up.
        TVLinkService::Options options;
        options.pinTimeout = 2s;
        options.approvalTimeout = 2s;
        // A lambda cannot capture a member by value directly. The local copy shares ownership of
        // the store, so the seam does not depend on the fixture.
        auto store = keys;
        TVLinkService::Seams seams{[store] { return loadLinkIdentity(*store, linkIdentityService, linkCommonName); },
                                   keys, [] { return std::string("Studio"); }};
        return std::make_shared<TVLinkService>(main.get_executor(), seams, options);
    }
    void runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        // An io_context that ran out of work stays stopped, and further runs return at once until
        // it is restarted. The short slices let the condition be looked at again at least every 10
        // ms when no handler is due.
        main.restart();
        while (!done() && std::chrono::steady_clock::now() < end) main.run_one_for(10ms);
        ASSERT_TRUE(done());
    }
    // Runs the loop for a fixed time so that something unwanted, such as a second retry, has a
    // chance to happen before a test checks that it did not.
    void settle(std::chrono::milliseconds time = 200ms) {
        main.restart();
        main.run_for(time);
    }
    template <typename T>
    T await(asio::awaitable<T> operation) {
        std::optional<T> value;
        // An exception from the operation is rethrown in the completion handler, comes out of the
        // running loop and so ends the test with the original error.
        asio::co_spawn(main, std::move(operation), [&](std::exception_ptr failure, T result) {
            if (failure) std::rethrow_exception(failure);
            value = std::move(result);
        });
        runUntil([&] { return value.has_value(); });
        return *value;
    }
};

TEST_F(TVAccessEndToEnd, APINPromptPairsAndRepeatsTheCall) {
    asio::co_spawn(main, askStatus(), asio::detached);
    runUntil([&] { return access->prompt().has_value(); });
    EXPECT_EQ(access->prompt()->kind, TVPrompt::Kind::pair({Reason::first, true}));
    // The status request is held back until the pairing is done, so no HTTP frame has gone over
    // the link yet.
    EXPECT_TRUE(app->linkFrames("http").empty());

    access->submitPrompt("0000");
    runUntil([&] { return access->prompt() && !access->prompt()->waiting; });
    EXPECT_EQ(access->prompt()->error, "That isn't the PIN. It's on the Apple TV, in Velmora under Remote.");
    // A wrong PIN must leave no pairing behind, or the next call would count this computer as
    // known.
    EXPECT_FALSE(keys->item(tvPairingsService, tvPairingsAccount));

    access->submitPrompt("1234");
    runUntil([&] { return results.size() == 1; });
    EXPECT_EQ(results, std::vector<std::string>{"idle"});
    EXPECT_EQ(access->prompt(), std::nullopt);
    EXPECT_EQ(app->linkFrames("http").size(), 1u);
    // The wrong PIN, the right one and the repeated call share a single link; an attempt that
    // opened its own would raise the count.
    EXPECT_EQ(app->handshakes(), 1);
}

TEST_F(TVAccessEndToEnd, ANewKeyWaitsForTheUserBeforePairing) {
    app->setApproval(FakeVelmoraApp::Approval::approve);
    ASSERT_EQ(await(links->pair(tv, std::nullopt)), LinkHeader::Outcome::paired);
    app->newKey();
    const auto link = await(links->linkConnection(tv));
    // The old link has to be gone, and seen to be gone, before the status is asked for. An open
    // one would carry the call without a new handshake, and the changed key would go unnoticed.
    app->closeLinks();
    runUntil([&] { return link->isClosed(); });

    asio::co_spawn(main, askStatus(), asio::detached);
    runUntil([&] { return access->prompt().has_value(); });
    // Gives a pairing that starts by itself time to reach the app. The count of pair frames below
    // stays at one, which shows that a changed key waits for the user's decision.
    settle();
    ASSERT_TRUE(access->prompt());
    EXPECT_EQ(promptTitle(*access->prompt()), "Den has a new identity");
    EXPECT_FALSE(access->prompt()->waiting);
    EXPECT_EQ(app->linkFrames("pair").size(), 1u);  // the first pairing only

    access->startPairing(std::nullopt);  // the user asks on the TV
    runUntil([&] { return results.size() == 1; });
    EXPECT_EQ(results, std::vector<std::string>{"idle"});
    // The record with the new fingerprint takes the place of the old one; a leftover would make
    // two.
    EXPECT_EQ(TVPairings(keys).read(), (std::vector<TVPairingRecord>{{app->fingerprint(), "Den", "127.0.0.1"}}));
}

TEST_F(TVAccessEndToEnd, WithoutALinkTheWebPINPromptRepeatsTheCallOnce) {
    // Another app means another port and an empty script, so the TV's port and the answer are set
    // again before the call. The TV is looked at when the call runs, so the new port is used.
    app = std::make_unique<FakeVelmoraApp>(FakeVelmoraApp::Options{.offersLink = false});
    tv.port = app->port();
    app->script("GET", "/status", 200, R"({"playing":true})");
    app->setWebPIN("2468");

    asio::co_spawn(main, askStatus(), asio::detached);
    runUntil([&] { return access->prompt().has_value(); });
    EXPECT_EQ(promptTitle(*access->prompt()), "Enter the PIN for Den");
    access->submitPrompt("2468");
    runUntil([&] { return results.size() == 1; });
    settle();
    EXPECT_EQ(results, std::vector<std::string>{"playing"});
    EXPECT_EQ(access->prompt(), std::nullopt);
    const auto requests = app->httpRequests();
    // Exactly two requests: the one that was refused and its single repetition with the PIN.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].header("X-PIN"), "2468");
}

}  // namespace
}  // namespace velmora
