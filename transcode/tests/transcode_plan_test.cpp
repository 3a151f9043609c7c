/*
 * Checks how a MediaInfo becomes a TranscodePlan and what is then derived from a plan. Most cases
 * start from videoInfo, change the fields they are about and go through makeTranscodePlan,
 * directly or by way of plan and refusal, and the results are compared with tables of expected
 * values. Slot lengths, fingerprints, bandwidths and summaries are checked on plans filled in
 * field by field, so they don't depend on the planning rules. Track names follow ICU's default
 * locale, which the whole process shares, so a test that expects a language name must keep an
 * InLocale alive while it runs.
 */
#include "transcode/transcode_plan.h"

#include <gtest/gtest.h>
#include <unicode/locid.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "transcode/language_names.h"
#include "transcode/transcode_service.h"

// Designated initializers below name only the fields a case is about.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace velmora {
namespace {

using Codec = TranscodePlan::Video::Codec;
using Mode = TranscodePlan::Audio::Mode;
using Range = TranscodePlan::Range;
using Quality = TranscodeSettings::Quality;

// Language names are those of the user's locale; these tests read them in one they choose.
class InLocale {
public:
    // The initializer copies the current default into saved_ before the body replaces it; the
    // other way round, there would be nothing to go back to.
    explicit InLocale(const char* name) : saved_(icu::Locale::getDefault()) { set(icu::Locale(name)); }
    // Runs at the end of the scope, also when an ASSERT leaves the test early, so later tests
    // don't inherit the language.
    ~InLocale() { set(saved_); }

private:
    // ICU has one default locale per process. Nested InLocale objects must therefore end in
    // reverse order, which block scopes ensure, and tests on several threads would disturb each
    // other.
    static void set(const icu::Locale& locale) {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(locale, status);
    }
    icu::Locale saved_;
};

// Both encoders are present because a plan is refused without either one. The decoder list is
// empty, so plans made with this value need software decoding to be allowed.
const HardwareSupport encoders{.hevcEncoder = true, .h264Encoder = true, .hardwareDecoders = {}};

// Gives an 8-bit-style H.264 source with no color tags, rotation, field order or bit rate set.
// Each test adds what it needs, so an expected difference comes from the field it changed.
MediaInfo videoInfo(std::int64_t width, std::int64_t height, double fps, double duration = 60) {
    MediaInfo info;
    info.duration = duration;
    // The video must hold a value before its members can be set through the arrow below.
    info.video = MediaInfo::Video{};
    info.video->codec = "h264";
    info.video->width = width;
    info.video->height = height;
    info.video->fps = fps;
    return info;
}

// Always allows software decoding, since the shared encoders value lists no hardware decoder and a
// source would otherwise be refused.
TranscodePlan plan(const MediaInfo& info, Quality quality = Quality::balanced) {
    return makeTranscodePlan("Title", info, quality, true, encoders);
}

// Turns the refusal into its text so that tests can compare the exact words shown to the user.
// Only TranscodeRefusal is caught; another kind of exception escapes and fails the test.
std::string refusal(const MediaInfo& info, bool allowSoftwareDecode = true,
                    const HardwareSupport& hardware = encoders) {
    try {
        makeTranscodePlan("Title", info, Quality::balanced, allowSoftwareDecode, hardware);
    } catch (const TranscodeRefusal& error) {
        return error.what();
    }
    // Returned when a plan was made after all. It matches none of the expected messages, so the
    // comparison fails with a readable value.
    return "no refusal";
}

// Each case gives one source and the whole video part of its plan. Codec, size, frame rate and
// range all feed the bit rate, so a change to one of those rules usually moves the last column
// too.
TEST(TranscodePlan, VideoOfTheEdgeCases) {
    struct Expected {
        Codec codec;
        bool tenBit;
        // Size after rotation, scaling and rounding to even numbers. A 4096x2160 source is fitted
        // to 3840 wide, which gives 2160 * 3840 / 4096 = 2025 lines, and the odd 2025 becomes
        // 2024.
        std::int64_t width;
        std::int64_t height;
        bool scales;
        bool deinterlace;
        // Empty unless the source is really slowed down: 120 fps gets a cap of 60, while 60.5 fps
        // is left as it is.
        std::optional<double> fpsCap;
        // The rate after the cap, or 30 when the source reports 0. The bit rate counts only half
        // of what lies above 30, so 60 fps weighs as 30 + 30 / 2 = 45 and 60.5 fps as 45.25.
        double frameRate;
        Range range;
        ColorTags tags;
        // Pixels per second times a factor for codec and quality, then limited. For 1920x1080 at
        // 23.976 in balanced H.264 this is 2073600 * 23.976 * 0.1, cut to 4971663. Results under
        // 1500000 are raised to that floor, as for the 576-line case.
        std::int64_t bitRate;
    };
    struct Case {
        const char* name;
        MediaInfo info;
        Quality quality;
        Expected expected;
    };
    // Quality::high multiplies by 1.5 and HDR by 1.15. With 59.94 fps weighing 30 + 29.94 / 2 =
    // 44.97, the rate is 8294400 * 44.97 * 0.065 * 1.15 * 1.5, cut to 41822531.
    auto hdr = videoInfo(3840, 2160, 59.94);
    hdr.video->bitDepth = 10;
    hdr.video->colorTransfer = "smpte2084";
    auto hdrWithRate = hdr;
    // Twice this rate is 30000000, below the 41822531 computed for the same picture without a
    // known rate, so the doubled source rate wins.
    hdrWithRate.video->bitRate = 15000000;
    // No bit depth is set here, yet the plan is expected to be 10-bit: the transfer alone makes it
    // HDR.
    auto hlg = videoInfo(1920, 1080, 25);
    hlg.video->colorTransfer = "arib-std-b67";
    auto rotated = videoInfo(1920, 1080, 25);
    // A quarter turn swaps the sides to 1080x1920. The picture has as many pixels as before but is
    // now 1920 lines tall, and the expected codec changes from H.264 to HEVC.
    rotated.video->rotation = -90;
    auto upsideDown = videoInfo(1920, 1080, 25);
    upsideDown.video->rotation = 180;
    auto pal = videoInfo(720, 576, 25);
    pal.video->colorPrimaries = "bt470bg";
    // This transfer isn't carried over: palTags below keeps the primaries and leaves the other two
    // tags empty.
    pal.video->colorTransfer = "gamma28";
    pal.video->fieldOrder = "tt";
    // Shows that the 1.15 factor belongs to HDR and not to 10-bit: 1280 * 720 * 24 * 0.065 is
    // 1437696, which the floor lifts to 1500000. With the factor it would be about 1653350, above
    // the floor.
    auto tenBitSDR = videoInfo(1280, 720, 24);
    tenBitSDR.video->bitDepth = 10;
    tenBitSDR.video->colorTransfer = "smpte170m";
    auto fileRate = videoInfo(1280, 720, 24);
    // Set on the file and not on the video stream. Its double, 2000000, is below the 3317760 that
    // high quality would give, so it decides the result.
    fileRate.bitRate = 1000000;
    // Sides this small are raised to 2, the smallest even size, and that change counts as scaling.
    auto tiny = videoInfo(1, 0, 24);

    // Expected for untagged SDR sources of 720 lines and more. Smaller pictures get no such
    // filling in, as palTags and untagged show.
    const ColorTags bt709{"bt709", "bt709", "bt709"};
    const ColorTags pq{"bt2020", "smpte2084", "bt2020nc"};
    const ColorTags hlgTags{"bt2020", "arib-std-b67", "bt2020nc"};
    const ColorTags palTags{"bt470bg", std::nullopt, std::nullopt};
    const ColorTags untagged{};
    // Balanced HEVC uses 0.065 bits per pixel where H.264 uses 0.1. The cast drops the fraction,
    // as the expected rates require.
    const auto hevcRate = [](double pixelsPerSecond) { return std::int64_t(0.065 * pixelsPerSecond); };
    // Columns: codec, 10-bit, width, height, scales, deinterlace, cap, frame rate, range, tags, bit rate.
    // clang-format off
    const std::vector<Case> cases{
        {"1080p SDR at 23.976", videoInfo(1920, 1080, 23.976), Quality::balanced,
         {Codec::h264, false, 1920, 1080, false, false, {}, 23.976, Range::SDR, bt709, 4971663}},
        {"2160p PQ at 59.94, high", hdr, Quality::high,
         {Codec::hevc, true, 3840, 2160, false, false, {}, 59.94, Range::PQ, pq, 41822531}},
        {"a known source rate limits to twice itself", hdrWithRate, Quality::high,
         {Codec::hevc, true, 3840, 2160, false, false, {}, 59.94, Range::PQ, pq, 30000000}},
        {"HLG is HDR in HEVC 10-bit", hlg, Quality::balanced,
         {Codec::hevc, true, 1920, 1080, false, false, {}, 25, Range::HLG, hlgTags,
          std::int64_t(0.065 * 1.15 * (1920.0 * 1080 * 25))}},
        {"4096 wide scales to 3840x2024", videoInfo(4096, 2160, 24), Quality::balanced,
         {Codec::hevc, false, 3840, 2024, true, false, {}, 24, Range::SDR, bt709, hevcRate(3840.0 * 2024 * 24)}},
        {"rotation -90 turns the picture upright", rotated, Quality::balanced,
         {Codec::hevc, false, 1080, 1920, false, false, {}, 25, Range::SDR, bt709, hevcRate(1080.0 * 1920 * 25)}},
        {"rotation 180 swaps nothing", upsideDown, Quality::balanced,
         {Codec::h264, false, 1920, 1080, false, false, {}, 25, Range::SDR, bt709, 5184000}},
        {"576i efficient: floor rate, own tags only, deinterlaced", pal, Quality::efficient,
         {Codec::h264, false, 720, 576, false, true, {}, 25, Range::SDR, palTags, 1500000}},
        {"120 fps is capped at 60", videoInfo(1920, 1080, 120), Quality::balanced,
         {Codec::h264, false, 1920, 1080, false, false, 60.0, 60, Range::SDR, bt709, 9331200}},
        {"60.5 fps is not capped", videoInfo(1280, 720, 60.5), Quality::balanced,
         {Codec::h264, false, 1280, 720, false, false, {}, 60.5, Range::SDR, bt709,
          std::int64_t(0.1 * (1280.0 * 720 * 45.25))}},
        {"no frame rate counts as 30", videoInfo(1280, 720, 0), Quality::balanced,
         {Codec::h264, false, 1280, 720, false, false, {}, 30, Range::SDR, bt709, 2764800}},
        {"10-bit SDR is HEVC Main 10 with its known transfer", tenBitSDR, Quality::balanced,
         {Codec::hevc, true, 1280, 720, false, false, {}, 24, Range::SDR, {"bt709", "smpte170m", "bt709"}, 1500000}},
        {"the file's rate stands in for the stream's", fileRate, Quality::high,
         {Codec::h264, false, 1280, 720, false, false, {}, 24, Range::SDR, bt709, 2000000}},
        {"sides of 0 and 1 pixels give 2", tiny, Quality::balanced,
         {Codec::h264, false, 2, 2, true, false, {}, 24, Range::SDR, untagged, 1500000}},
    };
    // clang-format on
    for (const auto& c : cases) {
        const auto& e = c.expected;
        // Fields that the table doesn't list keep their defaults in the expected value.
        TranscodePlan::Video expected;
        expected.sourceCodec = "h264";
        expected.codec = e.codec;
        expected.tenBit = e.tenBit;
        expected.width = e.width;
        expected.height = e.height;
        expected.scales = e.scales;
        expected.deinterlace = e.deinterlace;
        expected.fpsCap = e.fpsCap;
        expected.frameRate = e.frameRate;
        expected.range = e.range;
        // The tuple's order is primaries, transfer, color space; swapping two targets would still
        // compile, since they share a type.
        std::tie(expected.colorPrimaries, expected.colorTransfer, expected.colorSpace) = e.tags;
        expected.bitRate = e.bitRate;
        // The peak is one and a half times the average for every case, so it is derived here and
        // needs no column.
        expected.maxRate = std::int64_t(double(e.bitRate) * 1.5);
        EXPECT_EQ(makeTranscodePlan("Title", c.info, c.quality, true, encoders).video, expected) << c.name;
    }
}

TEST(TranscodePlan, RefusesInOrder) {
    MediaInfo noVideo;
    // A valid duration leaves the missing video as the reason for the refusal.
    noVideo.duration = 10;
    EXPECT_EQ(refusal(noVideo), "This file has no video to transcode.");

    const std::string noDuration = "ffprobe can't tell how long this file is, so it can't be streamed.";
    // Absent, zero, negative, NaN and infinite durations all get the same message, and so does one
    // just over the limit of 600000 seconds.
    for (const std::optional<double> duration :
         {std::optional<double>{}, std::optional<double>{0.0}, std::optional<double>{-3.0},
          std::optional<double>{std::numeric_limits<double>::quiet_NaN()},
          std::optional<double>{std::numeric_limits<double>::infinity()}, std::optional<double>{600000.001}}) {
        auto info = videoInfo(1920, 1080, 24);
        info.duration = duration;
        EXPECT_EQ(refusal(info), noDuration) << (duration ? std::to_string(*duration) : "absent");
    }
    // The limit itself is accepted: 600000 seconds in slots of 6 make exactly 100000 segments.
    EXPECT_EQ(segmentCount(plan(videoInfo(1920, 1080, 24, 600000))), 100000);

    const std::string noEncoders = "The companion's ffmpeg has no libx265 and libx264 encoders for HEVC and H.264.";
    // One encoder isn't enough, even for a small H.264-sized picture that would never use the HEVC
    // one.
    EXPECT_EQ(refusal(videoInfo(640, 360, 24), true, {.hevcEncoder = true}), noEncoders);
    EXPECT_EQ(refusal(videoInfo(640, 360, 24), true, {.h264Encoder = true}), noEncoders);

    auto av1 = videoInfo(1920, 1080, 24);
    av1.video->codec = "av1";
    EXPECT_EQ(refusal(av1, false),
              "This computer has no hardware decoder for AV1. Allow software decoding in Settings \u2192 Transcoding "
              "to play it.");
    // The same source passes once software decoding is allowed, and the plan records that no
    // hardware decoder is used.
    EXPECT_FALSE(makeTranscodePlan("Title", av1, Quality::balanced, true, encoders).video.hardwareDecode);
    HardwareSupport decodesAV1 = encoders;
    decodesAV1.hardwareDecoders = {"av1"};
    // With a matching decoder the ban on software decoding no longer matters. Decoders are looked
    // up by the codec name that MediaInfo carries.
    EXPECT_TRUE(makeTranscodePlan("Title", av1, Quality::balanced, false, decodesAV1).video.hardwareDecode);
}

// Slots are 6 seconds long. A rest of up to 0.5 seconds joins the slot before it, and a longer one
// gets its own: 12.4 gives 6 + 6.4, while 12.6 gives 6 + 6 + 0.6.
TEST(TranscodePlan, SlotsMergeAShortRestIntoTheLast) {
    struct Case {
        double duration;
        std::int64_t count;
        double last;
        // The longest slot, which is the last one only when it took in a rest or stands alone. For
        // 12.4 that is 6.4; for 12.6 it stays 6.
        double target;
    };
    // 6.5 and 6.51 sit on both sides of the merge limit. The last row shows that a slot never gets
    // shorter than 0.001 seconds.
    for (const auto& c : std::vector<Case>{{12.4, 2, 6.4, 6.4},
                                           {12.6, 3, 0.6, 6.0},
                                           {0.3, 1, 0.3, 0.3},
                                           {6.0, 1, 6.0, 6.0},
                                           {6.5, 1, 6.5, 6.5},
                                           {6.51, 2, 0.51, 6.0},
                                           {0.0005, 1, 0.001, 0.001}}) {
        TranscodePlan p;
        p.duration = c.duration;
        EXPECT_EQ(segmentCount(p), c.count) << c.duration;
        EXPECT_NEAR(slotDuration(p, c.count - 1), c.last, 1e-9) << c.duration;
        EXPECT_NEAR(targetDuration(p), c.target, 1e-9) << c.duration;
        // With a single slot, slot 0 is also the last and its length was checked above.
        if (c.count > 1) {
            EXPECT_EQ(slotDuration(p, 0), 6.0);
        }
    }
}

// AC-3, E-AC-3 and AAC are copied, except HE-AAC. Other codecs become AAC for one or two channels
// and E-AC-3 for more, with 8 channels reduced to 6. A copy keeps its channel count, and uses its
// own bit rate if known.
TEST(TranscodePlan, AudioRenditions) {
    InLocale english("en_US");
    struct Case {
        const char* name;
        MediaInfo::Audio source;
        TranscodePlan::Audio expected;
    };
    // The layout, such as 5.1 or Stereo, is added only when the source has no title at all. A
    // title of blanks still counts as present, so it gives the bare language name.
    const std::vector<Case> cases{
        {"untitled English AC-3 5.1",
         {.index = 1, .codec = "ac3", .channels = 6, .language = "eng"},
         {.sourceIndex = 1,
          .sourceCodec = "ac3",
          .mode = Mode::copy,
          .channels = 6,
          .bitRate = 640000,
          .codecs = "ac-3",
          .name = "English 5.1",
          .language = "en"}},
        {"stereo AC-3 with its own rate",
         {.index = 2, .codec = "ac3", .channels = 2, .bitRate = 224000},
         {.sourceIndex = 2,
          .sourceCodec = "ac3",
          .mode = Mode::copy,
          .channels = 2,
          .bitRate = 224000,
          .codecs = "ac-3",
          .name = "Audio Stereo"}},
        {"E-AC-3 Atmos",
         {.codec = "eac3", .profile = "Dolby Digital Plus + Dolby Atmos", .channels = 6, .language = "eng"},
         {.sourceCodec = "eac3",
          .mode = Mode::copy,
          .channels = 6,
          .bitRate = 640000,
          .codecs = "ec-3",
          .atmos = true,
          .name = "English Atmos",
          .language = "en"}},
        {"AAC LC is copied",
         {.codec = "aac", .profile = "LC", .channels = 8, .language = "ger", .title = "Kommentar"},
         {.sourceCodec = "aac",
          .mode = Mode::copy,
          .channels = 8,
          .bitRate = 192000,
          .codecs = "mp4a.40.2",
          .name = "Kommentar",
          .language = "de"}},
        {"AAC without profile is copied",
         {.codec = "aac", .channels = 2},
         {.sourceCodec = "aac",
          .mode = Mode::copy,
          .channels = 2,
          .bitRate = 192000,
          .codecs = "mp4a.40.2",
          .name = "Audio Stereo"}},
        {"HE-AAC stereo is re-encoded",
         {.codec = "aac", .profile = "HE-AAC", .channels = 2},
         {.sourceCodec = "aac",
          .mode = Mode::aac,
          .channels = 2,
          .bitRate = 192000,
          .codecs = "mp4a.40.2",
          .name = "Audio Stereo"}},
        {"mono MP3",
         {.codec = "mp3", .channels = 1},
         {.sourceCodec = "mp3",
          .mode = Mode::aac,
          .channels = 1,
          .bitRate = 96000,
          .codecs = "mp4a.40.2",
          .name = "Audio Mono"}},
        {"6-channel DTS",
         {.codec = "dts", .channels = 6, .language = "fre"},
         {.sourceCodec = "dts",
          .mode = Mode::eac3,
          .channels = 6,
          .bitRate = 640000,
          .codecs = "ec-3",
          .name = "French 5.1",
          .language = "fr"}},
        {"8-channel FLAC",
         {.codec = "flac", .channels = 8},
         {.sourceCodec = "flac",
          .mode = Mode::eac3,
          .channels = 6,
          .bitRate = 640000,
          .codecs = "ec-3",
          .name = "Audio 5.1"}},
        {"8-channel AC-3 copy says 7.1",
         {.codec = "ac3", .channels = 8},
         {.sourceCodec = "ac3",
          .mode = Mode::copy,
          .channels = 8,
          .bitRate = 640000,
          .codecs = "ac-3",
          .name = "Audio 7.1"}},
        {"a blank title names the language without layout",
         {.codec = "ac3", .channels = 6, .language = "eng", .title = " \t"},
         {.sourceCodec = "ac3",
          .mode = Mode::copy,
          .channels = 6,
          .bitRate = 640000,
          .codecs = "ac-3",
          .name = "English",
          .language = "en"}},
    };
    for (const auto& c : cases) EXPECT_EQ(planAudioTrack(c.source, false), c.expected) << c.name;
}

TEST(TranscodePlan, AtMostEightAudioRenditionsWithTheFlaggedDefault) {
    auto info = videoInfo(1280, 720, 24);
    for (int index = 1; index <= 10; ++index) info.audio.push_back({.index = index, .codec = "aac"});
    // This track is cut off by the limit of eight. The flag isn't passed on to another track, so
    // no rendition is the default.
    info.audio[8].isDefault = true;  // the ninth
    auto renditions = plan(info).audio;
    ASSERT_EQ(renditions.size(), 8u);
    for (const auto& audio : renditions) EXPECT_FALSE(audio.isDefault) << audio.sourceIndex;

    // With no flag on any track, the first rendition becomes the default; a flag on a kept track
    // takes that role from it.
    info.audio[8].isDefault = false;
    renditions = plan(info).audio;
    EXPECT_TRUE(renditions[0].isDefault);
    info.audio[2].isDefault = true;
    renditions = plan(info).audio;
    EXPECT_FALSE(renditions[0].isDefault);
    EXPECT_TRUE(renditions[2].isDefault);
}

TEST(TranscodePlan, SubtitlesAreTheFirstSixteenTextTracks) {
    InLocale english("en_US");
    auto info = videoInfo(1280, 720, 24);
    // An image-based track can't become text, so it is skipped and doesn't use up one of the
    // sixteen places.
    info.subtitles.push_back({.index = 2, .codec = "hdmv_pgs_subtitle", .language = "eng"});
    // Twenty text tracks with indexes 3 to 22; the first sixteen end at index 18.
    for (int index = 3; index < 23; ++index) info.subtitles.push_back({.index = index, .codec = "subrip"});
    const auto subtitles = plan(info).subtitles;
    ASSERT_EQ(subtitles.size(), 16u);
    EXPECT_EQ(subtitles.front().sourceIndex, 3);
    EXPECT_EQ(subtitles.back().sourceIndex, 18);
}

// Without a title the name is the language, or "Subtitles", plus the marks for forced and
// hearing-impaired tracks. A blank title drops the marks, and a real one is used unchanged, spaces
// included. The flags are set in all three cases.
TEST(TranscodePlan, SubtitleNames) {
    InLocale english("en_US");
    struct Case {
        MediaInfo::Subtitle source;
        TranscodePlan::Subtitle expected;
    };
    const std::vector<Case> cases{
        {{.codec = "subrip", .language = "ger", .title = "   ", .isForced = true},
         {.name = "German", .language = "de", .forced = true}},
        {{.codec = "subrip", .language = "ger", .isForced = true},
         {.name = "German (Forced)", .language = "de", .forced = true}},
        {{.codec = "ass", .language = "eng", .isForced = true, .isHearingImpaired = true},
         {.name = "English (Forced) SDH", .language = "en", .forced = true, .sdh = true}},
        {{.codec = "webvtt", .isHearingImpaired = true}, {.name = "Subtitles SDH", .sdh = true}},
        {{.codec = "mov_text"}, {.name = "Subtitles"}},
        {{.codec = "subrip", .language = "eng", .title = " Director's notes ", .isHearingImpaired = true},
         {.name = " Director's notes ", .language = "en", .sdh = true}},
    };
    for (const auto& c : cases) {
        auto info = videoInfo(1280, 720, 24);
        info.subtitles = {c.source};
        const auto subtitles = plan(info).subtitles;
        ASSERT_EQ(subtitles.size(), 1u);
        EXPECT_EQ(subtitles[0], c.expected) << c.expected.name;
    }
}

// Both three-letter codes for German, "ger" and "deu", must meet in one form. A region is dropped,
// case is ignored, and a language without a two-letter code, such as "haw", keeps its three
// letters.
TEST(LanguageNames, CodesBecomeTheirTwoLetterForm) {
    const std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>> cases{
        {"eng", "en"},
        {"ger", "de"},
        {"deu", "de"},
        {"fre", "fr"},
        {"chi", "zh"},
        {"en-us", "en"},
        {"EN", "en"},
        {"haw", "haw"},
        {"und", std::nullopt},
        {"", std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto& [code, expected] : cases)
        EXPECT_EQ(normalizeLanguageCode(code), expected) << code.value_or("(absent)");
}

TEST(LanguageNames, NamesFollowTheUsersLocale) {
    {
        InLocale english("en_US");
        EXPECT_EQ(trackDisplayName(std::nullopt, "ger", "Audio"), "German");
        EXPECT_EQ(trackDisplayName(" Commentary", "ger", "Audio"), " Commentary");
        // A blank title counts as none, and "qqq" has no language name, so the fallback word is
        // used.
        EXPECT_EQ(trackDisplayName("\t", "qqq", "Audio"), "Audio");
        EXPECT_EQ(trackDisplayName(std::nullopt, std::nullopt, "Subtitles"), "Subtitles");
    }
    {
        InLocale german("de_DE");
        EXPECT_EQ(trackDisplayName(std::nullopt, "eng", "Audio"), "Englisch");
    }
    {
        // French writes language names in lower case; a track name starts upper-case.
        InLocale french("fr_FR");
        EXPECT_EQ(trackDisplayName(std::nullopt, "ger", "Audio"), "Allemand");
    }
}

TEST(TranscodePlan, DerivedValues) {
    TranscodePlan p;
    p.duration = 100;
    p.video = {.codec = Codec::hevc,
               .tenBit = true,
               .width = 3840,
               .height = 2160,
               .range = Range::PQ,
               .bitRate = 60000000,
               .maxRate = 90000000};
    p.audio = {{.sourceIndex = 1, .mode = Mode::copy, .channels = 6, .bitRate = 640000},
               {.sourceIndex = 2, .mode = Mode::aac, .channels = 2, .bitRate = 192000}};
    p.subtitles = {{.sourceIndex = 3}, {.sourceIndex = 5}};
    // The text must stay the same for equal plans, so its field order and number format are fixed
    // here. The 0.0 stands for an absent frame rate cap, and the 100-second duration doesn't
    // appear in it.
    EXPECT_EQ(planFingerprint(p),
              "v2|hevc|true|3840x2160|60000000|PQ|false|0.0|6.0|1:copy:6:640000,2:aac:2:192000|3,5");
    // Every audio rendition is added to the video: 90000000 + 640000 + 192000. The average does
    // the same with bitRate in place of maxRate.
    EXPECT_EQ(peakBandwidth(p), 90832000);
    EXPECT_EQ(averageBandwidth(p), 60832000);
    EXPECT_EQ(planSummary(p.video), "HEVC 10-bit HDR10");

    TranscodePlan bare;
    bare.video = {
        .codec = Codec::h264, .width = 1280, .height = 720, .deinterlace = true, .fpsCap = 60.0, .bitRate = 1500000};
    // Without audio and subtitles the last two fields are empty, but their separators remain.
    EXPECT_EQ(planFingerprint(bare), "v2|h264|false|1280x720|1500000|SDR|true|60.0|6.0||");
    EXPECT_EQ(planSummary(bare.video), "H.264");
    bare.video.codec = Codec::hevc;
    bare.video.tenBit = true;
    bare.video.range = Range::HLG;
    EXPECT_EQ(planSummary(bare.video), "HEVC 10-bit HLG");
}

// shortestDecimal keeps at least one digit after the point, so whole numbers read 6.0.
// threeDecimals rounds and pads to exactly three.
TEST(TranscodePlan, NumberTexts) {
    EXPECT_EQ(shortestDecimal(6.0), "6.0");
    EXPECT_EQ(shortestDecimal(0.0), "0.0");
    EXPECT_EQ(shortestDecimal(23.976), "23.976");
    EXPECT_EQ(threeDecimals(30), "30.000");
    EXPECT_EQ(threeDecimals(29.97002997), "29.970");
}

TEST(TranscodePlan, CarriesTitleDurationAndConstants) {
    auto info = videoInfo(1280, 720, 24, 12.4);
    info.video->index = 3;
    // The quotes must arrive in the plan unescaped.
    const auto p = makeTranscodePlan("A \"quoted\" title", info, Quality::balanced, true, encoders);
    EXPECT_EQ(p.title, "A \"quoted\" title");
    EXPECT_EQ(p.duration, 12.4);
    EXPECT_EQ(p.video.sourceIndex, 3);
    EXPECT_EQ(p.segmentLength, 6.0);
    EXPECT_EQ(p.timelineOffset, 10.0);
}

}  // namespace
}  // namespace velmora

#pragma GCC diagnostic pop
