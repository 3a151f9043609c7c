/*
 * Checks how probe JSON becomes VideoFacts, and how those facts give a Dolby Vision level, an
 * output record and a JSON form. Most tests walk a table: small builders wrap one stream in a
 * probe, the reader turns it into facts, and the row's expectation is compared, with its name or
 * input printed on a mismatch. The fixture table pins complete results, while the later tables
 * look at a few fields each. The tests share no state, so they can run in any order.
 */
#include "media/video_facts.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "media/probe_json.h"
#include "testing/probe_fixtures.h"

namespace velmora {
namespace {

using nlohmann::json;
using Container = VideoFacts::Container;
using Transfer = VideoFacts::Transfer;

using test_support::probeFixture;

// A probe of one video stream in a format named `formatName`.
json probeOf(json videoStream, std::string formatName = "mov,mp4,m4a,3gp,3g2,mj2") {
    // The reader picks its stream by codec_type, so it is set here once instead of in each row.
    // The parameter is a copy, which leaves the caller's JSON unchanged.
    videoStream["codec_type"] = "video";
    return json{{"streams", json::array({videoStream})}, {"format", {{"format_name", formatName}}}};
}

// Facts from the defaults with `edit` applied.
VideoFacts made(void (*edit)(VideoFacts&)) {
    // The edit is a plain function pointer, so the lambdas passed in cannot capture anything. Each
    // starts from default facts and lists only the fields it expects to be set.
    VideoFacts facts;
    edit(facts);
    return facts;
}

// The first three arguments share one type, so the compiler cannot catch a swap: dolbyVision(8, 4,
// 1) is profile 8, level 4, compatibility ID 1. elPresent stays false unless a row passes it.
VideoFacts::DolbyVision dolbyVision(std::int64_t profile, std::int64_t level, std::int64_t ccid, bool el = false) {
    VideoFacts::DolbyVision record;
    record.profile = profile;
    record.level = level;
    record.compatibilityID = ccid;
    record.elPresent = el;
    return record;
}

// std::nullopt marks a value the reader is expected to leave unset, as in the E-AC-3 row, which
// has six channels at 48000 Hz but neither profile nor bit rate.
VideoFacts::Audio audio(std::string codec, std::optional<std::string> profile, std::optional<std::int64_t> channels,
                        std::optional<std::int64_t> sampleRate, std::optional<std::int64_t> bitRate) {
    // The braces fill VideoFacts::Audio by position. The last three values share one type, so a
    // changed order there would still compile and mix them up.
    return {std::move(codec), std::move(profile), channels, sampleRate, bitRate};
}

// Throws when the reader returns nothing, which GoogleTest reports as a failure of the running
// test. It suits only probes that must yield facts; tables that also expect none call the reader
// directly.
VideoFacts factsOf(const json& probe, std::string_view path = "/videos/movie.mp4") {
    const auto facts = videoFactsFromProbeJSON(probe, path);
    if (!facts) throw std::runtime_error("no facts");
    return *facts;
}

// Each row reads a stored probe under the given path and compares the whole result, with
// std::nullopt meaning that no facts are expected. A field missing from a lambda keeps its
// default, so a row also states what the reader must not fill in.
TEST(VideoFactsReader, readsFixtures) {
    const struct {
        std::string fixture;
        std::string path;
        std::optional<VideoFacts> expected;
    } cases[] = {
        {"captured_h264_aac.mp4.json", "/Movies/clip.mp4", made([](VideoFacts& f) {
             f.container = Container::mp4;
             f.containerName = "MP4";
             f.codecName = "h264";
             f.codecTag = "avc1";
             f.profile = "High";
             f.level = 31;
             f.pixFmt = "yuv420p";
             f.bitDepth = 8;
             f.width = 1280;
             f.height = 720;
             // Written as a quotient, about 29.97, because EXPECT_EQ adds no tolerance and a
             // rounded literal could fail to match.
             f.fps = 30000.0 / 1001.0;
             f.bitRate = 162885;
             f.audio = audio("aac", "LC", 2, 48000, 127621);
         })},
        {"captured_hevc_pq10.mkv.json", "/Movies/clip.mkv", made([](VideoFacts& f) {
             f.container = Container::mkv;
             f.containerName = "MKV";
             f.codecName = "hevc";
             f.profile = "Main 10";
             f.level = 120;
             // The name of this pixel format shows 10 bits, yet bitDepth is left at its default:
             // the reader is not expected to derive the depth from pixFmt.
             f.pixFmt = "yuv420p10le";
             f.width = 1920;
             f.height = 1080;
             f.fps = 25;
             f.transfer = Transfer::pq;
         })},
        {"dv_p5_hevc.mkv.json", "/Movies/dv.mkv", made([](VideoFacts& f) {
             f.container = Container::mkv;
             f.containerName = "MKV";
             f.codecName = "hevc";
             f.profile = "Main 10";
             f.level = 153;
             f.pixFmt = "yuv420p10le";
             f.width = 3840;
             f.height = 2160;
             f.fps = 24000.0 / 1001.0;
             // A Dolby Vision record does not by itself change the transfer, which keeps its
             // default here. The JSON test at the end reads the same fixture and finds "sdr".
             f.dolbyVision = dolbyVision(5, 6, 0);
             f.audio = audio("eac3", std::nullopt, 6, 48000, std::nullopt);
         })},
        // The last of two records wins; text numbers read as numbers; no el_present_flag is false.
        {"dv_p8_two_records.mp4.json", "/Movies/dv8.mp4", made([](VideoFacts& f) {
             f.container = Container::mp4;
             f.containerName = "MP4";
             f.codecName = "hevc";
             f.codecTag = "hev1";
             f.profile = "Main 10";
             f.level = 123;
             f.pixFmt = "yuv420p10le";
             f.bitDepth = 10;
             f.width = 1920;
             f.height = 1080;
             f.fps = 24000.0 / 1001.0;
             f.transfer = Transfer::pq;
             f.bitRate = 8000000;
             f.dolbyVision = dolbyVision(8, 4, 1);
         })},
        {"hdr10plus_brand.mp4.json", "/Movies/hdr10plus.mp4", made([](VideoFacts& f) {
             f.container = Container::mp4;
             f.containerName = "MP4";
             f.codecName = "hevc";
             f.codecTag = "hvc1";
             f.profile = "Main 10";
             f.level = 150;
             f.pixFmt = "yuv420p10le";
             f.width = 3840;
             f.height = 2160;
             f.fps = 60;
             f.transfer = Transfer::pq;
             f.bitRate = 40000000;
             // The call in this test passes no frames, so the flag has to come from the probe
             // alone.
             f.hasHDR10PlusSEI = true;
         })},
        // The level is read for HEVC and H.264 only; an MKV never has a tag.
        {"vvc.mkv.json", "/Movies/vvc.mkv", made([](VideoFacts& f) {
             f.container = Container::mkv;
             f.containerName = "MKV";
             f.codecName = "vvc";
             f.profile = "Main 10";
             f.pixFmt = "yuv420p10le";
             f.width = 1920;
             f.height = 1080;
             f.fps = 50;
         })},
        {"multiview_hevc.mp4.json", "/Movies/spatial.mp4", made([](VideoFacts& f) {
             f.container = Container::mp4;
             f.containerName = "MP4";
             f.codecName = "hevc";
             f.codecTag = "hvc1";
             // The profile text is kept with its letter case as probed, while isMultiview is set
             // beside it. No level is expected, although the codec is one whose level is read.
             f.profile = "MULTIVIEW main";
             f.pixFmt = "yuv420p";
             f.width = 1920;
             f.height = 1080;
             f.fps = 30;
             f.isMultiview = true;
         })},
        // Cover art first is skipped, audio before the video still counts, a non-object
        // disposition leaves the stream eligible.
        {"cover_art_first.m4v.json", "/Movies/episode.m4v", made([](VideoFacts& f) {
             f.container = Container::mp4;
             f.containerName = "MP4";
             f.codecName = "h264";
             f.codecTag = "avc3";
             f.profile = "Main";
             f.level = 30;
             f.pixFmt = "yuv420p";
             f.width = 640;
             f.height = 360;
             f.fps = 25;
             f.audio = audio("aac", "LC", 2, 44100, 128000);
         })},
        {"cover_art_only.m4a.json", "/Music/song.m4a", std::nullopt},
        // The path decides WebM; 90000/1 is past 240 fps; "smpte2084 " is not PQ.
        {"vp9_odd_rates.webm.json", "/Movies/CLIP.WEBM", made([](VideoFacts& f) {
             // The next row reads the same fixture as .mkv, and only container and containerName
             // change. The upper-case extension here shows that the match ignores case.
             f.container = Container::webm;
             f.containerName = "WebM";
             f.codecName = "vp9";
             f.profile = "Profile 0";
             f.pixFmt = "yuv420p";
             f.width = 1280;
             f.height = 720;
             f.fps = 25;
             f.audio = audio("opus", std::nullopt, 2, 48000, std::nullopt);
         })},
        {"vp9_odd_rates.webm.json", "/Movies/clip.mkv", made([](VideoFacts& f) {
             f.container = Container::mkv;
             f.containerName = "MKV";
             f.codecName = "vp9";
             f.profile = "Profile 0";
             f.pixFmt = "yuv420p";
             f.width = 1280;
             f.height = 720;
             f.fps = 25;
             f.audio = audio("opus", std::nullopt, 2, 48000, std::nullopt);
         })},
        {"hevc_pq_no_depth.ts.json", "/Movies/broadcast.ts", made([](VideoFacts& f) {
             f.container = Container::mpegts;
             f.containerName = "MPEG-TS";
             f.codecName = "hevc";
             f.width = 1920;
             f.height = 1080;
             // HEVC with PQ but neither profile nor pixFmt is the combination for which
             // decideVideo can add its unknown bit depth note, so both must stay empty rather than
             // receive a guess.
             f.transfer = Transfer::pq;
         })},
        {"xvid.avi.json", "/Movies/old.avi", made([](VideoFacts& f) {
             f.container = Container::other;
             // A format outside the known containers keeps its own name from the probe, so
             // containerName still tells it apart when container is just other.
             f.containerName = "avi";
             f.codecName = "mpeg4";
             f.profile = "Advanced Simple Profile";
             f.pixFmt = "yuv420p";
             f.width = 720;
             f.height = 400;
             f.fps = 25;
             f.bitRate = 1200000;
         })},
    };
    for (const auto& c : cases) {
        const auto facts = videoFactsFromProbeJSON(probeFixture(c.fixture), c.path);
        // On a mismatch the facts are printed as JSON, which shows the field that differs; "none"
        // means that the reader returned nothing.
        EXPECT_EQ(facts, c.expected) << c.fixture << " at " << c.path << ": "
                                     << (facts ? json(*facts).dump() : std::string("none"));
    }
}

// A codec tag survives only in the MP4 rows, and there only as a usable four-character code:
// "hvc1" is kept, while "hvc" and the printed form of four zero bytes give no tag. The other
// containers drop even a well-formed tag.
TEST(VideoFactsReader, containerAndTagFollowTheFormatName) {
    const struct {
        std::string formatName;
        std::string tag;
        Container container;
        std::string containerName;
        std::optional<std::string> codecTag;
    } cases[] = {
        {"mov,mp4,m4a,3gp,3g2,mj2", "hvc1", Container::mp4, "MP4", "hvc1"},
        {"mov,mp4,m4a,3gp,3g2,mj2", "[0][0][0][0]", Container::mp4, "MP4", std::nullopt},
        {"mov,mp4,m4a,3gp,3g2,mj2", "hvc", Container::mp4, "MP4", std::nullopt},
        {"matroska,webm", "hvc1", Container::mkv, "MKV", std::nullopt},
        {"mpegts", "HEVC", Container::mpegts, "MPEG-TS", std::nullopt},
        {"avi", "XVID", Container::other, "avi", std::nullopt},
        {"", "hvc1", Container::other, "", std::nullopt},
    };
    for (const auto& c : cases) {
        // The path is the default one ending in .mp4 for every row, so the Matroska, MPEG-TS and
        // AVI rows also prove that the extension does not override the format name.
        const VideoFacts facts = factsOf(probeOf({{"codec_name", "hevc"}, {"codec_tag_string", c.tag}}, c.formatName));
        EXPECT_EQ(facts.container, c.container) << c.formatName;
        EXPECT_EQ(facts.containerName, c.containerName) << c.formatName;
        EXPECT_EQ(facts.codecTag, c.codecTag) << c.formatName << ' ' << c.tag;
    }

    // A probe with no format object at all must still give facts, with an empty containerName,
    // just as an empty format name does.
    json withoutFormat = probeOf({{"codec_name", "hevc"}});
    withoutFormat.erase("format");
    EXPECT_EQ(factsOf(withoutFormat).containerName, "");
}

// Missing or mistyped fields must fall back one by one instead of costing the whole result.
// Numbers written as text still count, so level "40" reads as 40 and width "720" as 720, but a
// number where text is expected is ignored: color_transfer 16 leaves the transfer at SDR. A frame
// rate of 0/0 has no value and 1000/1 is above the 240 fps limit, so with both given fps ends at
// 0.
TEST(VideoFactsReader, streamFieldsFallBackWhenMissingOrMistyped) {
    const struct {
        std::string name;
        json stream;
        // A predicate lets each row test just the fields it is about. The generic lambdas get
        // their parameter type from this signature.
        std::function<bool(const VideoFacts&)> holds;
    } cases[] = {
        {"level 0 is absent", {{"codec_name", "hevc"}, {"level", 0}}, [](auto& f) { return !f.level; }},
        {"VP9 has no level", {{"codec_name", "vp9"}, {"level", 41}}, [](auto& f) { return !f.level; }},
        {"H.264 level", {{"codec_name", "h264"}, {"level", "40"}}, [](auto& f) { return f.level == 40; }},
        {"bt709 is SDR", {{"color_transfer", "bt709"}}, [](auto& f) { return f.transfer == Transfer::sdr; }},
        {"HLG", {{"color_transfer", "arib-std-b67"}}, [](auto& f) { return f.transfer == Transfer::hlg; }},
        {"transfer not text", {{"color_transfer", 16}}, [](auto& f) { return f.transfer == Transfer::sdr; }},
        {"codec name not text", {{"codec_name", 27}}, [](auto& f) { return f.codecName.empty(); }},
        {"profile not text", {{"profile", 1}}, [](auto& f) { return !f.profile && !f.isMultiview; }},
        {"no size", json::object(), [](auto& f) { return f.width == 0 && f.height == 0 && f.fps == 0; }},
        {"size as text",
         {{"width", "720"}, {"height", "576"}},
         [](auto& f) { return f.width == 720 && f.height == 576; }},
        {"multiview in any case", {{"profile", "Multiview Main"}}, [](auto& f) { return f.isMultiview; }},
        {"two unusable rates",
         {{"r_frame_rate", "0/0"}, {"avg_frame_rate", "1000/1"}},
         [](auto& f) { return f.fps == 0; }},
        {"no highTier, no LCEVC, no RPU",
         {{"codec_name", "hevc"}},
         [](auto& f) { return !f.highTier && !f.hasLCEVC && !f.hasRPU && !f.rpuProfile && !f.audio; }},
    };
    for (const auto& c : cases) EXPECT_TRUE(c.holds(factsOf(probeOf(c.stream)))) << c.name;
}

// Only a disposition that clearly marks an attached picture rules a video stream out: 1 and "1"
// do, while 0, "yes", an empty object or no disposition leave it eligible. Entries that are not
// objects are passed over, so the video stream after 1 and "video" is still found.
TEST(VideoFactsReader, videoStreamChoice) {
    const auto video = [](json disposition) {
        json stream{{"codec_type", "video"}, {"codec_name", "h264"}};
        // A null argument leaves the key out altogether, which keeps the "no disposition" row
        // distinct from the row whose disposition is an empty object.
        if (!disposition.is_null()) stream["disposition"] = disposition;
        return stream;
    };
    const struct {
        std::string name;
        json streams;
        bool hasFacts;
    } cases[] = {
        {"attached picture 1", json::array({video({{"attached_pic", 1}})}), false},
        {"attached picture as text", json::array({video({{"attached_pic", "1"}})}), false},
        {"attached picture 0", json::array({video({{"attached_pic", 0}})}), true},
        {"attached picture not a number", json::array({video({{"attached_pic", "yes"}})}), true},
        {"no attached_pic key", json::array({video(json::object())}), true},
        {"no disposition", json::array({video(nullptr)}), true},
        {"streams not an array", json::object(), false},
        {"non-object entries skipped", json::array({1, "video", video(nullptr)}), true},
        {"codec_type not text", json::array({{{"codec_type", 0}}}), false},
    };
    for (const auto& c : cases) {
        // The format object is empty on purpose: whether there are facts depends on the streams,
        // not on a known container.
        const json probe{{"streams", c.streams}, {"format", json::object()}};
        EXPECT_EQ(videoFactsFromProbeJSON(probe, "a.mp4").has_value(), c.hasFacts) << c.name;
        // Both entry points must agree on each row, so that a probe yields facts exactly when
        // firstVideoStream finds a stream in it.
        EXPECT_EQ(firstVideoStream(probe) != nullptr, c.hasFacts) << c.name;
    }
}

// The brand "cdm4" signals HDR10+ either as the major brand or inside compatible_brands, where
// four-character brands are run together: "mp42iso6cdm4" holds mp42, iso6 and cdm4. A brand that
// is not text, or tags that are a bare string instead of an object, must give false without
// failing the read.
TEST(VideoFactsReader, brandsSignalHDR10Plus) {
    const struct {
        json tags;
        bool expected;
    } cases[] = {
        {{{"major_brand", "cdm4"}}, true},
        {{{"major_brand", "mp42"}, {"compatible_brands", "mp42iso6cdm4"}}, true},
        {{{"major_brand", "mp42"}, {"compatible_brands", "mp42iso6"}}, false},
        {{{"compatible_brands", 4}}, false},
        {"cdm4", false},
    };
    for (const auto& c : cases) {
        json probe = probeOf({{"codec_name", "hevc"}});
        // Set after probeOf has built the format object, because the brands are read from the
        // container's tags and not from the stream.
        probe["format"]["tags"] = c.tags;
        EXPECT_EQ(factsOf(probe).hasHDR10PlusSEI, c.expected) << c.tags.dump();
    }
}

// The overload with frames adds what side data reveals. An RPU profile of 0 with full range maps
// to 5. Profile 1 maps to 8, unless the enhancement layer is resampled and the residual is not
// disabled: then a 12-bit depth gives 7 and a 10-bit depth gives 4. Other combinations still set
// hasRPU but leave rpuProfile empty, so the two fields have to be checked separately.
TEST(VideoFactsReader, frameSideDataGivesRPUAndHDR10Plus) {
    const auto metadata = [](json fields) {
        fields["side_data_type"] = "Dolby Vision Metadata";
        return fields;
    };
    // Builds a frame list holding one frame with one side data entry. The "first metadata wins"
    // row takes element [0] of two such lists to make a two-frame list; its first frame maps to 8
    // and its second to 5, and 8 is expected.
    const auto frames = [](json sideData) {
        return json::array({json{{"side_data_list", json::array({std::move(sideData)})}}});
    };
    const struct {
        std::string name;
        json frames;
        bool hasRPU;
        std::optional<std::int64_t> rpuProfile;
        bool hasHDR10Plus;
    } cases[] = {
        {"profile 0, full range", frames(metadata({{"vdr_rpu_profile", 0}, {"bl_video_full_range_flag", 1}})), true, 5,
         false},
        {"profile 0, limited range", frames(metadata({{"vdr_rpu_profile", 0}})), true, std::nullopt, false},
        {"profile 1", frames(metadata({{"vdr_rpu_profile", 1}})), true, 8, false},
        {"profile 1, resampled, 12-bit",
         frames(metadata({{"vdr_rpu_profile", 1}, {"el_spatial_resampling_filter_flag", 1}, {"vdr_bit_depth", 12}})),
         true, 7, false},
        {"profile 1, resampled, 10-bit",
         frames(metadata({{"vdr_rpu_profile", 1}, {"el_spatial_resampling_filter_flag", 1}, {"vdr_bit_depth", 10}})),
         true, 4, false},
        {"profile 1, residual disabled",
         frames(metadata({{"vdr_rpu_profile", 1},
                          {"el_spatial_resampling_filter_flag", 1},
                          {"disable_residual_flag", 1},
                          {"vdr_bit_depth", 12}})),
         true, 8, false},
        {"profile 2", frames(metadata({{"vdr_rpu_profile", 2}})), true, std::nullopt, false},
        {"no profile", frames(metadata(json::object())), true, std::nullopt, false},
        {"first metadata wins",
         json::array({frames(metadata({{"vdr_rpu_profile", 1}}))[0],
                      frames(metadata({{"vdr_rpu_profile", 0}, {"bl_video_full_range_flag", 1}}))[0]}),
         true, 8, false},
        {"HDR10+ only", frames(json{{"side_data_type", "HDR Dynamic Metadata SMPTE2094-40 (HDR10+)"}}), false,
         std::nullopt, true},
        {"other Dolby Vision data", frames(json{{"side_data_type", "Dolby Vision RPU Data"}}), true, std::nullopt,
         false},
        {"frames not an array", json::object(), false, std::nullopt, false},
    };
    for (const auto& c : cases) {
        const auto facts = videoFactsFromProbeJSON(probeOf({{"codec_name", "hevc"}}), c.frames, "a.mp4");
        // ASSERT instead of EXPECT, because the lines below dereference the optional and must not
        // run when it is empty.
        ASSERT_TRUE(facts) << c.name;
        EXPECT_EQ(facts->hasRPU, c.hasRPU) << c.name;
        EXPECT_EQ(facts->rpuProfile, c.rpuProfile) << c.name;
        EXPECT_EQ(facts->hasHDR10PlusSEI, c.hasHDR10Plus) << c.name;
    }
}

// The level follows pixels per second, with width as a second limit. 1280x720 at 24 fps is
// 22,118,400 pixels per second and level 1; at 24.03 fps it is 22,146,048 and already level 2.
// Width can outweigh the rate: 4096x2160 at 24 fps is level 11, though 3840x2160 at 120 fps moves
// far more pixels and is level 10. Level 13 is the top, and a NaN rate lands there too.
TEST(VideoFactsDolbyVision, levelByWidthAndPixelRate) {
    const struct {
        std::int64_t width, height;
        double fps;
        int level;
    } cases[] = {
        {1280, 720, 24, 1},
        {1280, 720, 24.03, 2},
        {1920, 1080, 24, 3},
        {1920, 1080, 59.94, 5},
        {3840, 2160, 23.976, 6},
        {3840, 2160, 60, 9},
        {3840, 2160, 120, 10},
        {4096, 2160, 24, 11},
        {7680, 4320, 60, 12},
        {7680, 4320, 120, 13},
        {8192, 4320, 24, 13},
        {1920, 1080, std::nan(""), 13},
        {std::int64_t(1) << 40, std::int64_t(1) << 40, 1, 13},  // an area past 64 bits does not wrap
    };
    for (const auto& c : cases)
        EXPECT_EQ(dolbyVisionLevel(c.width, c.height, c.fps), c.level) << c.width << 'x' << c.height << '@' << c.fps;
}

// Without an RPU profile there is no record. For profile 8 the compatibility ID follows the
// transfer: 1 for PQ, 4 for HLG and 2 for SDR. Profile 5 gets 0, and profile 7 gets 6 with
// elPresent set.
TEST(VideoFactsDolbyVision, outputRecordFromRPUProfile) {
    const struct {
        std::optional<std::int64_t> rpuProfile;
        Transfer transfer;
        std::optional<VideoFacts::DolbyVision> expected;
    } cases[] = {
        {std::nullopt, Transfer::pq, std::nullopt}, {5, Transfer::pq, dolbyVision(5, 6, 0)},
        {8, Transfer::pq, dolbyVision(8, 6, 1)},    {8, Transfer::hlg, dolbyVision(8, 6, 4)},
        {8, Transfer::sdr, dolbyVision(8, 6, 2)},   {7, Transfer::pq, dolbyVision(7, 6, 6, true)},
        {4, Transfer::sdr, dolbyVision(4, 6, 2)},
    };
    for (const auto& c : cases) {
        VideoFacts facts;
        facts.width = 3840;
        facts.height = 2160;
        // The same size and rate serve every row: 3840x2160 at 24 fps is 199,065,600 pixels per
        // second, which is why each expected record has level 6.
        facts.fps = 24;
        facts.transfer = c.transfer;
        facts.rpuProfile = c.rpuProfile;
        // The -1 only labels the row without a profile in the failure message.
        EXPECT_EQ(outputDolbyVisionRecord(facts), c.expected) << c.rpuProfile.value_or(-1);
    }
}

// Pins the stored names and enum strings as well as the round trip, since renaming a field in both
// directions would still round-trip but could no longer read JSON written before.
TEST(VideoFactsJSONForm, roundTripsWithFieldNamesAndRawValues) {
    const VideoFacts facts = factsOf(probeFixture("dv_p5_hevc.mkv.json"), "/Movies/dv.mkv");
    const json encoded = facts;
    EXPECT_EQ(encoded.at("container"), "mkv");
    EXPECT_EQ(encoded.at("transfer"), "sdr");
    EXPECT_EQ(encoded.at("dolbyVision"),
              json({{"profile", 5}, {"level", 6}, {"compatibilityID", 0}, {"elPresent", false}}));
    // An empty optional is left out of the object, not written as null.
    EXPECT_FALSE(encoded.contains("codecTag"));
    EXPECT_EQ(encoded.at("audio").at("channels"), 6);
    EXPECT_EQ(encoded.get<VideoFacts>(), facts);

    json unknown = encoded;
    // "avi" is a valid containerName but not a raw value of container, and decoding must throw
    // instead of falling back to other.
    unknown["container"] = "avi";
    EXPECT_THROW(unknown.get<VideoFacts>(), json::exception);
}

}  // namespace
}  // namespace velmora
