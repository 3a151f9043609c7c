/*
 * Feeds JSON requests to the tool's transcode commands and compares what they print, word for word
 * where the output is a command line or a playlist. One example request runs through the tests:
 * the plan is checked first, then the ffmpeg arguments and the playlists that follow from it.
 * Other tests change one part of that request and expect a refusal or a failed run. No media is
 * read or encoded here, so the source path needn't exist. The webvtt command stands apart and
 * reads a small subtitle file.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "media/media_info.h"
#include "media/media_probe.h"
#include "testing/argument_words.h"
#include "testing/files.h"
#include "testing/inspect_command.h"
#include "testing/temporary_folder.h"
#include "transcode/hardware_support.h"
#include "transcode/transcode_arguments.h"
#include "transcode/transcode_plan.h"

namespace velmora {
namespace {

using test_support::Arguments;

// 12.4 s of 1080p25 H.264 with a 6-channel AC-3 track in English as stream 1.
MediaInfo exampleInfo() {
    // The 12.4 s are chosen to leave 0.4 s after two slots of 6 s, which shows how a short rest is
    // handled. No colour tags are set, so the plan has to fill them in.
    MediaInfo info;
    info.formatName = "matroska,webm";
    info.duration = 12.4;
    info.video = MediaInfo::Video{};
    info.video->codec = "h264";
    info.video->width = 1920;
    info.video->height = 1080;
    info.video->fps = 25;
    MediaInfo::Audio ac3;
    ac3.index = 1;
    ac3.codec = "ac3";
    ac3.channels = 6;
    ac3.language = "eng";
    info.audio = {ac3};
    return info;
}

// Holds the keys for a plan and those for a run, such as folder, runID and startSlot. All the
// commands can therefore read the same file, and tests copy the request and change single fields.
nlohmann::json exampleRequest() {
    return {{"title", "Example"},
            {"info", exampleInfo()},
            {"quality", "balanced"},
            {"allowSoftwareDecode", true},
            {"hardware", HardwareSupport{.hevcEncoder = true, .h264Encoder = true, .hardwareDecoders = {"h264"}}},
            {"source", "/media/P.mkv"},
            {"folder", "/cache/F"},
            {"runID", 2},
            {"startSlot", 0},
            {"hardwareDecode", true},
            {"renderNode", "/dev/dri/renderD128"}};
}

class InspectTranscode : public ::testing::Test {
protected:
    // The counter gives each request its own file. Some tests write several before the first
    // command runs, and one shared name would leave them all reading the last request.
    std::string requestFile(const nlohmann::json& request) {
        const auto file = folder.path() / ("request" + std::to_string(++written) + ".json");
        test_support::writeText(file, request.dump());
        return file.string();
    }

    test_support::TemporaryFolder folder;
    int written = 0;
};

// Track names depend on the locale, so tests that compare them set it instead of taking over the
// one of the machine.
const std::vector<std::string> english{"LC_ALL=en_US.UTF-8"};

TEST_F(InspectTranscode, PlanWithItsDerivedValues) {
    const auto run = test_support::runInspect({"transcode-plan", requestFile(exampleRequest())}, english);
    ASSERT_EQ(run.status, 0);
    const auto output = nlohmann::json::parse(run.output);
    // The 0.4 s that remain after two slots don't become a third. They lengthen the last slot to
    // 6.4 s, which is the target duration.
    EXPECT_EQ(output["segmentCount"], 2);
    EXPECT_EQ(output["targetDuration"], 6.4);
    // Video and audio rates are added: 7776000 + 640000 = 8416000 at the peak and 5184000 + 640000
    // = 5824000 on average. The master playlist below prints the same two sums.
    EXPECT_EQ(output["peakBandwidth"], 7776000 + 640000);
    EXPECT_EQ(output["averageBandwidth"], 5184000 + 640000);
    // This text is part of what transcode-id hashes, so any change to its form gives different ids
    // for the same source.
    EXPECT_EQ(output["planFingerprint"], "v2|h264|false|1920x1080|5184000|SDR|false|0.0|6.0|1:copy:6:640000|");
    EXPECT_EQ(output["planSummary"], "H.264");
    // The rate of 5184000 equals 1920 x 1080 x 25 x 0.1, and maxRate is one and a half times that.
    // hardwareDecode is true since h264 is among the request's hardware decoders.
    EXPECT_EQ(output["plan"]["video"], (nlohmann::json{{"sourceIndex", 0},
                                                       {"sourceCodec", "h264"},
                                                       {"codec", "h264"},
                                                       {"tenBit", false},
                                                       {"width", 1920},
                                                       {"height", 1080},
                                                       {"scales", false},
                                                       {"deinterlace", false},
                                                       {"frameRate", 25.0},
                                                       {"range", "SDR"},
                                                       {"colorPrimaries", "bt709"},
                                                       {"colorTransfer", "bt709"},
                                                       {"colorSpace", "bt709"},
                                                       {"bitRate", 5184000},
                                                       {"maxRate", 7776000},
                                                       {"hardwareDecode", true}}));
    // AC-3 is copied and keeps its 6 channels, which the name shows as 5.1. The three-letter "eng"
    // of the source becomes "en", and sourceIndex is the stream index in the file, not the place
    // in this list.
    EXPECT_EQ(output["plan"]["audio"], (nlohmann::json::array({{{"sourceIndex", 1},
                                                                {"sourceCodec", "ac3"},
                                                                {"mode", "copy"},
                                                                {"channels", 6},
                                                                {"bitRate", 640000},
                                                                {"codecs", "ac-3"},
                                                                {"atmos", false},
                                                                {"name", "English 5.1"},
                                                                {"language", "en"},
                                                                {"isDefault", true}}})));
    EXPECT_EQ(output["plan"]["subtitles"], nlohmann::json::array());
    EXPECT_EQ(output["plan"]["segmentLength"], 6.0);
    EXPECT_EQ(output["plan"]["timelineOffset"], 10.0);

    // Names follow the user's locale.
    const auto german =
        test_support::runInspect({"transcode-plan", requestFile(exampleRequest())}, {"LC_ALL=de_DE.UTF-8"});
    ASSERT_EQ(german.status, 0);
    EXPECT_EQ(nlohmann::json::parse(german.output)["plan"]["audio"][0]["name"], "Englisch 5.1");
}

// Each case spoils one thing in the example request. The three commands must give the same
// sentence, because none of them can go on without a plan.
TEST_F(InspectTranscode, RefusalsArePrintedByEveryCommand) {
    auto noVideo = exampleRequest();
    noVideo["info"].erase("video");
    auto tooLong = exampleRequest();
    // A duration this long is refused with the same sentence as an unknown one.
    tooLong["info"]["duration"] = 600000.5;
    auto noEncoders = exampleRequest();
    // libx264 is still there and the example is planned as H.264, yet the request is refused: both
    // encoders are required whichever one the plan would use.
    noEncoders["hardware"]["hevcEncoder"] = false;
    auto noDecoder = exampleRequest();
    // Both changes are needed. With software decoding allowed, an empty list of hardware decoders
    // is no reason to refuse.
    noDecoder["allowSoftwareDecode"] = false;
    noDecoder["hardware"]["hardwareDecoders"] = nlohmann::json::array();
    const std::vector<std::pair<nlohmann::json, std::string>> cases{
        {noVideo, "This file has no video to transcode."},
        {tooLong, "ffprobe can't tell how long this file is, so it can't be streamed."},
        {noEncoders, "The companion's ffmpeg has no libx265 and libx264 encoders for HEVC and H.264."},
        {noDecoder,
         "This computer has no hardware decoder for H.264. Allow software decoding in Settings \u2192 Transcoding to "
         "play it."},
    };
    for (const auto& [request, sentence] : cases) {
        const auto file = requestFile(request);
        for (const Arguments& command : {Arguments{"transcode-plan", file}, Arguments{"transcode-args", file},
                                         Arguments{"transcode-playlist", file, "media", "v", "m4s"}}) {
            const auto run = test_support::runInspect(command);
            EXPECT_EQ(run.status, 1) << command[0] << ": " << sentence;
            // Parsing the whole output also shows that nothing but the refusal was printed.
            EXPECT_EQ(nlohmann::json::parse(run.output), (nlohmann::json{{"refusal", sentence}})) << command[0];
        }
    }
}

// These are errors in the request or the command line, not refusals, so just the status is checked
// and no sentence.
TEST_F(InspectTranscode, BadRequestsFailWithoutCrashing) {
    auto badQuality = exampleRequest();
    badQuality["quality"] = "best";
    auto badSlot = exampleRequest();
    // The example has two slots, 0 and 1, so 2 is the first number past the end.
    badSlot["startSlot"] = 2;
    auto badSource = exampleRequest();
    badSource["source"] = "ftp://example.com/a.mkv";
    for (const Arguments& command :
         {Arguments{"transcode-plan", requestFile(badQuality)}, Arguments{"transcode-args", requestFile(badSlot)},
          Arguments{"transcode-args", requestFile(badSource)}, Arguments{"transcode-plan", "/no/such/request.json"},
          Arguments{"transcode-playlist", requestFile(exampleRequest()), "sideways"},
          Arguments{"webvtt", "/no/such/file.vtt"}, Arguments{"webvtt", "/no/such/file.vtt", "0", "x", "10"}}) {
        EXPECT_EQ(test_support::runInspect(command).status, 1) << command[0] << ' ' << command[1];
    }
}

// Whole lists are compared, so the order of the words counts too; in ffmpeg, options before -i
// belong to the input and those after it to the next output. The forced key frame expression is
// true at the first frame at or after 0, 6, 12 s and so on, while the huge -g and -sc_threshold 0
// keep the encoder from adding key frames of its own. operator+ needs its using line because the
// lists are plain std::vector.
TEST_F(InspectTranscode, ArgumentsOfTheExampleRun) {
    using test_support::hlsOutputWords;
    using test_support::words;
    using test_support::operator+;
    // At 1080 lines the plan tags an untagged source as BT.709.
    const auto expected =
        words(
            "-hide_banner -nostdin -nostats -loglevel error -progress pipe:1 "
            "-hwaccel vaapi -hwaccel_device /dev/dri/renderD128 -ss 0.000 -copyts -start_at_zero "
            "-protocol_whitelist file -i /media/P.mkv -map 0:0 "
            "-c:v libx264 -preset veryfast -profile:v high -pix_fmt nv12 -tag:v avc1 -sc_threshold 0 "
            "-b:v 5184000 -maxrate 7776000 -bufsize 15552000 -bf 0 -g 100000 "
            "-force_key_frames:v expr:gte(t,6.000*n_forced) "
            "-color_primaries bt709 -color_trc bt709 -colorspace bt709 -map_metadata -1 -map_chapters -1") +
        hlsOutputWords("/cache/F", "r2_v", "1.000") + words("-map 0:1 -c:a copy -map_metadata -1 -map_chapters -1") +
        hlsOutputWords("/cache/F", "r2_a0", "6.000");

    // runID 2 is where the r2_ in the expected file names comes from, and startSlot 0 gives the
    // -ss 0.000.
    const auto run = test_support::runInspect({"transcode-args", requestFile(exampleRequest())});
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(nlohmann::json::parse(run.output).get<Arguments>(), expected);
}

TEST_F(InspectTranscode, PlaylistsExactly) {
    const auto file = requestFile(exampleRequest());
    // The playlist lists all slots up front and is closed with ENDLIST. 6 + 6.4 gives the 12.4 s
    // of the source, and the target duration of 6.4 is rounded up to 7.
    const auto media = test_support::runInspect({"transcode-playlist", file, "media", "a0", "m4s", "a0_init.mp4"});
    EXPECT_EQ(media.status, 0);
    EXPECT_EQ(media.output,
              "#EXTM3U\n#EXT-X-VERSION:7\n#EXT-X-TARGETDURATION:7\n#EXT-X-MEDIA-SEQUENCE:0\n"
              "#EXT-X-PLAYLIST-TYPE:VOD\n#EXT-X-INDEPENDENT-SEGMENTS\n#EXT-X-MAP:URI=\"a0_init.mp4\"\n"
              "#EXTINF:6.000000,\na0_0.m4s\n#EXTINF:6.400000,\na0_1.m4s\n#EXT-X-ENDLIST\n");
    // Subtitles are called without an init file, so the MAP line is missing, and the line about
    // independent segments is left out as well.
    const auto subtitles = test_support::runInspect({"transcode-playlist", file, "media", "s0", "vtt"});
    EXPECT_EQ(subtitles.output,
              "#EXTM3U\n#EXT-X-VERSION:7\n#EXT-X-TARGETDURATION:7\n#EXT-X-MEDIA-SEQUENCE:0\n"
              "#EXT-X-PLAYLIST-TYPE:VOD\n#EXTINF:6.000000,\ns0_0.vtt\n#EXTINF:6.400000,\ns0_1.vtt\n#EXT-X-ENDLIST\n");
    // The video codec is given on the command line, and the audio codec from the plan is added
    // behind it. The prefix goes in front of each playlist name unchanged, so it must end with a
    // slash.
    const auto master = test_support::runInspect(
        {"transcode-playlist", file, "master", "/hls/0123456789abcdef0123/", "avc1.640028"}, english);
    EXPECT_EQ(master.status, 0);
    EXPECT_EQ(master.output,
              "#EXTM3U\n#EXT-X-VERSION:7\n#EXT-X-INDEPENDENT-SEGMENTS\n"
              "#EXT-X-SESSION-DATA:DATA-ID=\"com.apple.hls.title\",VALUE=\"Example\"\n"
              "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aud\",NAME=\"English 5.1\",DEFAULT=YES,AUTOSELECT=YES,"
              "CHANNELS=\"6\",LANGUAGE=\"en\",URI=\"/hls/0123456789abcdef0123/a0.m3u8\"\n"
              "#EXT-X-STREAM-INF:BANDWIDTH=8416000,AVERAGE-BANDWIDTH=5824000,CODECS=\"avc1.640028,ac-3\","
              "RESOLUTION=1920x1080,FRAME-RATE=25.000,VIDEO-RANGE=SDR,CLOSED-CAPTIONS=NONE,AUDIO=\"aud\"\n"
              "/hls/0123456789abcdef0123/v.m3u8\n");
}

TEST_F(InspectTranscode, WebVTTCuesAndSlotText) {
    const auto file = folder.path() / "track.vtt";
    // The file is uneven on purpose: CRLF line ends, the later cue first, one time without hours,
    // one with a comma, and a cue setting. The output must be sorted by start, with plain line
    // breaks and no setting.
    test_support::writeText(file,
                            "WEBVTT\r\n\r\n00:05.000 --> 00:07.000 line:90%\r\nSpans two\r\nslots\r\n\r\n"
                            "00:00:01,000 --> 00:00:02,000\r\nFirst\r\n");
    const auto cues = test_support::runInspect({"webvtt", file.string()});
    EXPECT_EQ(cues.status, 0);
    EXPECT_EQ(nlohmann::json::parse(cues.output), nlohmann::json::parse(R"([
        {"start": 1.0, "end": 2.0, "text": "First"},
        {"start": 5.0, "end": 7.0, "text": "Spans two\nslots"}])"));
    // Asks for the slot from 6 to 12 s with an offset of 10 s. MPEG time runs at 90000 ticks a
    // second, so the offset becomes 900000. The cue from 5 to 7 s reaches into the slot and keeps
    // its full times, while the one that ends at 2 s is left out.
    const auto slot = test_support::runInspect({"webvtt", file.string(), "6", "12", "10"});
    EXPECT_EQ(slot.status, 0);
    EXPECT_EQ(slot.output,
              "WEBVTT\nX-TIMESTAMP-MAP=MPEGTS:900000,LOCAL:00:00:00.000\n\n"
              "00:00:05.000 --> 00:00:07.000\nSpans two\nslots\n\n");
}

}  // namespace
}  // namespace velmora
