#include "base/log_rate_limiter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <variant>

namespace velmora {
namespace {

using std::chrono::seconds;
using Told = std::vector<std::pair<std::string, std::uint64_t>>;

struct Admit {
    std::string key;
    std::optional<std::uint64_t> answer;  // none: left out
    std::string heldKey;
};
struct TakeUntold {
    Told told;
};
struct LimiterStep {
    int at;  // seconds on the test clock
    const char* why;
    std::variant<Admit, TakeUntold> action;
};

TEST(LogRateLimiter, OneLinePerKeyPerWindowAndEveryLeftOutLineIsCounted) {
    auto now = std::chrono::steady_clock::time_point() + std::chrono::hours(1);
    const auto start = now;
    LogRateLimiter limiter({seconds(60), 3, [&] { return now; }});
    const std::vector<LimiterStep> steps{
        {0, "the first line of a key goes out", Admit{"a", 0, "a"}},
        {1, "within the window: left out", Admit{"a", std::nullopt, "a"}},
        {59, "still within the window", Admit{"a", std::nullopt, "a"}},
        {59, "another key has its own window", Admit{"b", 0, "b"}},
        {60, "the window passed: the line tells the two left out", Admit{"a", 2, "a"}},
        {61, "a new window started at 60", Admit{"a", std::nullopt, "a"}},
        {61, "nothing to tell before the window passes", TakeUntold{}},
        {125, "a quiet key's count is told once", TakeUntold{{{"a", 1}}}},
        {125, "and only once", TakeUntold{}},
        {126, "a forgotten key starts afresh", Admit{"a", 0, "a"}},
        {126, "room for a second key", Admit{"c", 0, "c"}},
        {126, "and a third", Admit{"d", 0, "d"}},
        {126, "past three keys the others share one", Admit{"e", 0, ""}},
        {127, "which is limited like any key", Admit{"f", std::nullopt, ""}},
        {127, "a held key keeps its own window", Admit{"a", std::nullopt, "a"}},
        {200, "windows passed: room again", Admit{"g", 0, "g"}},
        {200, "the shared key's count is told as its own", TakeUntold{{{"", 1}, {"a", 1}}}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.why);
        now = start + seconds(step.at);
        if (const auto* admit = std::get_if<Admit>(&step.action)) {
            std::string held = "unset";
            EXPECT_EQ(limiter.admit(admit->key, &held), admit->answer);
            EXPECT_EQ(held, admit->heldKey);
        } else {
            Told told = limiter.takeUntold();
            std::sort(told.begin(), told.end());
            EXPECT_EQ(told, std::get<TakeUntold>(step.action).told);
        }
    }
}

// A thousand refusals within a second from one peer: one line, then one carrying the count.
TEST(LogRateLimiter, AFloodOfOneKeyGivesTwoLines) {
    auto now = std::chrono::steady_clock::time_point() + std::chrono::hours(1);
    LogRateLimiter limiter({seconds(60), 1024, [&] { return now; }});
    std::vector<std::uint64_t> lines;
    for (int i = 0; i < 1103; ++i) {
        now += std::chrono::microseconds(300);
        if (const auto told = limiter.admit("198.51.100.2")) lines.push_back(*told);
    }
    now += seconds(61);
    if (const auto told = limiter.admit("198.51.100.2")) lines.push_back(*told);
    EXPECT_EQ(lines, (std::vector<std::uint64_t>{0, 1102}));
    EXPECT_TRUE(limiter.takeUntold().empty());
}

}  // namespace
}  // namespace velmora
