/*
 * Pins the texts and flags of the transcoding screen: the engine's encoders, decoders and ffmpeg
 * row, a session's badge, plan line and card, and the cache footer. The helpers plan, session and
 * tools build inputs with fixed values, and each test changes just the part its rule depends on.
 * One fixture swaps the process's global locale to show that numbers keep their decimal point, and
 * puts it back afterwards.
 */
#include "ui/present/transcoding.h"

#include <gtest/gtest.h>

#include <clocale>
#include <locale>

namespace velmora::ui {
namespace {

using State = TranscodeSnapshot::State;

// Every plan is VP9 to HEVC at 3840 by 2160, so plan lines differ only in bit rate and track
// counts. The tracks are default-made, since the tests need only how many there are.
TranscodePlan plan(std::int64_t bitRate, int audio, int subtitles) {
    TranscodePlan made;
    made.video.sourceCodec = "vp9";
    made.video.codec = TranscodePlan::Video::Codec::hevc;
    made.video.width = 3840;
    made.video.height = 2160;
    made.video.bitRate = bitRate;
    made.audio.resize(audio);
    made.subtitles.resize(subtitles);
    return made;
}

// The encoding slot is set in every state, even idle or failed. That lets the card tests prove
// that the card drops it unless the session is encoding, rather than merely passing on an empty
// value.
TranscodeSnapshot session(State state, std::optional<double> speed = std::nullopt) {
    TranscodeSnapshot made;
    made.id = "s1";
    made.title = "La Haine";
    made.source = "/films/La Haine.mkv";
    made.plan = plan(4'500'000, 1, 0);
    made.state = state;
    made.speed = speed;
    made.encodingSlot = 7;
    return made;
}

FFmpegTools tools(std::set<std::string> encoders) {
    return {.ffmpeg = "/usr/bin/ffmpeg",
            .ffprobe = "/usr/bin/ffprobe",
            .version = "5.1.4-0+deb12u1",
            .encoders = std::move(encoders)};
}

TEST(Transcoding, EncodersAreTheLocatedFfmpegsLibraries) {
    struct Row {
        std::optional<FFmpegTools> tools;
        bool hevc, h264;
        std::optional<std::string> builtWithout;
    };
    // A library counts only by its own name: hevc_vaapi beside libx265 adds nothing, and H.264
    // stays unavailable. In the last row there is no ffmpeg at all, so both encoders are off yet
    // no "Built without" badge appears, because that badge describes an ffmpeg that was found.
    const Row rows[] = {
        {tools({"libx265", "libx264", "aac"}), true, true, std::nullopt},
        {tools({"libx264"}), false, true, "Built without x265"},
        {tools({"libx265", "hevc_vaapi"}), true, false, "Built without x264"},
        {tools({}), false, false, "Built without x265 and x264"},
        {std::nullopt, false, false, std::nullopt},
    };
    for (const auto& row : rows) {
        const auto engine = engineTexts({.tools = row.tools, .toolsChecked = true});
        const auto label = row.builtWithout.value_or("no badge");
        // This must stop the test on a wrong size, as the lines below index both entries.
        ASSERT_EQ(engine.encoders.size(), 2u);
        EXPECT_EQ(engine.encoders[0].name, "HEVC 10-bit");
        EXPECT_EQ(engine.encoders[0].available, row.hevc) << label;
        EXPECT_EQ(engine.encoders[1].name, "H.264");
        EXPECT_EQ(engine.encoders[1].available, row.h264) << label;
        EXPECT_EQ(engine.builtWithout, row.builtWithout);
        EXPECT_EQ(engine.encoderCaption, "x265 and x264, in software");
    }
}

TEST(Transcoding, DecodersFollowTheHardwareTableOnly) {
    // Hardware names are ffprobe's codec names. "mpeg4" is put in on purpose: it has no row in the
    // table, so it must neither appear nor light up MPEG-2.
    HardwareSupport hardware{.hardwareDecoders = {"hevc", "av1", "mpeg4"}};
    const auto engine = engineTexts({.hardware = hardware});
    // The whole list is compared, so the order of the rows and the ones without hardware are
    // pinned as well as the available ones.
    const std::vector<Capability> expected{
        {"H.264", false, "H.264: no hardware support on this computer"},
        {"HEVC", true, "HEVC: in hardware"},
        {"VP9", false, "VP9: no hardware support on this computer"},
        {"AV1", true, "AV1: in hardware"},
        {"MPEG-2", false, "MPEG-2: no hardware support on this computer"},
        {"ProRes", false, "ProRes: no hardware support on this computer"},
    };
    EXPECT_EQ(engine.decoders, expected) << "MPEG-4 Part 2 in hardware is not in the table";
}

TEST(Transcoding, DecoderSentenceFollowsTheSetting) {
    EXPECT_EQ(engineTexts({.allowSoftwareDecode = true}).decoderSentence,
              "Codecs without a hardware decoder on this computer are decoded in software; encoding runs in software "
              "too.");
    EXPECT_EQ(engineTexts({.allowSoftwareDecode = false}).decoderSentence,
              "Software decoding is off: codecs without a hardware decoder on this computer aren't transcoded.");
}

TEST(Transcoding, FfmpegRowSearchesThenShowsTheFolderOrWhatToDo) {
    // No tools and no finished check means the search is still on; once toolsChecked is true, the
    // same absence reads as missing.
    const auto searching = engineTexts({.toolsChecked = false});
    EXPECT_EQ(searching.tools, EngineTexts::Tools::searching);

    const auto missing = engineTexts({.toolsChecked = true});
    EXPECT_EQ(missing.tools, EngineTexts::Tools::missing);
    EXPECT_EQ(missing.missingBadge, "Not found");
    EXPECT_EQ(missing.missingText, "Install the ffmpeg package, or choose a folder in Settings.");
    EXPECT_EQ(missing.lookAgain, "Look Again");

    // The flag is false here on purpose: tools in hand settle the row even before the check is
    // marked as done.
    const auto found = engineTexts({.tools = tools({"libx265", "libx264"}), .toolsChecked = false});
    EXPECT_EQ(found.tools, EngineTexts::Tools::found) << "found wins over the flag";
    EXPECT_EQ(found.version, "5.1.4-0+deb12u1");
    EXPECT_EQ(found.location, "/usr/bin") << "the folder, not the executable";
}

TEST(Transcoding, StateBadgePerState) {
    struct Row {
        TranscodeSnapshot session;
        StateBadge badge;
    };
    // A speed decides between two badges for the same state: without one the encoder is still
    // starting, with 2.345 it reads 2.3. Only the paused badge carries a tooltip, in the last
    // field.
    const Row rows[] = {
        {session(State::idle), {"Idle", "", "secondary", ""}},
        {session(State::encoding), {"Starting\u2026", "waveform", "accent", ""}},
        {session(State::encoding, 2.345), {"Encoding \u00b7 2.3\u00d7", "waveform", "accent", ""}},
        {session(State::paused),
         {"Ahead of the viewer", "pause.fill", "secondary", "Paused until the viewer catches up"}},
        {session(State::finished), {"Complete", "checkmark", "success", ""}},
        {session(State::failed), {"Failed", "xmark.octagon", "failure", ""}},
    };
    for (const auto& row : rows) EXPECT_EQ(stateBadge(row.session), row.badge) << rawValue(row.session.state);
}

TEST(Transcoding, PlanLineCountsTracks) {
    struct Row {
        TranscodePlan plan;
        std::string line;
    };
    // A kind of track with a count of zero is left out together with its separator. "audio" stays
    // the same for one or two, while "subtitle" takes a plural. The bit rate keeps its decimal
    // even when whole: 12'000'000 / 1'000'000 shows as 12.0.
    const Row rows[] = {
        {plan(4'500'000, 2, 0), "VP9 \u2192 HEVC 3840\u00d72160 \u00b7 4.5 Mb/s \u00b7 2 audio"},
        {plan(4'500'000, 1, 1), "VP9 \u2192 HEVC 3840\u00d72160 \u00b7 4.5 Mb/s \u00b7 1 audio \u00b7 1 subtitle"},
        {plan(12'000'000, 0, 2), "VP9 \u2192 HEVC 3840\u00d72160 \u00b7 12.0 Mb/s \u00b7 2 subtitles"},
        {plan(0, 0, 0), "VP9 \u2192 HEVC 3840\u00d72160 \u00b7 0.0 Mb/s"},
    };
    for (const auto& row : rows) EXPECT_EQ(planLine(row.plan), row.line);
}

// A locale whose decimal point is a comma, for the C library too when the system has one.
class CommaLocale : public testing::Test {
protected:
    // Stands in when none of the named locales is installed. It changes the decimal point for C++
    // streams and nothing else.
    struct Comma : std::numpunct<char> {
        char do_decimal_point() const override { return ','; }
    };
    // Setting a named locale as global also sets the C library's locale, so printf-style
    // formatting would use the comma too. That makes a named one the stronger test and the reason
    // to try those first.
    void SetUp() override {
        saved_ = std::locale();
        for (const char* name : {"de_DE.UTF-8", "fr_FR.UTF-8", "de_DE.utf8", "fr_FR.utf8"}) {
            try {
                // The constructor throws runtime_error for a name the system lacks, which moves
                // the loop on to the next name.
                std::locale::global(std::locale(name));
                return;
            } catch (const std::runtime_error&) {}
        }
        // The locale takes ownership of the facet, so the new needs no delete. A locale built this
        // way has no name, so it can't be relied on to change the C library's.
        std::locale::global(std::locale(std::locale::classic(), new Comma));
    }
    // The global locale belongs to the whole process, so tests that run after this one would
    // format with a comma if it stayed. The C library's setting is put back explicitly as well.
    void TearDown() override {
        std::locale::global(saved_);
        std::setlocale(LC_ALL, "C");
    }
    std::locale saved_;
};

TEST_F(CommaLocale, PlanLineAndSpeedKeepTheirPoint) {
    // These inputs match rows of the tests above, and so do the expected texts: the locale must
    // make no difference.
    EXPECT_EQ(planLine(plan(4'500'000, 1, 0)), "VP9 \u2192 HEVC 3840\u00d72160 \u00b7 4.5 Mb/s \u00b7 1 audio");
    EXPECT_EQ(stateBadge(session(State::encoding, 2.345)).text, "Encoding \u00b7 2.3\u00d7");
}

TEST(Transcoding, SessionCardActionsPerState) {
    struct Row {
        State state;
        bool stop;
        bool encodingMark;
    };
    // Stop is offered while a transcode is running or paused. A paused one can be stopped, but it
    // has neither the encoding mark nor the pulse.
    const Row rows[] = {
        {State::idle, false, false},     {State::encoding, true, true}, {State::paused, true, false},
        {State::finished, false, false}, {State::failed, false, false},
    };
    for (const auto& row : rows) {
        const auto card = sessionCard(session(row.state), "http://127.0.0.1:8790/hls/s1/La%20Haine.m3u8");
        EXPECT_EQ(card.stopEnabled, row.stop) << rawValue(row.state);
        EXPECT_EQ(card.encodingSlot.has_value(), row.encodingMark) << rawValue(row.state);
        EXPECT_EQ(card.pulsing, row.encodingMark) << rawValue(row.state);
    }
}

TEST(Transcoding, SessionCardPreviewSourceAndFailure) {
    auto failed = session(State::failed);
    failed.failure = "ffmpeg exited with status 1.";
    failed.readySlots = {0, 1, 2};
    failed.hardwareDecode = true;
    // Passing no URL stands for a server without a port. The card must then carry no preview link,
    // though its tooltip text is still filled in.
    const auto card = sessionCard(failed, std::nullopt);
    EXPECT_FALSE(card.previewURL) << "no server port: no Preview";
    EXPECT_EQ(card.sourcePath, "/films/La Haine.mkv");
    EXPECT_EQ(card.failure, "ffmpeg exited with status 1.");
    EXPECT_EQ(card.decodeBadge, "Hardware decode");
    // The total comes from segmentCount on the same plan, so this checks the wording and the 3
    // ready slots without fixing how segments are counted.
    EXPECT_EQ(card.segments, "3 of " + std::to_string(segmentCount(failed.plan)) + " segments ready");
    EXPECT_EQ(card.previewTooltip, "Watch the stream on this computer");

    auto link = session(State::encoding);
    // The source starts with "https", not "/", which is what tells a link from a file on disk.
    link.source = "https://cdn.example/show/manifest.mpd";
    const auto linkCard = sessionCard(link, "http://127.0.0.1:8790/hls/s1/x.m3u8");
    EXPECT_FALSE(linkCard.sourcePath) << "a link has no Show Source";
    EXPECT_EQ(linkCard.previewURL, "http://127.0.0.1:8790/hls/s1/x.m3u8");
    EXPECT_FALSE(linkCard.failure);
    EXPECT_EQ(linkCard.decodeBadge, "Software decode");
}

TEST(Transcoding, CacheFooterClearsUnlessEmptyAndIdle) {
    struct Row {
        std::int64_t bytes;
        std::size_t sessions;
        std::string size;
        bool enabled;
    };
    // The button is off only when there is nothing to clear and nothing to stop: 0 bytes with one
    // session still enables it. The sizes are decimal: 12'300'000 bytes read as 12 MB without a
    // fraction, 1'500'000'000 as 1.5 GB with one.
    const Row rows[] = {
        {0, 0, "Segment cache: 0 bytes of 20 GB", false},
        {0, 1, "Segment cache: 0 bytes of 20 GB", true},
        {12'300'000, 0, "Segment cache: 12 MB of 20 GB", true},
        {1'500'000'000, 2, "Segment cache: 1.5 GB of 20 GB", true},
    };
    for (const auto& row : rows) {
        const auto footer = cacheFooter(row.bytes, 20, row.sessions);
        EXPECT_EQ(footer.size, row.size);
        EXPECT_EQ(footer.buttonEnabled, row.enabled) << row.size << ", " << row.sessions << " sessions";
    }
    const auto footer = cacheFooter(0, 20, 0);
    EXPECT_EQ(footer.button, "Clear Cache\u2026");
    EXPECT_EQ(footer.confirmTitle, "Clear the segment cache?");
    EXPECT_EQ(footer.confirmButton, "Clear Cache");
}

}  // namespace
}  // namespace velmora::ui
