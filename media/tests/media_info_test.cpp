#include "media/media_info.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>

#include "media/media_summary.h"
#include "media/probe_outcome.h"

namespace velmora {
namespace {

using nlohmann::json;

MediaInfo::Video video(std::string codec, std::int64_t bitDepth, std::optional<std::string> transfer) {
    MediaInfo::Video made;
    made.codec = std::move(codec);
    made.width = 1920;
    made.height = 1080;
    made.bitDepth = bitDepth;
    made.colorTransfer = std::move(transfer);
    return made;
}

MediaInfo fullInfo() {
    MediaInfo info;
    info.formatName = "matroska,webm";
    info.duration = 5.5;
    info.bitRate = 4000000;
    MediaInfo::Video v = video("hevc", 10, "smpte2084");
    v.index = 0;
    v.profile = "Main 10";
    v.fps = 24000.0 / 1001.0;
    v.pixFmt = "yuv420p10le";
    v.colorPrimaries = "bt2020";
    v.colorSpace = "bt2020nc";
    v.fieldOrder = "progressive";
    v.rotation = -90;
    v.bitRate = 3500000;
    info.video = v;
    info.audio.push_back({1, "eac3", std::nullopt, 6, "eng", "Surround", true, 640000});
    info.audio.push_back({2, "aac", "LC", 2, std::nullopt, std::nullopt, false, std::nullopt});
    info.subtitles.push_back({3, "subrip", "fre", "Forced", false, true, false});
    return info;
}

TEST(MediaInfoJSON, WritesFieldNamesAndReadsBack) {
    const MediaInfo info = fullInfo();
    const json written = info;
    EXPECT_EQ(written["formatName"], "matroska,webm");
    EXPECT_EQ(written["video"]["pixFmt"], "yuv420p10le");
    EXPECT_EQ(written["video"]["bitDepth"], 10);
    EXPECT_EQ(written["audio"][0]["isDefault"], true);
    EXPECT_EQ(written["subtitles"][0]["isForced"], true);
    EXPECT_EQ(written["subtitles"][0]["isHearingImpaired"], false);
    EXPECT_FALSE(written["audio"][1].contains("language"));
    EXPECT_EQ(written.get<MediaInfo>(), info);
}

TEST(MediaInfoJSON, EmptyInfoKeepsItsEmptyLists) {
    const json written = MediaInfo{};
    EXPECT_EQ(written, json::parse(R"({"formatName":"","audio":[],"subtitles":[]})"));
    EXPECT_EQ(written.get<MediaInfo>(), MediaInfo{});
}

TEST(MediaInfoJSON, NullOptionalsReadAsAbsentAndUnknownKeysAreIgnored) {
    json written = fullInfo();
    written["duration"] = nullptr;
    written["video"]["profile"] = nullptr;
    written["somethingNew"] = 1;
    const MediaInfo read = written.get<MediaInfo>();
    EXPECT_EQ(read.duration, std::nullopt);
    EXPECT_EQ(read.video->profile, std::nullopt);
}

TEST(MediaInfoJSON, BrokenRecordsDoNotRead) {
    const std::pair<const char*, std::function<void(json&)>> breaks[] = {
        {"missing rotation", [](json& j) { j["video"].erase("rotation"); }},
        {"null width", [](json& j) { j["video"]["width"] = nullptr; }},
        {"fractional index", [](json& j) { j["audio"][0]["index"] = 1.5; }},
        {"channels as text", [](json& j) { j["audio"][0]["channels"] = "6"; }},
        {"language as number", [](json& j) { j["audio"][0]["language"] = 7; }},
        {"missing subtitles", [](json& j) { j.erase("subtitles"); }},
        {"isForced as integer", [](json& j) { j["subtitles"][0]["isForced"] = 1; }},
        {"video not an object", [](json& j) { j["video"] = "hevc"; }},
        {"audio not a list", [](json& j) { j["audio"] = json::object(); }},
    };
    for (const auto& [name, breakIt] : breaks) {
        json written = fullInfo();
        breakIt(written);
        EXPECT_THROW(written.get<MediaInfo>(), std::exception) << name;
    }
}

TEST(VerdictJSON, IsOneCaseKeyHoldingItsText) {
    const json written = Verdict::transcode("x");
    EXPECT_EQ(written, json::parse(R"({"transcode":{"_0":"x"}})"));
    EXPECT_EQ(written.get<Verdict>(), Verdict::transcode("x"));
    EXPECT_EQ(json::parse(R"({"direct":{"_0":"y"},"note":1})").get<Verdict>(), Verdict::direct("y"));
    EXPECT_EQ(json::parse(R"({"unreadable":{"_0":"z","extra":2}})").get<Verdict>(), Verdict::unreadable("z"));
}

TEST(VerdictJSON, NeedsExactlyOneCase) {
    for (const char* text : {R"({})", R"({"direct":{"_0":"a"},"transcode":{"_0":"b"}})", R"({"note":{"_0":"a"}})"}) {
        try {
            json::parse(text).get<Verdict>();
            ADD_FAILURE() << text;
        } catch (const std::exception& error) {
            EXPECT_STREQ(error.what(), "Invalid number of keys found, expected one.") << text;
        }
    }
    for (const char* text : {R"({"direct":"a"})", R"({"direct":{"_0":1}})", R"({"direct":{}})", R"({"direct":null})"})
        EXPECT_THROW(json::parse(text).get<Verdict>(), std::exception) << text;
}

TEST(ProbeOutcomeJSON, TraceIsLeftOutWhenAbsentAndNullReadsAsAbsent) {
    const ProbeOutcome outcome{fullInfo(), Verdict::direct("HEVC HDR10 passthrough."), std::nullopt};
    const json written = outcome;
    EXPECT_FALSE(written.contains("trace"));
    EXPECT_EQ(written.get<ProbeOutcome>(), outcome);

    json withNull = written;
    withNull["trace"] = nullptr;
    EXPECT_EQ(withNull.get<ProbeOutcome>(), outcome);

    const ProbeOutcome traced{MediaInfo{}, Verdict::transcode("r"), "hdr10_hev1 \u2192 hdr10"};
    EXPECT_EQ(json(traced).get<ProbeOutcome>(), traced);
}

TEST(ProbeOutcomeEquality, CaseAndNaNCount) {
    const ProbeOutcome direct{MediaInfo{}, Verdict::direct("t"), std::nullopt};
    const ProbeOutcome transcode{MediaInfo{}, Verdict::transcode("t"), std::nullopt};
    EXPECT_NE(direct, transcode);

    MediaInfo withNaN;
    withNaN.duration = std::nan("");
    EXPECT_NE(withNaN, withNaN);
}

TEST(MediaSummaryLine, Lines) {
    MediaInfo audioOnly;
    audioOnly.audio.push_back({});
    MediaInfo noSize;
    noSize.video = MediaInfo::Video{};
    noSize.video->codec = "weird";

    const auto withVideo = [](MediaInfo::Video v) {
        MediaInfo info;
        info.video = std::move(v);
        return info;
    };
    const std::pair<MediaInfo, const char*> cases[] = {
        {MediaInfo{}, "No streams"},
        {audioOnly, "Audio only"},
        {withVideo(video("hevc", 10, "smpte2084")), "HEVC \u00B7 1920\u00D71080 \u00B7 HDR10"},
        {withVideo(video("hevc", 10, "arib-std-b67")), "HEVC \u00B7 1920\u00D71080 \u00B7 HLG"},
        {withVideo(video("av1", 10, "bt709")), "AV1 \u00B7 1920\u00D71080 \u00B7 10-bit"},
        {withVideo(video("h264", 8, std::nullopt)), "H.264 \u00B7 1920\u00D71080"},
        {withVideo(video("hevc", 8, "smpte2084 ")), "HEVC \u00B7 1920\u00D71080"},
        {noSize, "WEIRD \u00B7 0\u00D70"},
    };
    for (const auto& [info, line] : cases) EXPECT_EQ(mediaSummaryLine(info), line);
}

TEST(TextSubtitleCodecs, HoldsTheTextFormatsOnly) {
    EXPECT_EQ(textSubtitleCodecs().size(), 11u);
    EXPECT_TRUE(textSubtitleCodecs().contains("mov_text"));
    EXPECT_FALSE(textSubtitleCodecs().contains("hdmv_pgs_subtitle"));
    EXPECT_FALSE(textSubtitleCodecs().contains("SubRip"));
}

}  // namespace
}  // namespace velmora
