// The dash-* developer commands, end to end through the built tool.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "base/atomic_file.h"
#include "media/mp4_sample_entry.h"
#include "testing/dash_test_support.h"
#include "testing/inspect_command.h"
#include "testing/temporary_folder.h"

namespace velmora {
namespace {

using test_support::mpd;
using test_support::runInspect;

// The source folder is a string set by the build, so the tests find their data whatever folder
// they run in.
std::string dashData(const std::string& name) { return std::string(VELMORA_SOURCE_DIR) + "/streams/tests/data/dash/" + name; }

// The whole output must be a single JSON document; a stray line before or after it throws and
// fails the test.
nlohmann::json jsonOf(const test_support::InspectRun& run) { return nlohmann::json::parse(run.output); }

const std::string originURL = "http://127.0.0.1:8080/show/manifest.mpd";

TEST(DASHInspect, ManifestAsJSONAndItsFailures) {
    test_support::TemporaryFolder folder;
    const auto file = folder.write(
        "m.mpd", mpd("<Period id=\"p\"><AdaptationSet mimeType=\"video/mp4\"><Representation id=\"r\" bandwidth=\"9\">"
                     "<SegmentBase indexRange=\"10-99\"/></Representation></AdaptationSet></Period>",
                     "type=\"dynamic\" availabilityStartTime=\"2024-05-01T10:00:00.5Z\""));
    const auto run = runInspect({"dash-manifest", file.string(), originURL});
    ASSERT_EQ(run.status, 0) << run.output;
    const auto json = jsonOf(run);
    EXPECT_EQ(json["isLive"], true);
    // Seconds since 1970 with the fraction kept: 1714521600 is the start of that day in UTC, and
    // ten hours add 36000.
    EXPECT_EQ(json["availabilityStartTime"], 1714557600.5);
    // What the manifest doesn't state is left out instead of being printed as null or zero.
    EXPECT_FALSE(json.contains("duration"));
    const auto& representation = json["periods"][0]["sets"][0]["representations"][0];
    // The timescale of 1 and the offset of 0 are filled in, as the manifest gives only the index
    // range. Both ends of the range are inclusive.
    EXPECT_EQ(representation["addressing"],
              (nlohmann::json{{"base", {{"timescale", 1}, {"presentationTimeOffset", 0}, {"indexRange", {10, 99}}}}}));
    // Without a BaseURL element the manifest's own address is the base.
    EXPECT_EQ(representation["baseURL"], originURL);
    EXPECT_FALSE(representation.contains("width"));
    // The set has no contentType, so its kind comes from the MIME type.
    EXPECT_EQ(json["periods"][0]["sets"][0]["kind"], "video");

    const auto html = folder.write("page.html", "<html><body>Moved</body></html>");
    // Failures are JSON as well, with status 1, so a caller can parse the output in either case.
    const auto failed = runInspect({"dash-manifest", html.string(), originURL});
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(jsonOf(failed), (nlohmann::json{{"error", "This address isn't an MPEG-DASH manifest."}}));

    // A well-formed manifest without a period gets its own sentence, apart from the one for a page
    // that isn't a manifest.
    const auto empty = folder.write("empty.mpd", mpd(""));
    EXPECT_EQ(jsonOf(runInspect({"dash-manifest", empty.string(), originURL})),
              (nlohmann::json{{"error", "The DASH manifest has no periods."}}));
}

TEST(DASHInspect, SegmentsOfALiveWindowAndOfATemplate) {
    test_support::TemporaryFolder folder;
    // The id contains a space and the template uses padded numbers, so one manifest covers both
    // the escaping and the formatting of addresses.
    const auto live = folder.write(
        "live.mpd",
        mpd("<Period><AdaptationSet mimeType=\"video/mp4\"><Representation id=\"v 1\" bandwidth=\"64\">"
            "<SegmentTemplate media=\"$RepresentationID$/seg-$Number%05d$-$Bandwidth%03d$.m4s\" "
            "initialization=\"$RepresentationID$/init-$Number$.mp4\" duration=\"2\"/></Representation>"
            "</AdaptationSet></Period>",
            "type=\"dynamic\" availabilityStartTime=\"2024-01-01T00:00:00Z\" timeShiftBufferDepth=\"PT30S\""));
    // The clock is fixed at 1000 seconds after the start of availability (1704067200), which keeps
    // the live window the same on every run.
    const auto run = runInspect({"dash-segments", live.string(), originURL, "0", "0", "0", "--now", "1704068200"});
    ASSERT_EQ(run.status, 0) << run.output;
    const auto json = jsonOf(run);
    // The initialization gets the start number, 1 by default, and not the number of the window's
    // first segment. The space in the id is escaped as %20.
    EXPECT_EQ(json["init"],
              (nlohmann::json{{"url", "http://127.0.0.1:8080/show/v%201/init-1.mp4"}, {"range", nullptr}}));
    // A depth of 30 seconds over segments of 2 seconds leaves 15 of them.
    ASSERT_EQ(json["segments"].size(), 15u);
    // After 1000 seconds 500 segments are complete, so the window runs from 486 to 500. Numbers
    // start at 1, so segment 486 begins at 485 * 2 = 970 seconds. The widths %05d and %03d turn
    // 486 into 00486 and the bandwidth 64 into 064.
    EXPECT_EQ(json["segments"][0], (nlohmann::json{{"url", "http://127.0.0.1:8080/show/v%201/seg-00486-064.m4s"},
                                                   {"range", nullptr},
                                                   {"start", 970.0},
                                                   {"duration", 2.0},
                                                   {"number", 486},
                                                   {"time", 970}}));
    // Segment 500 covers 998 to 1000 and ends exactly at the fixed time; the next one isn't
    // complete yet and must not be listed.
    EXPECT_EQ(json["segments"][14]["number"], 500);

    // Neither the initialization nor the segments name a file, so all of them are byte ranges of
    // the BaseURL.
    const auto list =
        folder.write("list.mpd", mpd("<Period duration=\"PT8S\"><AdaptationSet mimeType=\"audio/mp4\">"
                                     "<Representation><BaseURL>a.mp4</BaseURL><SegmentList duration=\"4\">"
                                     "<Initialization range=\"0-99\"/><SegmentURL mediaRange=\"100-199\"/>"
                                     "<SegmentURL mediaRange=\"200-299\"/></SegmentList></Representation>"
                                     "</AdaptationSet></Period>"));
    const auto listed = jsonOf(runInspect({"dash-segments", list.string(), originURL, "0", "0", "0"}));
    EXPECT_EQ(listed["init"], (nlohmann::json{{"url", "http://127.0.0.1:8080/show/a.mp4"}, {"range", {0, 99}}}));
    EXPECT_EQ(listed["segments"][1]["range"], (nlohmann::json{200, 299}));

    // SegmentBase only tells where the index lies. The segments are known once those bytes have
    // been read, so listing them before that is an error and not an empty list.
    const auto base =
        folder.write("base.mpd", mpd("<Period><AdaptationSet mimeType=\"audio/mp4\"><Representation>"
                                     "<SegmentBase indexRange=\"0-9\"/></Representation></AdaptationSet></Period>"));
    const auto unread = runInspect({"dash-segments", base.string(), originURL, "0", "0", "0"});
    EXPECT_EQ(unread.status, 1);
    EXPECT_EQ(jsonOf(unread), (nlohmann::json{{"error", "Read the index first."}}));
}

TEST(DASHInspect, PlansFromRealProbes) {
    // One probe serves a ladder of two renditions; the probe is tied to its representation by the
    // id before the equals sign.
    const auto h264 = jsonOf(runInspect(
        {"dash-plan", dashData("h264_ladder.mpd"), originURL, "--probe", "1=" + dashData("h264_rep1.probe.json")}));
    EXPECT_EQ(h264["plan"], "passthrough");
    // The text describes the larger rendition and counts both.
    EXPECT_EQ(h264["text"], "H.264 640\u00D7360 \u00B7 2 renditions");
    // Two video renditions and one audio track.
    EXPECT_EQ(h264["tracks"].size(), 3u);

    const auto init0 = readFile(dashData("hevc_init0.mp4")).value_or("");
    const auto init1 = readFile(dashData("hevc_init1.mp4")).value_or("");
    // Keeps the part from the first dot on, so the profile and level can be compared while the
    // four-letter name in front of them differs.
    auto codecAfterDot = [](const std::string& init) {
        const auto codec = mp4CodecString(ByteView(reinterpret_cast<const std::uint8_t*>(init.data()), init.size()));
        EXPECT_TRUE(codec);
        return codec.value_or("").substr(codec.value_or("").find('.'));
    };
    // The initialization segments are passed in along with the probe, because the expected codec
    // strings are worked out from the same files.
    const auto hevc = jsonOf(runInspect(
        {"dash-plan", dashData("hevc_ladder.mpd"), originURL, "--probe", "1=" + dashData("hevc_rep1.probe.json"),
         "--init", "0=" + dashData("hevc_init0.mp4"), "--init", "1=" + dashData("hevc_init1.mp4")}));
    ASSERT_EQ(hevc["plan"], "passthrough") << hevc.dump();
    EXPECT_EQ(hevc["text"], "HEVC 640\u00D7360 \u00B7 2 renditions");
    // The plan doesn't follow the order of the ids: representation 1 comes first. So the first
    // track is compared with init1 and the second with init0.
    EXPECT_EQ(hevc["tracks"][0]["representationID"], "1");
    EXPECT_EQ(hevc["tracks"][0]["codecs"], "hvc1" + codecAfterDot(init1));
    EXPECT_EQ(hevc["tracks"][1]["codecs"], "hvc1" + codecAfterDot(init0));
    // The source's name is replaced by hvc1, and the codec strings above show that everything
    // after the dot stays as it was.
    EXPECT_EQ(hevc["tracks"][0]["retagTo"], "hvc1");
    EXPECT_EQ(hevc["tracks"][1]["retagTo"], "hvc1");
    EXPECT_EQ(hevc["tracks"][1]["sourceFamily"], "hev1");

    // Kept in a variable because the refusal of the live manifest below ends with the same
    // sentence.
    const std::string av1Sentence = "The Apple TV converts AV1 video only when it plays a file.";
    const auto av1 = jsonOf(runInspect(
        {"dash-plan", dashData("av1_ladder.mpd"), originURL, "--probe", "0=" + dashData("av1_rep0.probe.json")}));
    // The video can't be passed through, but a manifest of fixed length can still be converted.
    EXPECT_EQ(av1["plan"], "transcode");
    EXPECT_EQ(av1["text"], av1Sentence);
    EXPECT_EQ(av1["tracks"][0]["summary"], "AV1 640\u00D7360");

    test_support::TemporaryFolder folder;
    auto liveText = readFile(dashData("av1_ladder.mpd")).value_or("");
    // The 13 characters are exactly type="static". If the data file lost that text, replace would
    // throw instead of quietly testing a manifest that isn't live.
    liveText.replace(liveText.find("type=\"static\""), 13,
                     "type=\"dynamic\" availabilityStartTime=\"2024-01-01T00:00:00Z\"");
    const auto liveFile = folder.write("live.mpd", liveText);
    const auto live = jsonOf(
        runInspect({"dash-plan", liveFile.string(), originURL, "--probe", "0=" + dashData("av1_rep0.probe.json")}));
    // The same video and the same probe, now live: conversion is no longer offered, and the reason
    // is put in front of the codec's sentence.
    EXPECT_EQ(live["plan"], "refuse");
    EXPECT_EQ(live["text"], "Live DASH in AV1 can't be converted: " + av1Sentence);
    // A refusal gives no tracks, so nothing can be built from it by mistake.
    EXPECT_TRUE(live["tracks"].empty());

    // Without a probe the codec is known from the manifest alone, which isn't enough for passing
    // it through.
    const auto unprobed = jsonOf(runInspect({"dash-plan", dashData("h264_ladder.mpd"), originURL}));
    EXPECT_EQ(unprobed["plan"], "refuse");
    EXPECT_EQ(unprobed["text"], "The avc1.42c00d video can't be read.");
}

TEST(DASHInspect, AudioRenditionNamesAndTheirPlaylists) {
    test_support::TemporaryFolder folder;
    auto text = readFile(dashData("h264_ladder.mpd")).value_or("");
    // Three English sets beside the ladder's own audio. The first is marked as Atmos by its JOC
    // property; the other two differ only in id and bandwidth, so their names collide.
    const std::string audioSets =
        "<AdaptationSet contentType=\"audio\" lang=\"en\"><SupplementalProperty "
        "schemeIdUri=\"tag:dolby.com,2018:dash:EC3_ExtensionType:2018\" value=\"JOC\"/>"
        "<Representation id=\"atmos\" mimeType=\"audio/mp4\" codecs=\"ec-3\" bandwidth=\"768000\"/></AdaptationSet>"
        "<AdaptationSet contentType=\"audio\" lang=\"en\"><Representation id=\"en2\" mimeType=\"audio/mp4\" "
        "codecs=\"mp4a.40.2\" bandwidth=\"96000\"/></AdaptationSet>"
        "<AdaptationSet contentType=\"audio\" lang=\"en\"><Representation id=\"en3\" mimeType=\"audio/mp4\" "
        "codecs=\"mp4a.40.2\" bandwidth=\"80000\"/></AdaptationSet>";
    // Inserted before the last closing tag, so the new sets come after those of the ladder and
    // keep its audio first.
    text.insert(text.rfind("</Period>"), audioSets);
    const auto manifest = folder.write("audio.mpd", text);
    const auto run =
        runInspect({"dash-plan", manifest.string(), originURL, "--probe", "1=" + dashData("h264_rep1.probe.json")});
    const auto plan = jsonOf(run);
    ASSERT_EQ(plan["plan"], "passthrough") << run.output;
    std::vector<std::string> names;
    for (const auto& track : plan["tracks"]) {
        if (track["kind"] == "a")
            names.push_back(track["name"].get<std::string>() + "|" + track["group"].get<std::string>());
    }
    // A set without a language is called "Audio", and the second "English Stereo" gets a number
    // because names have to differ within a group. Groups follow the codec, so the Atmos track
    // stands alone in aud-ec-3.
    EXPECT_EQ(names, (std::vector<std::string>{"Audio Mono|aud-mp4a", "English Atmos|aud-ec-3",
                                               "English Stereo|aud-mp4a", "English Stereo (2)|aud-mp4a"}));

    // The plan's tracks go unchanged into the next command, which also proves that its output can
    // be read back.
    const auto tracksFile = folder.write("tracks.json", plan["tracks"].dump());
    const auto master = runInspect({"dash-playlist", "master", tracksFile.string(), "My \"Show\"", "/dash/d1/"});
    ASSERT_EQ(master.status, 0);
    // The title's double quotes become single ones, since a quoted attribute can't contain them.
    // Each group has one default track. Each video is listed once per group, which gives four
    // variants, and the bandwidth covers video and audio together: the larger video adds 625000 in
    // both groups (1120000 - 495000 and 1960000 - 1335000).
    EXPECT_EQ(
        master.output,
        "#EXTM3U\n#EXT-X-VERSION:7\n#EXT-X-INDEPENDENT-SEGMENTS\n"
        "#EXT-X-SESSION-DATA:DATA-ID=\"com.apple.hls.title\",VALUE=\"My 'Show'\"\n"
        "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aud-mp4a\",NAME=\"Audio Mono\",DEFAULT=YES,AUTOSELECT=YES,"
        "CHANNELS=\"1\",URI=\"/dash/d1/a0.m3u8\"\n"
        "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aud-ec-3\",NAME=\"English Atmos\",DEFAULT=YES,AUTOSELECT=YES,"
        "LANGUAGE=\"en\",CHANNELS=\"16/JOC\",URI=\"/dash/d1/a1.m3u8\"\n"
        "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aud-mp4a\",NAME=\"English Stereo\",DEFAULT=NO,AUTOSELECT=YES,"
        "LANGUAGE=\"en\",CHANNELS=\"2\",URI=\"/dash/d1/a2.m3u8\"\n"
        "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aud-mp4a\",NAME=\"English Stereo (2)\",DEFAULT=NO,AUTOSELECT=YES,"
        "LANGUAGE=\"en\",CHANNELS=\"2\",URI=\"/dash/d1/a3.m3u8\"\n"
        "#EXT-X-STREAM-INF:BANDWIDTH=495000,CODECS=\"avc1.42c00d,mp4a.40.2\",RESOLUTION=320x180,FRAME-RATE=25.000,"
        "VIDEO-RANGE=SDR,AUDIO=\"aud-mp4a\",CLOSED-CAPTIONS=NONE\n/dash/d1/v0.m3u8\n"
        "#EXT-X-STREAM-INF:BANDWIDTH=1120000,CODECS=\"avc1.42c01e,mp4a.40.2\",RESOLUTION=640x360,FRAME-RATE=25.000,"
        "VIDEO-RANGE=SDR,AUDIO=\"aud-mp4a\",CLOSED-CAPTIONS=NONE\n/dash/d1/v1.m3u8\n"
        "#EXT-X-STREAM-INF:BANDWIDTH=1335000,CODECS=\"avc1.42c00d,ec-3\",RESOLUTION=320x180,FRAME-RATE=25.000,"
        "VIDEO-RANGE=SDR,AUDIO=\"aud-ec-3\",CLOSED-CAPTIONS=NONE\n/dash/d1/v0.m3u8\n"
        "#EXT-X-STREAM-INF:BANDWIDTH=1960000,CODECS=\"avc1.42c01e,ec-3\",RESOLUTION=640x360,FRAME-RATE=25.000,"
        "VIDEO-RANGE=SDR,AUDIO=\"aud-ec-3\",CLOSED-CAPTIONS=NONE\n/dash/d1/v1.m3u8\n");
}

TEST(DASHInspect, MediaPlaylistText) {
    test_support::TemporaryFolder folder;
    // The first two entries share an initialization and the third changes it, which covers both a
    // map that is kept and one that is replaced.
    const auto entries = folder.write("entries.json", R"([
        {"uri": "seg_0.m4s", "duration": 6.006, "mapURI": "init_p0.mp4"},
        {"uri": "seg_1.m4s", "duration": 4, "mapURI": "init_p0.mp4"},
        {"uri": "seg_2.m4s", "duration": 4, "range": [100, 199], "mapURI": "init_p1.mp4", "mapRange": [0, 99],
         "discontinuity": true}
    ])");
    // The numbers are the media sequence and the discontinuity sequence.
    const auto run = runInspect({"dash-playlist", "media", entries.string(), "12", "1", "live"});
    ASSERT_EQ(run.status, 0);
    // The longest segment, 6.006 seconds, is rounded up to a target of 7. The map is written only
    // when it changes, so the second segment has none. Ranges turn from first and last byte into
    // length and offset: 100 to 199 becomes 100@100. The live text has no end marker, so a player
    // keeps reloading it.
    EXPECT_EQ(run.output,
              "#EXTM3U\n#EXT-X-VERSION:7\n#EXT-X-TARGETDURATION:7\n#EXT-X-MEDIA-SEQUENCE:12\n"
              "#EXT-X-DISCONTINUITY-SEQUENCE:1\n#EXT-X-INDEPENDENT-SEGMENTS\n#EXT-X-MAP:URI=\"init_p0.mp4\"\n"
              "#EXTINF:6.006000,\nseg_0.m4s\n#EXTINF:4.000000,\nseg_1.m4s\n#EXT-X-DISCONTINUITY\n"
              "#EXT-X-MAP:URI=\"init_p1.mp4\",BYTERANGE=\"100@0\"\n#EXTINF:4.000000,\n#EXT-X-BYTERANGE:100@100\n"
              "seg_2.m4s\n");
    // The same entries as a finished playlist: the type and the end marker tell the player that
    // nothing will be added.
    const auto vod = runInspect({"dash-playlist", "media", entries.string(), "0", "0", "vod"});
    EXPECT_TRUE(vod.output.ends_with("seg_2.m4s\n#EXT-X-ENDLIST\n"));
    EXPECT_NE(vod.output.find("#EXT-X-PLAYLIST-TYPE:VOD\n"), std::string::npos);
}

}  // namespace
}  // namespace velmora
