/*
 * Compares the ffmpeg command lines built from a transcode plan with the expected words, in order;
 * no process is started. One example plan serves as the base, and tests alter single fields to see
 * which options appear, vanish or move. A run's command goes from global options through input,
 * video encoder and video playlist to one output group per audio rendition. Subtitle extraction
 * has a command of its own. Sources that cannot be used and start slots outside the plan must end
 * in exceptions.
 */
#include "transcode/transcode_arguments.h"

#include <boost/url/parse.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "media/ffmpeg_tools.h"
#include "media/media_probe.h"
#include "testing/argument_words.h"

namespace velmora {
namespace {

using test_support::Arguments;
using test_support::words;
using test_support::operator+;

// The folder is the one the tests pass to runArguments, so only base name and chunk length vary.
// Video is expected with chunks of 1.000 and audio with 6.000.
Arguments hlsOutput(const std::string& base, const std::string& chunk) {
    return test_support::hlsOutputWords("/cache/F", base, chunk);
}

// 12.4 s of 1080p H.264 without filters, cap or colour tags, and one copied AC-3 track of stream 1.
TranscodePlan examplePlan() {
    TranscodePlan plan;
    plan.title = "Example";
    // Slots are 6 s long, so slot 1 starts at 6 s. The 0.4 s left after 12 s do not make a slot 2,
    // which the start slot test relies on.
    plan.duration = 12.4;
    plan.video.sourceIndex = 0;
    plan.video.sourceCodec = "h264";
    plan.video.width = 1920;
    plan.video.height = 1080;
    plan.video.bitRate = 4000000;
    plan.video.maxRate = 6000000;
    plan.video.hardwareDecode = true;
    TranscodePlan::Audio ac3;
    ac3.sourceIndex = 1;
    ac3.sourceCodec = "ac3";
    ac3.channels = 6;
    ac3.bitRate = 640000;
    plan.audio = {ac3};
    return plan;
}

// The buffer is twice the maximum rate: 2 * 6000000 = 12000000. Scene cut detection is off and the
// group length is huge, which leaves the placing of key frames to the -force_key_frames expression
// that follows.
const Arguments h264Encoder = words(
    "-c:v libx264 -preset veryfast -profile:v high -pix_fmt nv12 -tag:v avc1 -sc_threshold 0 "
    "-b:v 4000000 -maxrate 6000000 -bufsize 12000000 -bf 0 -g 100000");

TEST(TranscodeArguments, TheWholeCommandOfARun) {
    // Run number 2 shows up in the output names as the prefix r2_, and start slot 0 as the seek to
    // 0.000.
    const Arguments expected =
        words(
            "-hide_banner -nostdin -nostats -loglevel error -progress pipe:1 "
            "-hwaccel vaapi -hwaccel_device /dev/dri/renderD128 -ss 0.000 -copyts -start_at_zero "
            "-protocol_whitelist file -i /media/P.mkv -map 0:0") +
        h264Encoder + words("-force_key_frames:v expr:gte(t,6.000*n_forced) -map_metadata -1 -map_chapters -1") +
        hlsOutput("r2_v", "1.000") + words("-map 0:1 -c:a copy -map_metadata -1 -map_chapters -1") +
        hlsOutput("r2_a0", "6.000");
    EXPECT_EQ(runArguments(examplePlan(), fileURL("/media/P.mkv"), "/cache/F", 2, 0, true, "/dev/dri/renderD128"),
              expected);

    // Software decoding leaves out exactly the hardware options; a later slot seeks to its start.
    Arguments software = expected;
    // Words 0 to 6 are the global options up to pipe:1. Words 7 to 10 are -hwaccel, vaapi,
    // -hwaccel_device and the device path. Erasing must come before the search below, since it
    // invalidates iterators behind that point.
    software.erase(software.begin() + 7, software.begin() + 11);
    // The first "0.000" is the value of -ss. Slot 1 turns it into 1 * 6 s = 6.000.
    const auto seek = std::find(software.begin(), software.end(), "0.000");
    *seek = "6.000";
    EXPECT_EQ(runArguments(examplePlan(), fileURL("/media/P.mkv"), "/cache/F", 2, 1, false), software);
}

TEST(TranscodeArguments, WithoutAudioTheCommandEndsWithTheVideoPlaylist) {
    auto plan = examplePlan();
    plan.audio.clear();
    const auto arguments = runArguments(plan, fileURL("/media/P.mkv"), "/cache/F", 3, 0, false);
    // With no audio groups to follow, the playlist path of the video is the very last word.
    EXPECT_EQ(arguments.back(), "/cache/F/r3_v.m3u8");
}

TEST(TranscodeArguments, AudioByMode) {
    auto plan = examplePlan();
    using Mode = TranscodePlan::Audio::Mode;
    const auto rendition = [](std::int64_t index, const char* codec, Mode mode, std::int64_t channels,
                              std::int64_t bitRate) {
        TranscodePlan::Audio audio;
        audio.sourceIndex = index;
        audio.sourceCodec = codec;
        audio.mode = mode;
        audio.channels = channels;
        audio.bitRate = bitRate;
        return audio;
    };
    // One rendition for each way audio is handled: copied AAC, another copied codec, encoding to
    // AAC and encoding to E-AC-3.
    plan.audio = {rendition(2, "aac", Mode::copy, 2, 192000), rendition(3, "eac3", Mode::copy, 6, 640000),
                  rendition(4, "mp3", Mode::aac, 1, 96000), rendition(5, "dts", Mode::eac3, 6, 640000)};
    const auto arguments = runArguments(plan, fileURL("/media/P.mkv"), "/cache/F", 1, 0, false);
    // The video playlist path closes the video output, so one step past it the audio groups begin.
    const auto videoEnd = std::find(arguments.begin(), arguments.end(), "/cache/F/r1_v.m3u8") + 1;
    const Arguments audio(videoEnd, arguments.end());
    const Arguments tail = words("-map_metadata -1 -map_chapters -1");
    // Outputs are numbered by position in the plan, not by source stream: stream 2 becomes a0 and
    // stream 5 becomes a3. Only copied AAC gets the aac_adtstoasc filter, and bit rate and channel
    // count appear only where audio is encoded.
    EXPECT_EQ(audio, words("-map 0:2 -c:a copy -bsf:a aac_adtstoasc") + tail + hlsOutput("r1_a0", "6.000") +
                         words("-map 0:3 -c:a copy") + tail + hlsOutput("r1_a1", "6.000") +
                         words("-map 0:4 -c:a aac -b:a 96000 -ac 1") + tail + hlsOutput("r1_a2", "6.000") +
                         words("-map 0:5 -c:a eac3 -b:a 640000 -ac 6") + tail + hlsOutput("r1_a3", "6.000"));
}

TEST(TranscodeArguments, EncoderOfATenBitHEVCPlan) {
    TranscodePlan::Video video;
    video.codec = TranscodePlan::Video::Codec::hevc;
    video.tenBit = true;
    video.bitRate = 20000000;
    video.maxRate = 30000000;
    // The buffer rule is the same as for H.264: 2 * 30000000 = 60000000.
    EXPECT_EQ(encoderArguments(video),
              words("-c:v libx265 -preset ultrafast -profile:v main10 -pix_fmt yuv420p10le -tag:v hvc1 "
                    "-x265-params log-level=error:scenecut=0:open-gop=0 -b:v 20000000 -maxrate 30000000 "
                    "-bufsize 60000000 -bf 0 -g 100000"));
    video.tenBit = false;
    const auto eightBit = encoderArguments(video);
    // Counting from "-c:v" as word 0, word 5 is the value of -profile:v and word 7 that of
    // -pix_fmt.
    EXPECT_EQ(eightBit[5], "main");
    EXPECT_EQ(eightBit[7], "yuv420p");
}

TEST(TranscodeArguments, FiltersCapAndColourTagsFollowTheEncoderInOrder) {
    auto plan = examplePlan();
    plan.video.deinterlace = true;
    plan.video.scales = true;
    plan.video.width = 1280;
    plan.video.height = 720;
    plan.video.fpsCap = 60.0;
    plan.video.colorPrimaries = "bt709";
    plan.video.colorTransfer = "bt709";
    plan.video.colorSpace = "bt709";
    const auto arguments = runArguments(plan, fileURL("/media/P.mkv"), "/cache/F", 1, 0, false);
    const auto keyFrames = std::find(arguments.begin(), arguments.end(), "-force_key_frames:v");
    ASSERT_NE(keyFrames, arguments.end());
    // Nine option and value pairs make 18 words. The last pair, -fflags +bitexact, already belongs
    // to the HLS output, so the comparison also proves that nothing slips in between.
    EXPECT_EQ(
        Arguments(keyFrames, keyFrames + 18),
        (Arguments{"-force_key_frames:v", "expr:gte(t,6.000*n_forced)", "-vf", "bwdif=mode=send_frame,scale=1280:720",
                   "-fpsmax", "60.000", "-color_primaries", "bt709", "-color_trc", "bt709", "-colorspace", "bt709",
                   "-map_metadata", "-1", "-map_chapters", "-1", "-fflags", "+bitexact"}));

    // Without deinterlacing the filter chain shrinks to the scale alone, with no comma left over.
    // An unset colour tag must drop its option together with the value.
    plan.video.deinterlace = false;
    plan.video.colorTransfer.reset();
    const auto scaledOnly = runArguments(plan, fileURL("/media/P.mkv"), "/cache/F", 1, 0, false);
    const auto filter = std::find(scaledOnly.begin(), scaledOnly.end(), "-vf");
    ASSERT_NE(filter, scaledOnly.end());
    EXPECT_EQ(filter[1], "scale=1280:720");
    EXPECT_EQ(std::count(scaledOnly.begin(), scaledOnly.end(), "-color_trc"), 0);
}

TEST(TranscodeArguments, LinksAndTheRelaysPlaylist) {
    const auto plan = examplePlan();
    const auto link =
        runArguments(plan, *boost::urls::parse_uri("https://example.com/movie.mkv"), "/cache/F", 1, 1, false);
    const auto seek = std::find(link.begin(), link.end(), "-ss");
    ASSERT_NE(seek, link.end());
    // Four words cover the seek and the timestamp options, six the network input. ffmpeg reads
    // -rw_timeout in microseconds, so 20000000 means 20 s.
    EXPECT_EQ(
        Arguments(seek, seek + 4 + 6),
        (Arguments{"-ss", "6.000", "-copyts", "-start_at_zero", "-protocol_whitelist", "http,https,tls,tcp,crypto",
                   "-rw_timeout", "20000000", "-i", "https://example.com/movie.mkv"}));

    // On fragmented-MP4 HLS any input seek leaves ffmpeg decoding nothing.
    const auto relay = *boost::urls::parse_uri("http://127.0.0.1:8080/dash/d1f/master.M3U8");
    const auto playlist = runArguments(plan, relay, "/cache/F", 1, 0, false);
    EXPECT_EQ(std::count(playlist.begin(), playlist.end(), "-ss"), 0);
    const auto copyts = std::find(playlist.begin(), playlist.end(), "-copyts");
    ASSERT_NE(copyts, playlist.end());
    // Skipping -copyts and -start_at_zero leads straight to the input words, which must follow
    // without a gap.
    EXPECT_EQ(Arguments(copyts, copyts + 2) + inputArguments(relay),
              Arguments(copyts, copyts + 2 + std::ssize(inputArguments(relay))));
    // The extension decides, in upper case as well; "m3u8" as the stem of an .mkv file does not
    // count.
    EXPECT_TRUE(isPlaylistSource(relay));
    EXPECT_FALSE(isPlaylistSource(fileURL("/media/m3u8.mkv")));
}

TEST(TranscodeArguments, TheStartSlotMustLieInThePlan) {
    const auto plan = examplePlan();
    // Slot 2 would start at 12 s of 12.4 s and is refused, as is a negative slot.
    EXPECT_THROW(runArguments(plan, fileURL("/media/P.mkv"), "/cache/F", 1, 2, false), std::out_of_range);
    EXPECT_THROW(runArguments(plan, fileURL("/media/P.mkv"), "/cache/F", 1, -1, false), std::out_of_range);
    // The slot is valid here, so the ftp scheme alone causes the exception, which has its own
    // type.
    EXPECT_THROW(runArguments(plan, *boost::urls::parse_uri("ftp://example.com/a.mkv"), "/cache/F", 1, 0, false),
                 UnsupportedSourceError);
}

TEST(TranscodeArguments, SubtitleExtractionWritesOneFilePerPlannedTrack) {
    auto plan = examplePlan();
    plan.subtitles.resize(2);
    plan.subtitles[0].sourceIndex = 4;
    plan.subtitles[1].sourceIndex = 7;
    // File names follow the position in the plan: stream 4 goes to sub0.vtt and stream 7 to
    // sub1.vtt. There is no -ss, so the tracks are extracted from their beginning.
    EXPECT_EQ(subtitleArguments(plan, fileURL("/media/P.mkv"), "/cache/F"),
              words("-hide_banner -nostdin -nostats -loglevel error -copyts -start_at_zero -protocol_whitelist file "
                    "-i /media/P.mkv -map 0:4 -c:s webvtt -f webvtt -y /cache/F/sub0.vtt "
                    "-map 0:7 -c:s webvtt -f webvtt -y /cache/F/sub1.vtt"));
}

}  // namespace
}  // namespace velmora
