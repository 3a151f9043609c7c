/*
 * Packs probe outcomes into compact strings and checks that unpacking returns an equal outcome.
 * The packer keeps the texts itself and a packed string relies on them, so a string is unpacked by
 * the same packer that made it. One test packs a mixed set before unpacking any of it; the other
 * packs a thousand near-identical outcomes to show that repeated texts add neither entries nor
 * length.
 */
#include "media/packed_outcome.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace velmora {
namespace {

// Fills the optional fields as well, with non-ASCII text, a negative rotation and the largest
// 64-bit bit rate, so that a field lost or narrowed in packing shows up as a difference.
ProbeOutcome everyFieldSet() {
    MediaInfo info;
    info.formatName = "matroska,webm";
    info.duration = 5423.125;
    info.bitRate = 18'000'000;
    info.video = MediaInfo::Video{0,
                                  "hevc",
                                  "Main 10",
                                  3840,
                                  2160,
                                  23.976023976023978,
                                  "yuv420p10le",
                                  10,
                                  "smpte2084",
                                  "bt2020",
                                  "bt2020nc",
                                  "tt",
                                  -90,
                                  std::numeric_limits<std::int64_t>::max()};
    // The second track has an absent language beside an empty title: the two must stay distinct
    // after unpacking.
    info.audio = {
        MediaInfo::Audio{1, "eac3", std::nullopt, 6, "deu", "Deutsch · Dolby Digital Plus", true, 640000},
        MediaInfo::Audio{2, "aac", "LC", 2, std::nullopt, "", false, std::nullopt},
    };
    info.subtitles = {MediaInfo::Subtitle{3, "subrip", "fra", "Français (forcé)", false, true, false},
                      MediaInfo::Subtitle{4, "hdmv_pgs_subtitle", std::nullopt, std::nullopt, true, false, true}};
    return ProbeOutcome{info, Verdict::transcode("HEVC 3840×2160 HDR10 · over the decoder's ceiling"),
                        "mkv_remux → hevc_main10 → hdr10"};
}

TEST(OutcomePacker, GivesBackEveryOutcomeExactly) {
    // Takes the other end of the ranges: the smallest 64-bit index, a bit rate of -1, a zero
    // duration and an empty verdict text.
    ProbeOutcome negative = everyFieldSet();
    negative.info.video->index = std::numeric_limits<std::int64_t>::min();
    negative.info.bitRate = -1;
    negative.info.duration = 0.0;
    negative.verdict = Verdict::direct("");

    ProbeOutcome audioOnly;
    audioOnly.info.formatName = "mp3";
    audioOnly.info.audio = {MediaInfo::Audio{0, "mp3", std::nullopt, 2, std::nullopt, std::nullopt, false, 320000}};
    audioOnly.verdict = Verdict::direct(std::string(audioOnlyVerdictText));

    const std::vector<ProbeOutcome> cases = {
        ProbeOutcome{},
        ProbeOutcome{MediaInfo{}, Verdict::unreadable("/films/a.mkv: Invalid data found when processing input"),
                     std::nullopt},
        everyFieldSet(),
        negative,
        audioOnly,
    };
    OutcomePacker packer;
    std::vector<std::string> packed;
    for (const auto& outcome : cases) packed.push_back(packer.pack(outcome));
    // Unpacked after all were packed: later texts must not disturb earlier ones.
    for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(packer.unpack(packed[i]), cases[i]) << "case " << i;
}

TEST(OutcomePacker, KeepsEachTextOnceAndStaysSmall) {
    OutcomePacker packer;
    std::size_t largest = 0;
    for (int i = 0; i < 1000; ++i) {
        ProbeOutcome outcome = everyFieldSet();
        // Only numbers change between rounds, so the texts seen in round 0 are the ones met in the
        // other 999.
        outcome.info.duration = i * 1.5;
        outcome.info.video->bitRate = 1000 * i;
        const std::string packed = packer.pack(outcome);
        largest = std::max(largest, packed.size());
        ASSERT_EQ(packer.unpack(packed), outcome);
    }
    // Every text of the outcome counted once, the empty title among them.
    EXPECT_EQ(packer.textCount(), 20u);
    // The texts alone come to more than 200 bytes, so this bound holds only if they are kept
    // outside the packed string.
    EXPECT_LT(largest, 120u);
}

}  // namespace
}  // namespace velmora
