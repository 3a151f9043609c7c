#include "transcode/ffmpeg_run_ceiling.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora {
namespace {

using namespace std::chrono_literals;
using Ticket = FFmpegRunCeiling::Ticket;
using Standing = FFmpegRunCeiling::Standing;

const FFmpegRunCeiling::TimePoint start{1'800'000'000s};

// Records which tickets were granted a place and which were asked to give theirs up.
struct Calls {
    std::vector<Ticket> granted;
    std::vector<Ticket> gaveUp;

    FFmpegRunCeiling::Callbacks callbacks() {
        return {[this](Ticket ticket) { granted.push_back(ticket); },
                [this](Ticket ticket) { gaveUp.push_back(ticket); }};
    }
};

Standing encoding(FFmpegRunCeiling::TimePoint lastRequest = start) { return Standing{false, false, lastRequest}; }

TEST(FFmpegRunCeiling, GrantsUpToItsLimitAndHandsEachFreedPlaceToTheOldestWaiter) {
    Calls calls;
    FFmpegRunCeiling ceiling(2);
    const auto first = ceiling.request(calls.callbacks(), encoding(), start);
    const auto second = ceiling.request(calls.callbacks(), encoding(), start);
    EXPECT_TRUE(first.granted && second.granted);
    const auto third = ceiling.request(calls.callbacks(), encoding(), start);
    const auto fourth = ceiling.request(calls.callbacks(), encoding(), start);
    const auto fifth = ceiling.request(calls.callbacks(), encoding(), start);
    EXPECT_FALSE(third.granted || fourth.granted || fifth.granted);
    EXPECT_EQ(ceiling.holding(), 2);
    EXPECT_EQ(ceiling.waiting(), 3);
    // Runs encoding for their viewers are never asked to stop.
    EXPECT_TRUE(calls.gaveUp.empty());

    // A withdrawn request loses its turn; the freed place skips it.
    ceiling.release(fourth.ticket);
    ceiling.release(first.ticket);
    EXPECT_EQ(calls.granted, std::vector<Ticket>{third.ticket});
    ceiling.release(second.ticket);
    EXPECT_EQ(calls.granted, (std::vector<Ticket>{third.ticket, fifth.ticket}));
    EXPECT_EQ(ceiling.holding(), 2);
    EXPECT_EQ(ceiling.waiting(), 0);

    // Releasing what is no longer held changes nothing.
    ceiling.release(first.ticket);
    ceiling.release(fourth.ticket);
    EXPECT_EQ(ceiling.holding(), 2);

    // A newcomer never overtakes a waiter, even when it asks the moment a place frees.
    const auto sixth = ceiling.request(calls.callbacks(), encoding(), start);
    ceiling.release(third.ticket);
    const auto seventh = ceiling.request(calls.callbacks(), encoding(), start);
    EXPECT_FALSE(seventh.granted);
    EXPECT_EQ(calls.granted.back(), sixth.ticket);
}

TEST(FFmpegRunCeiling, AsksAPausedRunFirstThenTheOneIdleLongest) {
    struct Case {
        std::string name;
        std::vector<Standing> holders;
        int expected;  // index of the holder asked to give way; -1: none
    };
    const auto idle = [](std::chrono::seconds ago) { return Standing{false, false, start - ago}; };
    const std::vector<Case> cases = {
        {"every run encodes for a viewer asking now", {encoding(), encoding(start - 29s)}, -1},
        {"a paused run goes before an idle one", {idle(300s), Standing{true, false, start}}, 1},
        {"of two idle runs, the one asked longest ago", {idle(40s), idle(90s), idle(31s)}, 1},
        {"a run idle for exactly the threshold", {encoding(), idle(30s)}, 1},
        {"a paused run that a request waits for is kept", {Standing{true, true, start - 500s}, encoding()}, -1},
    };
    for (const auto& row : cases) {
        Calls calls;
        FFmpegRunCeiling ceiling(static_cast<int>(row.holders.size()));
        std::vector<Ticket> tickets;
        for (const auto& standing : row.holders)
            tickets.push_back(ceiling.request(calls.callbacks(), standing, start).ticket);
        ceiling.request(calls.callbacks(), encoding(), start);
        if (row.expected < 0) {
            EXPECT_TRUE(calls.gaveUp.empty()) << row.name;
        } else {
            EXPECT_EQ(calls.gaveUp, std::vector<Ticket>{tickets[static_cast<std::size_t>(row.expected)]}) << row.name;
        }
    }
}

TEST(FFmpegRunCeiling, AsksOneHolderPerWaiterAndNoticesARunTurningIdle) {
    Calls calls;
    FFmpegRunCeiling ceiling(2);
    const auto a = ceiling.request(calls.callbacks(), Standing{true, false, start}, start);
    const auto b = ceiling.request(calls.callbacks(), encoding(), start);
    ceiling.request(calls.callbacks(), encoding(), start);
    // A second look before the paused holder released asks nobody twice.
    ceiling.update(a.ticket, Standing{true, false, start}, start + 1s);
    EXPECT_EQ(calls.gaveUp, std::vector<Ticket>{a.ticket});

    // A second waiter: nobody else may go until b stops being asked for.
    ceiling.request(calls.callbacks(), encoding(), start);
    EXPECT_EQ(calls.gaveUp.size(), 1u);
    ceiling.update(b.ticket, encoding(start), start + 31s);
    EXPECT_EQ(calls.gaveUp, (std::vector<Ticket>{a.ticket, b.ticket}));
}

}  // namespace
}  // namespace velmora
