/*
 * Checks what notify delivers when callbacks alter the set of observers during a pass. Each test
 * keeps the tokens that observe returns, since resetting a token ends its observation, and then
 * counts or records the calls. The tests also cover both orders of lifetime: a token left after
 * its observed object, and an object destroyed while its own notify is running.
 */
#include "base/observation.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace velmora {
namespace {

enum class Change { first, second };

TEST(Observation, EveryObserverHearsEachChangeInOrder) {
    Observers<Change> observers;
    std::vector<std::string> heard;
    auto a = observers.observe([&](Change change) { heard.push_back(change == Change::first ? "a1" : "a2"); });
    auto b = observers.observe([&](Change change) { heard.push_back(change == Change::first ? "b1" : "b2"); });
    observers.notify(Change::first);
    observers.notify(Change::second);
    EXPECT_EQ(heard, (std::vector<std::string>{"a1", "b1", "a2", "b2"}));
}

TEST(Observation, AnObserverThatEndsItselfInItsCallbackIsNotCalledAgain) {
    Observers<Change> observers;
    int firstCalls = 0, secondCalls = 0;
    ObservationToken first;
    // The token is declared first so that the callback can capture it by reference and end its own
    // observation while running.
    first = observers.observe([&](Change) {
        ++firstCalls;
        first.reset();
    });
    auto second = observers.observe([&](Change) { ++secondCalls; });
    observers.notify(Change::first);
    observers.notify(Change::first);
    EXPECT_EQ(firstCalls, 1);
    EXPECT_EQ(secondCalls, 2);
}

TEST(Observation, AnObserverEndedByAnEarlierOneInTheSamePassIsSkipped) {
    Observers<Change> observers;
    // The optional gives the earlier callback something to reset before the later token exists.
    std::optional<ObservationToken> later;
    int laterCalls = 0;
    auto earlier = observers.observe([&](Change) { later.reset(); });
    later = observers.observe([&](Change) { ++laterCalls; });
    observers.notify(Change::first);
    EXPECT_EQ(laterCalls, 0);
}

TEST(Observation, AnObserverStartedInACallbackHearsFromTheNextChangeOn) {
    Observers<Change> observers;
    std::vector<ObservationToken> started;
    int startedCalls = 0;
    auto starter = observers.observe([&](Change) {
        // The check for an empty vector limits this to one new observer. It misses the pass that
        // created it, so the count goes from 0 to 1 only on the second notify.
        if (started.empty()) started.push_back(observers.observe([&](Change) { ++startedCalls; }));
    });
    observers.notify(Change::first);
    EXPECT_EQ(startedCalls, 0);
    observers.notify(Change::first);
    EXPECT_EQ(startedCalls, 1);
}

TEST(Observation, ATokenOutlivesTheObjectItObserves) {
    ObservationToken token;
    {
        Observers<Change> observers;
        token = observers.observe([](Change) {});
    }
    token.reset();  // no crash, no effect
    SUCCEED();
}

TEST(Observation, TheObservedObjectMayGoAwayInsideACallback) {
    auto observers = std::make_unique<Observers<Change>>();
    int calls = 0;
    auto first = observers->observe([&](Change) {
        ++calls;
        observers.reset();
    });
    auto second = observers->observe([&](Change) { ++calls; });
    auto* raw = observers.get();
    raw->notify(Change::first);
    // The first callback destroys the object, yet the second still runs in the same pass, giving
    // 2. So notify can't rely on the object's members after a callback returns.
    EXPECT_EQ(calls, 2);
}

}  // namespace
}  // namespace velmora
