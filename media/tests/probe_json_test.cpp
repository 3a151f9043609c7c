/*
 * Pins how ffprobe's JSON becomes MediaInfo, from the scalar readers (integers, reals, rates)
 * through the per-stream builders up to the whole document. The input is inline JSON compared with
 * exact values, so no fixture file or ffprobe run is involved. The tables run each row in a loop
 * with non-fatal EXPECT checks and print the input on failure, so one bad row is identified and
 * the rest still run. Across the tests, a missing or mistyped field has to end in a default, a
 * fallback or nullopt, and an exception would fail the test.
 */
#include "media/probe_json.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <optional>

#include "media/pixel_format_depth.h"

namespace velmora {
namespace {

using nlohmann::json;

// The index and height arrive as text and the width as a number, and both forms must give
// integers. The average rate 0/0 is unusable, so fps comes from r_frame_rate, 24000/1001 or about
// 23.976. With no bits_per_raw_sample present, the depth of 10 can only come from the pixel format
// name.
TEST(VideoInfoFromStream, ReadsFieldsOfEitherJSONType) {
    const json stream = json::parse(R"({
        "index": "3", "codec_name": "hevc", "profile": "Main 10", "width": 3840, "height": "2160",
        "avg_frame_rate": "0/0", "r_frame_rate": "24000/1001", "pix_fmt": "yuv420p10le",
        "color_transfer": "smpte2084", "color_primaries": "bt2020", "color_space": "bt2020nc",
        "field_order": "progressive", "bit_rate": "15000000"})");
    const MediaInfo::Video video = videoInfoFromStream(stream);
    EXPECT_EQ(video.index, 3);
    EXPECT_EQ(video.codec, "hevc");
    EXPECT_EQ(video.profile, "Main 10");
    EXPECT_EQ(video.width, 3840);
    EXPECT_EQ(video.height, 2160);
    EXPECT_DOUBLE_EQ(video.fps, 24000.0 / 1001.0);
    EXPECT_EQ(video.bitDepth, 10);
    EXPECT_EQ(video.colorTransfer, "smpte2084");
    EXPECT_EQ(video.colorPrimaries, "bt2020");
    EXPECT_EQ(video.colorSpace, "bt2020nc");
    EXPECT_EQ(video.fieldOrder, "progressive");
    EXPECT_EQ(video.rotation, 0);
    EXPECT_EQ(video.bitRate, 15000000);
}

TEST(VideoInfoFromStream, EmptyStreamTakesTheDefaults) {
    EXPECT_EQ(videoInfoFromStream(json::object()), MediaInfo::Video{});
    // Each field here is present with the wrong type: 1.5 is not an integer, 7 is not text, and so
    // on. The result must equal the one for a missing field, which is why it is compared with the
    // same default value.
    const MediaInfo::Video mistyped = videoInfoFromStream(
        json::parse(R"({"index": 1.5, "codec_name": 7, "width": "wide", "pix_fmt": null, "profile": ["Main"]})"));
    EXPECT_EQ(mistyped, MediaInfo::Video{});
}

// The average rate wins whenever it is usable, even above the base rate: 30/1 beats 25/1. Usable
// means above zero and below 1000, since 999 is kept while 1000 is rejected; 2000/1 therefore
// gives way to 25/1. When neither rate qualifies, fps is 0.
TEST(VideoInfoFromStream, FrameRate) {
    const std::tuple<const char*, const char*, double> cases[] = {
        {"0/0", "24000/1001", 24000.0 / 1001.0},
        {"2000/1", "25/1", 25},
        {"30/1", "25/1", 30},
        {"25", "0/0", 0},
        {"1000/1", "1000/1", 0},
        {"999/1", "25/1", 999},
        {"-25/1", "x/y", 0},
    };
    for (const auto& [average, base, fps] : cases) {
        // nlohmann turns a braced list of pairs that each start with a string into an object, so
        // this builds a stream with two keys, not nested arrays.
        const json stream{{"avg_frame_rate", average}, {"r_frame_rate", base}};
        EXPECT_DOUBLE_EQ(videoInfoFromStream(stream).fps, fps) << average << " " << base;
    }
    // A rate has to be text of the form a/b, so the bare number 25 counts as no rate.
    EXPECT_EQ(videoInfoFromStream(json{{"avg_frame_rate", 25}}).fps, 0);
}

// The first Display Matrix entry that holds a usable rotation beats the rotate tag, and fractions
// are cut toward zero, so -89.7 gives -89. A value too large for an integer (1e300), a matrix
// without a rotation or another side data type falls back to the tag. One element that is not an
// object, the 5, discards the whole list: the tag's -90 wins over the matrix's 90. The tag itself
// must be whole-number text, so "90.0" and " 90" give 0.
TEST(VideoInfoFromStream, Rotation) {
    const std::pair<const char*, std::int64_t> cases[] = {
        {R"({"side_data_list":[{"side_data_type":"Display Matrix","rotation":-90}],"tags":{"rotate":"90"}})", -90},
        {R"({"side_data_list":[{"side_data_type":"Display Matrix","rotation":"180"}]})", 180},
        {R"({"side_data_list":[{"side_data_type":"Display Matrix","rotation":-89.7}]})", -89},
        {R"({"side_data_list":[{"side_data_type":"Display Matrix","rotation":1e300}],"tags":{"rotate":"270"}})", 270},
        {R"({"side_data_list":[{"side_data_type":"Display Matrix"}],"tags":{"rotate":"90"}})", 90},
        {R"({"side_data_list":[{"side_data_type":"Mastering display metadata","rotation":45}],"tags":{"rotate":"90"}})",
         90},
        {R"({"side_data_list":[{"side_data_type":"Display Matrix","rotation":90},{"side_data_type":"Display Matrix","rotation":180}]})",
         90},
        {R"({"side_data_list":[{"side_data_type":"Display Matrix","rotation":90}, 5],"tags":{"rotate":"-90"}})", -90},
        {R"({"tags":{"rotate":"90"}})", 90},
        {R"({"tags":{"ROTATE":"+90"}})", 90},
        {R"({"tags":{"rotate":"90.0"}})", 0},
        {R"({"tags":{"rotate":" 90"}})", 0},
        {R"({})", 0},
    };
    for (const auto& [stream, degrees] : cases)
        EXPECT_EQ(videoInfoFromStream(json::parse(stream)).rotation, degrees) << stream;
}

// A stream's own bit_rate has priority, so 5 beats the tag's 4000000. Tag text with a unit is not
// an integer and leaves the rate empty.
TEST(VideoInfoFromStream, BitRateFallsBackToTheMatroskaStatisticsTag) {
    EXPECT_EQ(videoInfoFromStream(json::parse(R"({"tags":{"BPS":"4000000"}})")).bitRate, 4000000);
    EXPECT_EQ(videoInfoFromStream(json::parse(R"({"bit_rate":"5","tags":{"BPS":"4000000"}})")).bitRate, 5);
    EXPECT_EQ(videoInfoFromStream(json::parse(R"({"tags":{"BPS":"4 Mb/s"}})")).bitRate, std::nullopt);
    // The BPS fallback applies to video only; the same tag on an audio stream is ignored.
    EXPECT_EQ(audioInfoFromStream(json::parse(R"({"tags":{"BPS":"4000000"}})")).bitRate, std::nullopt);
}

// A recognised format name decides alone, so yuv422p10be stays 10 although the raw sample count
// says 12. The depth is per component: rgb48le packs three into 48 bits and gives 16. In the
// fallback 8 is the floor, so a raw count of 6 still gives 8.
TEST(BitDepthFromStream, PixelFormatFirstThenRawSampleBits) {
    const std::tuple<std::optional<std::string>, const char*, std::int64_t> cases[] = {
        {"yuv420p10le", "{}", 10},
        {"yuv444p12le", "{}", 12},
        {"yuv422p10be", R"({"bits_per_raw_sample":"12"})", 10},
        {"yuv420p16le", "{}", 16},
        {"yuv420p9le", "{}", 9},
        {"gray10le", "{}", 10},
        {"gbrp12le", "{}", 12},
        {"p010le", "{}", 10},
        {"p016le", "{}", 16},
        {"nv20le", "{}", 10},
        {"x2rgb10le", "{}", 10},
        {"rgb48le", "{}", 16},
        {"gbrpf32le", "{}", 32},
        // 8-bit formats are 8 whatever the raw sample count says.
        {"nv12", R"({"bits_per_raw_sample":"12"})", 8},
        {"yuv420p", R"({"bits_per_raw_sample":"10"})", 8},
        {"yuvj420p", "{}", 8},
        {"rgb24", "{}", 8},
        {"monob", "{}", 8},
        {"bayer_rggb8", "{}", 8},
        // Unknown or missing formats fall back to bits_per_raw_sample.
        {std::nullopt, R"({"bits_per_raw_sample":"10"})", 10},
        {std::nullopt, R"({"bits_per_raw_sample":12})", 12},
        {std::nullopt, R"({"bits_per_raw_sample":"8"})", 8},
        {std::nullopt, R"({"bits_per_raw_sample":"6"})", 8},
        {std::nullopt, "{}", 8},
        {"some_future_fmt", R"({"bits_per_raw_sample":"10"})", 10},
        {"some_future_fmt", "{}", 8},
    };
    for (const auto& [pixFmt, stream, depth] : cases)
        EXPECT_EQ(bitDepthFromStream(pixFmt, json::parse(stream)), depth) << pixFmt.value_or("(none)") << " " << stream;
}

// nullopt is what lets bitDepthFromStream tell an unknown name from a real 8-bit format and move
// on to the raw sample count. Near misses must not match: yuv420p10xx has a bad ending and
// bayer_rggb has no depth digits.
TEST(PixelFormatDepth, UnknownNamesGiveNothing) {
    for (const char* name : {"", "yuv", "vaapi", "cuda", "yuv420p10xx", "ya", "bayer_rggb"})
        EXPECT_EQ(pixelFormatDepth(name), std::nullopt) << name;
    // Upper case is accepted for format names.
    EXPECT_EQ(pixelFormatDepth("YUV420P10LE"), 10);
}

// Tag keys match in upper case too, so LANGUAGE fills the language. An empty title is kept as an
// empty string, unlike an empty language, which is dropped.
TEST(AudioInfoFromStream, Fields) {
    const json stream = json::parse(R"({
        "index": 1, "codec_name": "eac3", "profile": "Dolby Digital Plus + Dolby Atmos", "channels": "8",
        "bit_rate": 768000, "disposition": {"default": 1},
        "tags": {"LANGUAGE": "ger", "title": ""}})");
    const MediaInfo::Audio audio = audioInfoFromStream(stream);
    // Positional initialisation: the values follow the member order of MediaInfo::Audio, so
    // reordering those members changes what this line checks.
    EXPECT_EQ(audio, (MediaInfo::Audio{1, "eac3", "Dolby Digital Plus + Dolby Atmos", 8, "ger", "", true, 768000}));
}

// Text that is not a number counts as missing and gives 2, while 6.0 is a whole number and is read
// as 6.
TEST(AudioInfoFromStream, ChannelsDefaultToStereo) {
    EXPECT_EQ(audioInfoFromStream(json::object()).channels, 2);
    EXPECT_EQ(audioInfoFromStream(json{{"channels", "six"}}).channels, 2);
    EXPECT_EQ(audioInfoFromStream(json{{"channels", 6.0}}).channels, 6);
}

// The match on "und" is case-sensitive, so "UND" passes through as a language, whereas the key may
// be in upper case.
TEST(StreamLanguage, DropsEmptyAndUndetermined) {
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {R"({"language":"und"})", std::nullopt}, {R"({"language":""})", std::nullopt},
        {R"({"language":7})", std::nullopt},     {R"({"language":"UND"})", "UND"},
        {R"({"LANGUAGE":"jpn"})", "jpn"},        {R"({})", std::nullopt},
    };
    for (const auto& [tags, language] : cases)
        EXPECT_EQ(streamLanguage(streamTags(json{{"tags", json::parse(tags)}})), language) << tags;
    // Tags that are not an object are treated as no tags at all, so lookups after this need no
    // type check.
    EXPECT_TRUE(streamTags(json{{"tags", "language=eng"}}).empty());
}

// The flag follows the same reading as jsonInt: 1, "1" and 1.0 all read as the integer 1 and set
// it. JSON true is not an integer there, so it leaves the flag off, as does any other number such
// as 2.
TEST(DispositionFlag, OnlyTheIntegerOneCounts) {
    const std::pair<const char*, bool> cases[] = {
        {R"({"disposition":{"default":1}})", true},
        {R"({"disposition":{"default":"1"}})", true},
        {R"({"disposition":{"default":1.0}})", true},
        {R"({"disposition":{"default":0}})", false},
        {R"({"disposition":{"default":2}})", false},
        {R"({"disposition":{"default":true}})", false},
        {R"({"disposition":{}})", false},
        {R"({"disposition":[1]})", false},
        {R"({})", false},
    };
    for (const auto& [stream, flag] : cases) EXPECT_EQ(dispositionFlag(json::parse(stream), "default"), flag) << stream;
}

TEST(SubtitleInfoFromStream, Dispositions) {
    const json stream = json::parse(R"({
        "index": 4, "codec_name": "hdmv_pgs_subtitle",
        "disposition": {"default": 0, "forced": 1, "hearing_impaired": 1},
        "tags": {"language": "eng", "title": "SDH"}})");
    // The three booleans at the end line up with default 0, forced 1 and hearing_impaired 1 in the
    // input.
    EXPECT_EQ(subtitleInfoFromStream(stream),
              (MediaInfo::Subtitle{4, "hdmv_pgs_subtitle", "eng", "SDH", false, true, true}));
}

// Stream 0 is a video stream but is marked attached_pic, so the first real video is index 2. The
// data stream lands in no list, and the two audio streams keep their order in the file.
TEST(MediaInfoFromProbeJSON, ListsStreamsByTypeAndSkipsCoverArt) {
    const json probe = json::parse(R"({
        "streams": [
            {"index": 0, "codec_type": "video", "codec_name": "mjpeg", "disposition": {"attached_pic": 1}},
            {"index": 1, "codec_type": "audio", "codec_name": "aac"},
            {"index": 2, "codec_type": "video", "codec_name": "h264", "width": 640, "height": 360},
            {"index": 3, "codec_type": "subtitle", "codec_name": "mov_text"},
            {"index": 4, "codec_type": "data", "codec_name": "bin_data"},
            {"index": 5, "codec_type": "audio", "codec_name": "ac3"}
        ],
        "format": {"format_name": "mov,mp4,m4a,3gp,3g2,mj2", "duration": "12.500000", "bit_rate": "800000"}})");
    const MediaInfo info = mediaInfoFromProbeJSON(probe);
    // ASSERT stops the test here, because the next line dereferences the optional; the size checks
    // below protect the indexing in the same way.
    ASSERT_TRUE(info.video);
    EXPECT_EQ(info.video->index, 2);
    ASSERT_EQ(info.audio.size(), 2u);
    EXPECT_EQ(info.audio[1].codec, "ac3");
    ASSERT_EQ(info.subtitles.size(), 1u);
    EXPECT_EQ(info.subtitles[0].index, 3);
    EXPECT_EQ(info.formatName, "mov,mp4,m4a,3gp,3g2,mj2");
    EXPECT_EQ(info.duration, 12.5);
    EXPECT_EQ(info.bitRate, 800000);
}

// Each container level is given the wrong shape in turn: the root, the streams list, its elements
// and the format. The text "nan" is not a finite duration, so it stays empty as well.
TEST(MediaInfoFromProbeJSON, OddShapesGiveTheEmptyInfo) {
    for (const char* text : {R"({})", R"({"streams": {}, "format": []})", R"({"streams": [1, 2], "format": 3})",
                             R"({"format": {"duration": "nan", "format_name": 5}})", R"([])"})
        EXPECT_EQ(mediaInfoFromProbeJSON(json::parse(text)), MediaInfo{}) << text;
    EXPECT_EQ(mediaInfoFromProbeJSON(json::parse(R"({"format": {"duration": 7}})")).duration, 7);
}

// A real number counts only if it is whole and fits 64 signed bits: 3.0 passes, 3.5 and 1e19 do
// not, as the limit is about 9.22e18. Text must be decimal digits from end to end with at most one
// sign, so "007" is 7, not octal, and surrounding spaces are refused. Both ends of the range
// parse, and one past the top gives nullopt, not a wrapped value.
TEST(ProbeJSONValues, jsonIntReadsIntegersFromNumbersAndDecimalText) {
    const struct {
        json value;
        std::optional<std::int64_t> expected;
    } cases[] = {
        {3, 3},
        {-3, -3},
        {3.0, 3},
        {3.5, std::nullopt},
        {1e19, std::nullopt},
        {std::numeric_limits<std::uint64_t>::max(), std::nullopt},
        {"42", 42},
        {"+7", 7},
        {"-7", -7},
        {"007", 7},
        {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
        {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
        {"9223372036854775808", std::nullopt},
        {"", std::nullopt},
        {"-", std::nullopt},
        {"+-1", std::nullopt},
        {" 7", std::nullopt},
        {"7 ", std::nullopt},
        {"7.0", std::nullopt},
        {"0x10", std::nullopt},
        {true, std::nullopt},
        {nullptr, std::nullopt},
        {json::array({1}), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(jsonInt(c.value), c.expected) << c.value.dump();
}

// Text may carry one sign and an exponent, but all of it must be consumed, so "1x" fails. Overflow
// such as 1e999 is refused along with nan and infinity, which keeps non-finite values out of later
// arithmetic.
TEST(ProbeJSONValues, jsonDoubleReadsFiniteRealsOnly) {
    const struct {
        json value;
        std::optional<double> expected;
    } cases[] = {
        {"12.500000", 12.5},
        {"+2.5", 2.5},
        {"-1", -1.0},
        {"1e3", 1000.0},
        {2.5, 2.5},
        {4, 4.0},
        {"nan", std::nullopt},
        {"inf", std::nullopt},
        {"-infinity", std::nullopt},
        {"1e999", std::nullopt},
        {" 1", std::nullopt},
        {"1x", std::nullopt},
        {"", std::nullopt},
        {"++1", std::nullopt},
        {false, std::nullopt},
        {nullptr, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(jsonDouble(c.value), c.expected) << c.value.dump();
}

// The text is split at the slashes, and exactly two numbers must remain after dropping unusable
// pieces. So "x/50/2" leaves 50 and 2 and gives 25, "1/2/3" leaves three and gives 0, and "nan/1"
// leaves one and gives 0. Zero stands for no rate.
TEST(ProbeJSONValues, parseRationalNeedsTwoNumbersAndAPositiveDivisor) {
    const struct {
        json value;
        double expected;
    } cases[] = {
        {"30000/1001", 30000.0 / 1001.0},
        {"25/1", 25},
        {"/25//2/", 12.5},  // empty pieces are dropped
        {"x/50/2", 25},     // pieces that do not parse are dropped
        {"0/0", 0},
        {"25/0", 0},
        {"25/-1", 0},
        {"25", 0},
        {"1/2/3", 0},
        {"nan/1", 0},
        {"", 0},
        {25, 0},  // a number is not the text of a rate
        {nullptr, 0},
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(parseRational(c.value), c.expected) << c.value.dump();
}

// Each rate must be above 0 and at most 240 to count: 240 passes, 240.5 does not. With two valid
// rates the smaller wins, so 50 and 25 give 25. This differs from the stream's fps field, which
// prefers the average and allows rates up to 999. The base rate comes first in these rows.
TEST(ProbeJSONValues, pickFrameRateTakesTheSmallerRateWithinBounds) {
    const struct {
        double r, avg, expected;
    } cases[] = {
        {90000, 25, 25}, {0, 24000.0 / 1001.0, 24000.0 / 1001.0}, {50, 25, 25}, {240, 0, 240}, {240.5, -1, 0},
        {0, 0, 0},
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(pickFrameRate(c.r, c.avg), c.expected) << c.r << ' ' << c.avg;
}

}  // namespace
}  // namespace velmora
