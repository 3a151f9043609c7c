#include "media/audio_remux_policy.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace velmora {
namespace {

using enum PathBAudioPlan;

TEST(AudioRemuxPolicy, PlanPerCodec) {
    const std::pair<const char*, PathBAudioPlan> cases[] = {
        {"eac3", passthrough},    {"EAC3", passthrough},       {"ac3", passthrough},        {"aac", passthrough},
        {"alac", passthrough},    {"truehd", reencodeFLAC},    {"mlp", reencodeFLAC},       {"dts", reencodeEAC3},
        {"dca", reencodeEAC3},    {"flac", reencodeFLAC},      {"mp3", reencodeEAC3},       {"opus", reencodeEAC3},
        {"vorbis", reencodeEAC3}, {"pcm_s16le", reencodeFLAC}, {"PCM_F32BE", reencodeFLAC}, {"pcm_", reencodeFLAC},
        {"pcm", reencodeEAC3},    {"", reencodeEAC3},          {"wmav2", reencodeEAC3},     {"aac_latm", reencodeEAC3},
    };
    for (const auto& [codec, plan] : cases) {
        AudioTrackFacts track;
        track.codecName = codec;
        EXPECT_EQ(pathBAudioPlan(track), plan) << codec;
    }
}

TEST(AudioRemuxPolicy, TableHasTenRowsInOrder) {
    const auto& rows = AudioRemuxPolicy::audioPolicyRows();
    ASSERT_EQ(rows.size(), 10u);
    EXPECT_EQ(rows[0].codecs, std::vector<std::string>{"eac3"});
    EXPECT_EQ(rows[0].note, "Atmos kept: CHANNELS=\"16/JOC\" and the dec3 Atmos flag (EAC3Atmos).");
    EXPECT_EQ(rows[4].codecs, (std::vector<std::string>{"truehd", "mlp"}));
    EXPECT_EQ(rows[9].codecs, std::vector<std::string>{"pcm_"});
    EXPECT_EQ(rows[9].appleTV, "listed (WAV / AIFF)");
}

TEST(PathBAudioPlan, EncodesAsItsCaseName) {
    EXPECT_EQ(nlohmann::json(objectAudioAPAC), "objectAudioAPAC");
    EXPECT_EQ(nlohmann::json("reencodeFLAC").get<PathBAudioPlan>(), reencodeFLAC);
    EXPECT_THROW(nlohmann::json("flac").get<PathBAudioPlan>(), std::exception);
}

}  // namespace
}  // namespace velmora
