#include "base/log.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

TEST(FormatLogMessage, PrivacyAndConversions) {
    struct Case {
        const char* format;
        std::vector<LogArgument> arguments;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"Listening on port %hu", {8790ULL}, "Listening on port 8790"},
        {"Playing %{public}s on %{public}s", {std::string("a.mkv"), std::string("Den")}, "Playing a.mkv on Den"},
        {"Token %s", {std::string("secret")}, "Token <private>"},
        {"Token %@", {std::string("secret")}, "Token <private>"},
        {"Count %{private}d", {5LL}, "Count <private>"},
        {"Took %.1f s, %d%%", {1.25, 50LL}, "Took 1.2 s, 50%"},
        {"Bonjour registration failed: %d", {-65537LL}, "Bonjour registration failed: -65537"},
        {"Missing %{public}s", {}, "Missing <missing>"},
    };
    for (const auto& testCase : cases)
        EXPECT_EQ(formatLogMessage(testCase.format, testCase.arguments), testCase.expected) << testCase.format;
}

TEST(Logger, CaptureReceivesCategoryAndMessage) {
    std::vector<std::string> lines;
    {
        LogCapture capture([&](const std::string& category, const std::string& message) {
            lines.push_back(category + ": " + message);
        });
        transcodeLog().log("Started %{public}s for %s", "ffmpeg", "/home/secret.mkv");
    }
    serverLog().debug("not captured");
    EXPECT_EQ(lines, (std::vector<std::string>{"transcode: Started ffmpeg for <private>"}));
}

}  // namespace
}  // namespace velmora
