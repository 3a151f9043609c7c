/*
 * Checks reading WebVTT files into cues, converting times both ways, and writing the text of one
 * subtitle slot. Parsing skips blocks it can't use instead of failing, and slot texts are built
 * from the resulting cues.
 */
#include "transcode/webvtt.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace velmora {
namespace {

using Cue = WebVTT::Cue;

// Cues come out sorted by start time, and equal starts keep their file order. Blocks with blank
// text, unreadable times or two arrows are dropped, but a cue that ends before it starts is kept.
// Whitespace is trimmed from the end of the text, not from the start of its second line.
TEST(WebVTT, ParsesCuesSkippingUnusableBlocks) {
    const std::string file =
        "WEBVTT\n\n"
        "NOTE made by hand\n\n"
        "STYLE\n::cue { color: yellow }\n\n"
        "1\n00:01.000 --> 00:02.500 align:start position:10%\n<i>Hello</i>\n  there  \n\n"
        "00:00:00,250 --> 00:00:00,750\nFirst by time\n\n"
        "00:05.000 --> 00:06.000\n \t \n\n"
        "00:07.000 --> 00:08.000 --> 00:09.000\nTwo arrows\n\n"
        "00:07.000 --> later\nBad end\n\n"
        "soon --> 00:08.000\nBad start\n\n"
        "00:10.000 --> 00:09.000\nBackwards\n\n"
        "00:03.000 --> 00:04.000\nSame start, first in file\n\n"
        "00:03.000 --> 00:03.500\nSame start, second in file\n";
    EXPECT_EQ(parseWebVTT(file).cues, (std::vector<Cue>{{0.25, 0.75, "First by time"},
                                                        {1.0, 2.5, "<i>Hello</i>\n  there"},
                                                        {3.0, 4.0, "Same start, first in file"},
                                                        {3.0, 3.5, "Same start, second in file"},
                                                        {10.0, 9.0, "Backwards"}}));
}

TEST(WebVTT, CarriageReturnsReadLikeLineFeeds) {
    const std::string unix = "WEBVTT\n\n00:01.000 --> 00:02.000\nOne\nTwo\n\n00:03.000 --> 00:04.000\nThree\n";
    std::string windows;
    for (char character : unix) {
        if (character == '\n') windows += '\r';
        windows += character;
    }
    EXPECT_EQ(parseWebVTT(windows), parseWebVTT(unix));
    EXPECT_EQ(parseWebVTT(unix).cues.size(), 2u);
}

TEST(WebVTT, ReadsTimes) {
    // Two or three fields are needed, each a number that may have a fraction: 0.5:30 is 0.5 * 60 +
    // 30 = 60. Empty fields are ignored. The 1e306 hours are finite as written but overflow when
    // turned into seconds, so they are rejected.
    const std::vector<std::pair<std::string, std::optional<double>>> cases{
        {"1:02:03.5", 3723.5},
        {"62:03.5", 3723.5},
        {"00:00:01,250", 1.25},
        {" \t00:01.000\t", 1.0},
        {"123:00:00.000", 442800.0},
        {"0.5:30", 60.0},
        {"::01:02", 62.0},
        {"+1:02", 62.0},
        {"-1:00", -60.0},
        {"03.5", std::nullopt},
        {"1:2:3:4", std::nullopt},
        {"", std::nullopt},
        {"aa:01", std::nullopt},
        {"01:1x", std::nullopt},
        {"01: 02", std::nullopt},
        {"+-1:02", std::nullopt},
        {"inf:00", std::nullopt},
        {"00:nan", std::nullopt},
        {"00:infinity", std::nullopt},
        {"1e306:00:00", std::nullopt},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(parseVTTTimestamp(text), expected) << '"' << text << '"';
}

TEST(WebVTT, WritesTimes) {
    // Rounding to milliseconds comes before the split into fields, so 59.9996 carries into the
    // minutes. Negative times and NaN become zero.
    const std::vector<std::pair<double, std::string>> cases{
        {3723.4566, "01:02:03.457"},
        {-1, "00:00:00.000"},
        {360000, "100:00:00.000"},
        {0.0005, "00:00:00.001"},
        {59.9996, "00:01:00.000"},
        {std::numeric_limits<double>::quiet_NaN(), "00:00:00.000"},
        {-std::numeric_limits<double>::infinity(), "00:00:00.000"},
    };
    for (const auto& [seconds, expected] : cases) EXPECT_EQ(vttTimestamp(seconds), expected) << seconds;
    EXPECT_FALSE(vttTimestamp(std::numeric_limits<double>::infinity()).empty());
}

TEST(WebVTT, SlotTextsHoldEveryOverlappingCueWithItsOwnTimes) {
    const std::vector<Cue> cues{
        {5.0, 6.0, "Ends at the slot's end"}, {5.0, 7.0, "Spans two slots"}, {12.0, 13.0, "Third slot"}};
    // MPEGTS counts 90000 ticks per second, so the offset of 10 seconds gives 900000.
    const std::string header = "WEBVTT\nX-TIMESTAMP-MAP=MPEGTS:900000,LOCAL:00:00:00.000\n\n";
    EXPECT_EQ(vttSegmentText(cues, 0, 6, 10), header +
                                                  "00:00:05.000 --> 00:00:06.000\nEnds at the slot's end\n\n"
                                                  "00:00:05.000 --> 00:00:07.000\nSpans two slots\n\n");
    // A cue that ends exactly where the slot begins is left out. The one that spans both slots is
    // repeated with its full times, not cut at the border.
    EXPECT_EQ(vttSegmentText(cues, 6, 12, 10), header + "00:00:05.000 --> 00:00:07.000\nSpans two slots\n\n");
    // A slot without cues still gets the header.
    EXPECT_EQ(vttSegmentText(cues, 18, 24, 10), header);
    EXPECT_EQ(vttSegmentText({}, 0, 6, 0.5), "WEBVTT\nX-TIMESTAMP-MAP=MPEGTS:45000,LOCAL:00:00:00.000\n\n");
}

}  // namespace
}  // namespace velmora
