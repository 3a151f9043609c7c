/*
 * Checks the step between a TV call that fails for lack of access and its repetition once the user
 * has granted it. A failure passed to the access object becomes a prompt with a stored retry; an
 * answer then either pairs through a fake link service or saves a web PIN, and success clears the
 * prompt and runs the retry. The tests run the event loop by hand between those steps, so they can
 * catch the prompt while it waits, cancel it or replace it. The wording of prompts and errors is
 * checked separately, without a loop.
 */
#include "model/tv_access.h"

#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "model/tests/tv_prompt_sheet_double.h"
#include "testing/fake_tv_links.h"
#include "testing/recording_http_server.h"
#include "tv/tv_client.h"

namespace velmora {
namespace {

using namespace std::chrono_literals;
using Reason = TVPairingNeed::Reason;
using Outcome = LinkHeader::Outcome;
using test_support::FakeTVLinks;

// A prompt as it is before the user acts: no error text and not waiting.
TVPrompt pairPrompt(Reason reason, bool pinRequired) {
    return {{"Den", "10.0.0.2", 8080}, TVPrompt::Kind::pair({reason, pinRequired}), std::nullopt, false};
}

TEST(TVPromptTexts, TitlesAndExplanations) {
    const std::string web =
        "It's on the Apple TV, in Velmora under Remote. The companion keeps it on this computer, where only you can "
        "read it.";
    const std::string askPIN = "Enter the PIN Velmora shows under Remote on the Apple TV.";
    const std::string askAllow =
        "Velmora on the Apple TV asks whether to allow this computer: press Allow there with the remote.";
    // Appended for a first pairing and for no other reason, as the table below shows; it begins
    // with a space because it follows a complete sentence.
    const std::string once =
        " It's asked once: after that this computer and the Apple TV know each other, and what the companion sends, "
        "passwords too, is encrypted.";
    const std::string newKey =
        "This computer was paired with an Apple TV by this name or address, which now answers with another key. "
        "That happens when Velmora is reset or reinstalled on it, or when another device poses as it. ";
    const std::string forgot =
        "The Apple TV no longer knows this computer: its PIN changed, or this computer was removed in its "
        "Settings. ";
    // The reason and the need for a PIN are varied independently. With a new identity the title
    // stays the same for both ways of pairing and only the last sentence differs; for the other
    // reasons the title or the instruction names the way to pair.
    const struct {
        TVPrompt prompt;
        std::string title;
        std::string explanation;
    } cases[] = {
        {{{"Den", "10.0.0.2", 8080}, TVPrompt::Kind::webPIN(), std::nullopt, false}, "Enter the PIN for Den", web},
        {pairPrompt(Reason::first, true), "Pair with Den", askPIN + once},
        {pairPrompt(Reason::first, false), "Allow this computer on Den", askAllow + once},
        {pairPrompt(Reason::newIdentity, true), "Den has a new identity",
         newKey + "Enter its PIN only if you know which it is."},
        {pairPrompt(Reason::newIdentity, false), "Den has a new identity",
         newKey + "Ask on the Apple TV only if you know which it is."},
        {pairPrompt(Reason::forgotten, true), "Pair with Den again", forgot + askPIN},
        {pairPrompt(Reason::forgotten, false), "Allow this computer on Den again", forgot + askAllow},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(promptTitle(testCase.prompt), testCase.title);
        EXPECT_EQ(promptExplanation(testCase.prompt), testCase.explanation) << testCase.title;
    }
}

TEST(TVPromptTexts, PairingResults) {
    // Outcomes are answers from the TV and can use its name, while failures come without one and
    // speak of "the Apple TV". A pairing failure without details gets a short general sentence, so
    // the prompt is not left without an explanation.
    const struct {
        std::string got;
        const char* expected;
    } cases[] = {
        {pairingOutcomeText(Outcome::wrongPIN, "Den"),
         "That isn't the PIN. It's on the Apple TV, in Velmora under Remote."},
        {pairingOutcomeText(Outcome::denied, "Den"), "Not allowed on Den."},
        {pairingOutcomeText(Outcome::busy, "Den"), "Den is asking about another computer. Try again in a minute."},
        {pairingFailureText(TVLinkFailure::unreachable("The Apple TV didn't answer in time.")),
         "Can't reach the Apple TV: The Apple TV didn't answer in time."},
        {pairingFailureText(TVLinkFailure::pairing({})), "The Apple TV didn't pair."},
        {pairingFailureText(TVLinkFailure::noLink()),
         "Velmora on this Apple TV is too old to pair. Update it, then try again."},
    };
    for (const auto& testCase : cases) EXPECT_EQ(testCase.got, testCase.expected);
}

TEST(TVPrompt, EqualityLooksAtThePairNeedOnlyForPairPrompts) {
    // A web PIN prompt carries a pairing need that means nothing there. Comparing it would make
    // two identical prompts look different, so it is ignored for this kind; for pair prompts a
    // difference in the PIN flag alone is enough.
    EXPECT_EQ(TVPrompt::Kind::webPIN(), (TVPrompt::Kind{TVPrompt::Kind::Case::webPIN, {Reason::forgotten, false}}));
    EXPECT_NE(TVPrompt::Kind::pair({Reason::first, true}), TVPrompt::Kind::pair({Reason::first, false}));
    EXPECT_NE(TVPrompt::Kind::pair({Reason::first, true}), TVPrompt::Kind::webPIN());
}

// The main executor is this thread's io_context; the test runs it between steps.
class TVAccessTest : public ::testing::Test {
protected:
    asio::io_context main;
    MemorySecretStore secrets;
    HttpClient http{2};
    std::shared_ptr<FakeTVLinks> links = std::make_shared<FakeTVLinks>();
    std::shared_ptr<TVAccess> access = std::make_shared<TVAccess>(main.get_executor(), links, secrets);
    test_support::TVPromptSheetDouble sheet{*access};
    const AppleTV den{"Den", "10.0.0.2", 8080};
    const AppleTV hall{"Hall", "10.0.0.3", 8080};
    int retries = 0;

    TVAccess::Retry countingRetry() {
        // The coroutine reaches the fixture through the closure, so whoever calls the retry has to
        // keep the function object alive until the coroutine has finished. Counting inside the
        // body means that a retry which was created but never run is not counted.
        return [this]() -> asio::awaitable<void> {
            ++retries;
            co_return;
        };
    }

    void runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        // Without the restart, a loop that once ran out of work would return at once and the wait
        // would spin until the limit without running a handler.
        main.restart();
        while (!done() && std::chrono::steady_clock::now() < end) main.run_one_for(10ms);
        EXPECT_TRUE(done());
    }
    // Used before checking that nothing more happened; a check made right after the awaited event
    // could miss a late handler.
    void settle(std::chrono::milliseconds time = 50ms) {
        main.restart();
        main.run_for(time);
    }
};

TEST_F(TVAccessTest, OtherFailuresAreNotTakenOver) {
    // A prompt for one TV is open before the other failures arrive for a second TV. Had one of
    // them been taken over, the prompt would have changed or its retry been lost, and the last two
    // checks look for exactly that.
    ASSERT_TRUE(access->handleTVFailure(TVClientFailure::pinRequired(), den, countingRetry()));
    const auto before = access->prompt();
    const std::runtime_error other("other");
    const TVClientFailure failures[] = {TVClientFailure::refused("No"), TVClientFailure::unreachable("Gone"),
                                        TVClientFailure::needsUpdate()};
    for (const auto& failure : failures) EXPECT_FALSE(access->handleTVFailure(failure, hall, nullptr));
    EXPECT_FALSE(access->handleTVFailure(other, hall, nullptr));
    // A pairing failure straight from the link layer is not accepted either; the access object
    // acts on the client's own failure type.
    EXPECT_FALSE(access->handleTVFailure(TVLinkFailure::pairing({}), hall, nullptr));
    EXPECT_EQ(access->prompt(), before);
    EXPECT_TRUE(access->hasPendingRetry());
}

TEST_F(TVAccessTest, ApprovalStartsAtOnceAndPairedRepeatsTheOperationOnce) {
    // The delay keeps the pairing open long enough for the waiting state to be a real stage and
    // not just an instant.
    links->pairDelay = 100ms;
    ASSERT_TRUE(access->handleTVFailure(TVClientFailure::pairing({Reason::first, false}), den, countingRetry()));
    ASSERT_TRUE(access->prompt());
    EXPECT_EQ(promptTitle(*access->prompt()), "Allow this computer on Den");
    // The loop has not run since the failure was handed over, so the waiting flag was set within
    // that call. No PIN is needed here, which is why the request can go out without input from the
    // user.
    EXPECT_TRUE(access->prompt()->waiting);
    runUntil([&] { return retries == 1; });
    // Leaves room for a second retry, which the count below would then show.
    settle();
    EXPECT_EQ(retries, 1);
    EXPECT_EQ(access->prompt(), std::nullopt);
    EXPECT_EQ(links->calls(), (std::vector<FakeTVLinks::PairCall>{{den, std::nullopt}}));
    // Shown, then shown waiting (one change, as the prompt starts waiting at once), then none.
    ASSERT_EQ(sheet.shown.size(), 3u);
    EXPECT_FALSE(sheet.shown[0]->waiting);
    EXPECT_TRUE(sheet.shown[1]->waiting);
    EXPECT_EQ(sheet.shown[2], std::nullopt);
}

TEST_F(TVAccessTest, ANewIdentityWaitsForTheUser) {
    ASSERT_TRUE(access->handleTVFailure(TVClientFailure::pairing({Reason::newIdentity, false}), den, countingRetry()));
    // An unwanted pairing would have started in this time. A new identity may belong to another
    // device, so even the way without a PIN waits for startPairing, unlike a first approval.
    settle();
    EXPECT_EQ(promptTitle(*access->prompt()), "Den has a new identity");
    EXPECT_FALSE(access->prompt()->waiting);
    EXPECT_TRUE(links->calls().empty());
    access->startPairing(std::nullopt);
    runUntil([&] { return retries == 1; });
    EXPECT_EQ(links->calls().size(), 1u);
}

TEST_F(TVAccessTest, FailedPairingsLeaveThePromptWithTheirSentenceAndNoRetry) {
    const struct {
        std::variant<Outcome, TVLinkFailure> answer;
        const char* error;
    } cases[] = {
        {Outcome::wrongPIN, "That isn't the PIN. It's on the Apple TV, in Velmora under Remote."},
        {Outcome::denied, "Not allowed on Den."},
        {Outcome::busy, "Den is asking about another computer. Try again in a minute."},
        {TVLinkFailure::unreachable("The Apple TV didn't answer in time."),
         "Can't reach the Apple TV: The Apple TV didn't answer in time."},
        {TVLinkFailure::noLink(), "Velmora on this Apple TV is too old to pair. Update it, then try again."},
    };
    // One prompt serves all the cases: a failed attempt keeps it open, with its retry, and accepts
    // another PIN. The failure is therefore handed over once, before the loop.
    ASSERT_TRUE(access->handleTVFailure(TVClientFailure::pairing({Reason::first, true}), den, countingRetry()));
    for (const auto& testCase : cases) {
        links->pairAnswers.push_back(testCase.answer);
        access->submitPrompt("1111");
        // submitPrompt sets the waiting flag before it returns. Otherwise the condition would be
        // met at once and the error of the previous round would be compared.
        runUntil([&] { return !access->prompt()->waiting; });
        EXPECT_EQ(access->prompt()->error, testCase.error);
    }
    EXPECT_EQ(retries, 0);
    // One call per row shows that each submission got through, so a sentence cannot be left over
    // from an earlier round.
    EXPECT_EQ(links->calls().size(), std::size(cases));
    EXPECT_EQ(links->calls().front().pin, "1111");
}

TEST_F(TVAccessTest, SubmittingWhileWaitingDoesNothing) {
    links->pairDelay = 200ms;
    ASSERT_TRUE(access->handleTVFailure(TVClientFailure::pairing({Reason::first, true}), den, countingRetry()));
    access->submitPrompt("1111");
    // Sent before the loop has run at all, and still ignored, since the first submission has
    // already marked the prompt as waiting. The recorded call carries "1111" alone.
    access->submitPrompt("2222");
    runUntil([&] { return retries == 1; });
    EXPECT_EQ(links->calls(), (std::vector<FakeTVLinks::PairCall>{{den, "1111"}}));
}

TEST_F(TVAccessTest, CancellingDuringTheWaitDropsThePromptAndTheLateAnswer) {
    links->pairDelay = 200ms;
    ASSERT_TRUE(access->handleTVFailure(TVClientFailure::pairing({Reason::forgotten, false}), den, countingRetry()));
    // Long enough for the pairing to start and far shorter than its 200 ms, so the cancellation
    // falls in the middle of the wait.
    settle(20ms);
    access->cancelPrompt();
    EXPECT_EQ(access->prompt(), std::nullopt);
    EXPECT_FALSE(access->hasPendingRetry());
    // Well past the moment the answer arrives. It finds no prompt and no retry, and must neither
    // bring the prompt back nor repeat the call.
    settle(400ms);
    EXPECT_EQ(access->prompt(), std::nullopt);
    EXPECT_EQ(retries, 0);
}

TEST_F(TVAccessTest, APairingForAnotherTVLeavesTheNewPromptAlone) {
    links->pairDelay = 200ms;
    ASSERT_TRUE(access->handleTVFailure(TVClientFailure::pairing({Reason::first, false}), den, countingRetry()));
    settle(20ms);
    // The second TV's prompt replaces the first while that pairing is still under way. The new one
    // asks for a web PIN and so makes no link call, which keeps the count at one.
    ASSERT_TRUE(access->handleTVFailure(TVClientFailure::pinRequired(), hall, countingRetry()));
    const auto hallPrompt = access->prompt();
    settle(400ms);
    EXPECT_EQ(links->calls().size(), 1u);
    EXPECT_EQ(access->prompt(), hallPrompt);
    // Neither retry may run: the first was given up with its prompt, and the second still waits
    // for its PIN. An answer applied without checking which prompt it belongs to would run the
    // wrong one.
    EXPECT_EQ(retries, 0);
}

// The web remote's PIN, end to end: the app answers 401 until the right PIN comes.
TEST_F(TVAccessTest, AWebPINPromptStoresThePINAndRepeatsTheCallOnce) {
    testhttp::RecordingHttpServer app([](const testhttp::RecordedRequest& request) {
        // A request without the header yields an empty optional, which differs from the PIN, so
        // the first call is refused just like one with a wrong PIN.
        if (request.header("x-pin") != "2468") return testhttp::RecordedReply{401, R"({"error": "PIN"})", {}};
        return testhttp::RecordedReply{200, R"({"playing": false})", {}};
    });
    // Makes the client fall back from the encrypted link to the plain web remote, where the PIN
    // goes in a header.
    links->linkFailure = TVLinkFailure::noLink();
    const AppleTV tv{"Den", "127.0.0.1", app.port()};
    std::vector<std::string> results;
    // Declared before it is assigned so that the lambda can refer to the variable and hand itself
    // over as the retry. It is captured by reference and must outlive each repetition, which it
    // does because the loop runs within this test.
    std::function<asio::awaitable<void>()> askStatus;
    askStatus = [&]() -> asio::awaitable<void> {
        const auto client = TVClient::make(tv, links, secrets, http);
        std::optional<TVClientFailure> failure;
        try {
            const TVStatus status = co_await client->status();
            results.push_back(status.playing ? "playing" : "idle");
        } catch (const TVClientFailure& error) {
            failure = error;
        }
        // A result is added only if no prompt takes the failure over; the two refused calls here
        // end in a prompt and leave the list empty.
        if (failure && !access->handleTVFailure(*failure, tv, askStatus)) results.push_back(failure->sentence());
    };
    asio::co_spawn(main, askStatus(), asio::detached);
    runUntil([&] { return access->prompt().has_value(); });
    EXPECT_EQ(promptTitle(*access->prompt()), "Enter the PIN for Den");
    EXPECT_FALSE(access->prompt()->waiting);

    access->submitPrompt("1357");  // wrong: the repeated call asks again
    // Both conditions are needed. The server has recorded the second request before its refusal
    // has come back and become a prompt, so the count alone would let the test go on too early.
    runUntil([&] { return app.requests().size() == 2 && access->prompt().has_value(); });
    // The PIN is saved before it is known to be right, because the repeated call reads it from the
    // store. A wrong one stays there until the next answer overwrites it.
    EXPECT_EQ(loadWebPIN(secrets, tv), "1357");

    access->submitPrompt("2468");
    runUntil([&] { return results.size() == 1; });
    settle();
    EXPECT_EQ(results, std::vector<std::string>{"idle"});
    EXPECT_EQ(access->prompt(), std::nullopt);
    EXPECT_EQ(loadWebPIN(secrets, tv), "2468");
    const auto requests = app.requests();
    // Three requests for two answers: one without a PIN, then one after each submission. A retry
    // that ran twice would add a fourth.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].header("x-pin"), std::nullopt);
    EXPECT_EQ(requests[1].header("x-pin"), "1357");
    EXPECT_EQ(requests[2].header("x-pin"), "2468");
}

}  // namespace
}  // namespace velmora
