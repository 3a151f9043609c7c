/*
 * Checks two rules for HTTP answers: which statuses fail, and which bytes count as the requested
 * range when the server sends the whole file instead. A failure is thrown as DASHManifest::Failure
 * and compared by its sentence, which names the last path component without the query.
 */
#include "streams/dash_http_rules.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace velmora {

namespace {

// Another exception type would pass through here and fail the test, so "(passed)" means that run
// returned normally.
std::string sentenceOf(auto&& run) {
    try {
        run();
    } catch (const DASHManifest::Failure& failure) {
        return failure.sentence();
    }
    return "(passed)";
}

TEST(DASHHTTPRules, StatusesOutsideTwoHundredsFailNamingTheFile) {
    for (int status : {200, 206, 299})
        EXPECT_EQ(sentenceOf([&] { checkHTTPStatus(status, "https://a/b/c.mpd"); }), "(passed)");
    EXPECT_EQ(sentenceOf([] { checkHTTPStatus(199, "https://a/b/c.mpd"); }), "The server answered HTTP 199 for c.mpd.");
    EXPECT_EQ(sentenceOf([] { checkHTTPStatus(300, "https://a/b/c.mpd"); }), "The server answered HTTP 300 for c.mpd.");
    EXPECT_EQ(sentenceOf([] { checkHTTPStatus(404, "https://cdn.example/live/manifest.mpd?token=x"); }),
              "The server answered HTTP 404 for manifest.mpd.");
}

TEST(DASHHTTPRules, ARangeIsCutFromAWholeAnswer) {
    std::string thousand(1000, 'x');
    for (std::size_t i = 0; i < thousand.size(); ++i) thousand[i] = static_cast<char>('a' + i % 26);
    const DASHByteRange range{100, 199};
    const std::string url = "https://cdn.example/v/movie.mp4";
    EXPECT_EQ(rangeOfAnswer(206, "partial", range, url), "partial");
    EXPECT_EQ(rangeOfAnswer(200, "whole", std::nullopt, url), "whole");
    // A 200 answer starts at byte 0 and both range ends are inclusive, so 100-199 is substr(100,
    // 100). With 150 bytes present the cut stops at the end and gives 50.
    EXPECT_EQ(rangeOfAnswer(200, thousand, range, url), thousand.substr(100, 100));
    EXPECT_EQ(rangeOfAnswer(200, thousand.substr(0, 150), range, url), thousand.substr(100, 50));
    // Adding 1 to this last byte would overflow int64, so the body's size has to bound the cut; 10
    // bytes remain from 990.
    EXPECT_EQ(rangeOfAnswer(200, thousand, DASHByteRange{990, std::numeric_limits<std::int64_t>::max()}, url),
              thousand.substr(990));
    EXPECT_EQ(sentenceOf([&] { rangeOfAnswer(200, thousand.substr(0, 80), range, url); }),
              "movie.mp4 is shorter than its index says.");
    // A body of exactly 100 bytes ends at offset 99, so byte 100 is already missing and this fails
    // instead of giving an empty string.
    EXPECT_EQ(sentenceOf([&] { rangeOfAnswer(200, thousand.substr(0, 100), range, url); }),
              "movie.mp4 is shorter than its index says.");
}

}  // namespace
}  // namespace velmora
