/*
 * Checks how probed video facts and manifest entries turn into track descriptions: facts for one
 * representation, audio names and groups, unique names with defaults, and bandwidths. The tests
 * fill manifest structs in memory, call the functions directly and compare plain values, so no XML
 * is parsed here. makeAudioTrack describes one track from a representation and its adaptation set,
 * while uniqueTrackNames takes a whole list, because unique names and defaults depend on the other
 * tracks.
 */
#include "streams/dash_renditions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora {
namespace {

using Manifest = DASHManifest;

// The probe result that the facts test starts from. It sets no Dolby Vision record, so a check
// that needs one adds it to its own copy.
VideoFacts probedHD() {
    VideoFacts facts;
    facts.codecName = "hevc";
    facts.codecTag = "hvc1";
    facts.width = 1920;
    facts.height = 1080;
    facts.fps = 24;
    facts.bitDepth = 10;
    facts.transfer = VideoFacts::Transfer::pq;
    facts.bitRate = 9000000;
    return facts;
}

TEST(DASHRenditions, RepresentationFactsTakeTheRepresentationsOwnSizeAndRate) {
    Manifest::Representation smaller;
    smaller.width = 1280;
    smaller.height = 720;
    // Zero counts as an unstated rate: the result must keep the probe's 24 instead of becoming 0.
    smaller.frameRate = 0;
    smaller.bandwidth = 3000000;

    VideoFacts hdr10 = probedHD();
    const auto judged = representationFacts(hdr10, smaller);
    // Copying the whole probe and changing three fields makes the comparison also cover what must
    // stay, such as codec, transfer and bit depth.
    VideoFacts expected = hdr10;
    expected.width = 1280;
    expected.height = 720;
    expected.bitRate = 3000000;
    EXPECT_EQ(judged, expected) << "a frame rate of 0 keeps the probed rate; everything else is the probe's";

    VideoFacts dolbyVision = probedHD();
    dolbyVision.dolbyVision = VideoFacts::DolbyVision{8, 9, 1, false};
    const auto withRecord = representationFacts(dolbyVision, smaller);
    ASSERT_TRUE(withRecord.dolbyVision);
    // The record starts at level 9, but a new picture size makes the level be worked out again,
    // from 1280x720 at the kept rate of 24. Profile and compatibility ID stay as probed.
    EXPECT_EQ(withRecord.dolbyVision->level, dolbyVisionLevel(1280, 720, 24));
    EXPECT_EQ(withRecord.dolbyVision->profile, 8);
    EXPECT_EQ(withRecord.dolbyVision->compatibilityID, 1);

    // With no size of its own, this representation keeps the probed level although 60 replaces 24.
    // Bandwidth has no such fallback: it is left unset here, and the bit rate becomes 0 rather
    // than the probed 9,000,000.
    Manifest::Representation fasterOnly;
    fasterOnly.frameRate = 60;
    const auto faster = representationFacts(dolbyVision, fasterOnly);
    EXPECT_EQ(faster.fps, 60);
    EXPECT_EQ(faster.dolbyVision->level, 9) << "a new rate alone keeps the level";
    EXPECT_EQ(faster.bitRate, 0);
}

TEST(DASHRenditions, AudioTracksAreNamedFromLanguageLabelAndChannels) {
    struct Case {
        std::string message;
        std::optional<std::string> language;
        std::optional<std::string> label;
        bool atmos;
        std::string codecs;
        std::optional<std::int64_t> channels;
        std::string name;
        std::optional<std::string> trackLanguage;
        std::string channelsText;
        std::string trackCodecs;
        std::string group;
    };
    const std::vector<Case> cases = {
        {"Atmos E-AC-3", "en", std::nullopt, true, "ec-3", 6, "English Atmos", "en", "16/JOC", "ec-3", "aud-ec-3"},
        {"Atmos in another family", "en", std::nullopt, true, "ac-4.02.01.00", std::nullopt, "English Atmos", "en", "2",
         "ac-4.02.01.00", "aud-ac-4"},
        {"six-channel AAC", "de", std::nullopt, false, "mp4a.40.2", 6, "German 5.1", "de", "6", "mp4a.40.2",
         "aud-mp4a"},
        {"a label wins", "de", "Deutsch", false, "mp4a.40.2", 6, "Deutsch", "de", "6", "mp4a.40.2", "aud-mp4a"},
        {"und", "und", std::nullopt, false, "mp4a.40.2", std::nullopt, "Audio Stereo", normalizedLanguage("und"), "2",
         "mp4a.40.2", "aud-mp4a"},
        {"mono", std::nullopt, std::nullopt, false, "mp4a", 1, "Audio Mono", std::nullopt, "1", "mp4a.40.2",
         "aud-mp4a"},
        {"eight channels", "en-GB", std::nullopt, false, "ec-3", 8, "English (United Kingdom) 7.1", "en", "8", "ec-3",
         "aud-ec-3"},
        {"no language, a label", std::nullopt, "Commentary", false, "ac-3", 2, "Commentary", std::nullopt, "2", "ac-3",
         "aud-ac-3"},
        {"a count of zero", std::nullopt, std::nullopt, false, "opus", 0, "Audio Stereo", std::nullopt, "0", "opus",
         "aud-opus"},
        {"no codecs", std::nullopt, std::nullopt, false, "", 2, "Audio Stereo", std::nullopt, "2", "", "aud-a"},
    };
    for (const auto& c : cases) {
        Manifest::AdaptationSet set;
        set.kind = Manifest::AdaptationSet::Kind::audio;
        set.language = c.language;
        set.label = c.label;
        set.isAtmos = c.atmos;
        Manifest::Representation representation;
        representation.id = "a1";
        representation.codecs = c.codecs;
        representation.channels = c.channels;
        // The margin is a quarter: 128,000 x 1.25 is the 160,000 expected below.
        representation.bandwidth = 128000;
        const auto track = makeAudioTrack(representation, set, 3, audioCodecFamily(c.codecs));
        EXPECT_EQ(track.name, c.name) << c.message;
        EXPECT_EQ(track.language, c.trackLanguage) << c.message;
        EXPECT_EQ(track.channels, c.channelsText) << c.message;
        EXPECT_EQ(track.codecs, c.trackCodecs) << c.message;
        EXPECT_EQ(track.group, c.group) << c.message;
        EXPECT_EQ(track.kind, DASHTrack::Kind::audio);
        EXPECT_EQ(track.setIndex, 3);
        EXPECT_EQ(track.representationID, "a1");
        // No segment sizes known: the declared bandwidth with its margin.
        EXPECT_EQ(track.bandwidth, 160000);
        EXPECT_EQ(track.averageBandwidth, std::nullopt);
        EXPECT_FALSE(track.isDefault) << c.message;
    }
    Manifest::AdaptationSet main;
    // The main role counts even when it is not first in the list. The sets in the table have no
    // roles, so their tracks are not defaults.
    main.roles = {"alternate", "main"};
    EXPECT_TRUE(makeAudioTrack({}, main, 0, "aac").isDefault);
}

TEST(DASHRenditions, LanguageNames) {
    EXPECT_EQ(languageDisplayName(std::string("en")), "English");
    EXPECT_EQ(languageDisplayName(std::string("pt-BR")), "Portuguese (Brazil)");
    EXPECT_EQ(languageDisplayName(std::string("zz")), "zz") << "no English name: the tag";
    // An undetermined, empty or absent language gives no name at all, which leaves the fallback
    // word to the caller; the track table above expects "Audio" there.
    EXPECT_EQ(languageDisplayName(std::string("und")), std::nullopt);
    EXPECT_EQ(languageDisplayName(std::string("")), std::nullopt);
    EXPECT_EQ(languageDisplayName(std::nullopt), std::nullopt);
    // The primary subtag is kept, with either a hyphen or an underscore accepted as the separator.
    EXPECT_EQ(normalizedLanguage("en-US"), "en");
    EXPECT_EQ(normalizedLanguage("fr_CA"), "fr");
    EXPECT_EQ(normalizedLanguage("de"), "de");
    EXPECT_EQ(normalizedLanguage(""), "");
}

TEST(DASHRenditions, UniqueNamesNumbersAndDefaults) {
    auto track = [](std::string name, std::optional<std::string> group, bool isDefault = false) {
        DASHTrack t;
        t.kind = DASHTrack::Kind::audio;
        // The starting index 9 is no position in the lists below, so the expected 0 to 5 can come
        // only from renumbering.
        t.index = 9;
        t.name = std::move(name);
        t.group = std::move(group);
        t.isDefault = isDefault;
        return t;
    };
    // Names are counted per group. The aud-mp4a tracks at 0, 2 and 3 become plain, (2) and (3),
    // while the one in aud-ec-3 keeps its plain name. Tracks without a group are counted together,
    // apart from the named groups.
    const auto named = uniqueTrackNames({track("English Stereo", "aud-mp4a"), track("English Stereo", "aud-ec-3"),
                                         track("English Stereo", "aud-mp4a"), track("English Stereo", "aud-mp4a", true),
                                         track("English Stereo", std::nullopt), track("English Stereo", std::nullopt)});
    std::vector<std::string> names;
    std::vector<std::int64_t> indexes;
    std::vector<bool> defaults;
    for (const auto& t : named) {
        names.push_back(t.name);
        indexes.push_back(t.index);
        defaults.push_back(t.isDefault);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"English Stereo", "English Stereo", "English Stereo (2)",
                                               "English Stereo (3)", "English Stereo", "English Stereo (2)"}));
    EXPECT_EQ(indexes, (std::vector<std::int64_t>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(defaults, (std::vector<bool>{false, true, false, true, false, false}))
        << "a group with a default keeps it; one without gets its first; no group is left alone";

    // A default is added where a group has none, but several existing defaults are not reduced to
    // one.
    const auto twoDefaults = uniqueTrackNames({track("A", "g", true), track("B", "g", true)});
    EXPECT_TRUE(twoDefaults[0].isDefault && twoDefaults[1].isDefault);
}

TEST(DASHRenditions, AudioGroupsByFamily) {
    std::vector<Manifest::Representation> representations(4);
    representations[0].codecs = "mp4a.40.2";
    representations[0].id = "a";
    representations[1].codecs = "ec-3";
    representations[1].id = "b";
    representations[2].codecs = "mp4a.40.5";
    representations[2].id = "c";
    // Sharing the mp4a prefix does not make this one AAC: the aac group below holds just "a" and
    // "c", and the size check leaves no room for a third group.
    representations[3].codecs = "mp4a.a6";
    representations[3].id = "d";
    const auto groups = groupByAudioFamily(representations);
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups.at("aac").size(), 2u);
    EXPECT_EQ(groups.at("aac")[1].id, "c");
    EXPECT_EQ(groups.at("eac3")[0].id, "b");
    EXPECT_EQ(groups.begin()->first, "aac");
}

TEST(DASHRenditions, BandwidthIsThePeakSegmentRateWhereSegmentSizesAreKnown) {
    using Reference = DASHManifest::Reference;
    // Builds segments that lie back to back in one file. Ranges include their last byte, so
    // 250,000 bytes from offset 0 end at 249,999. The timescale makes the ticks milliseconds. With
    // ranged false, the sizes never reach the representation.
    auto listed = [](std::vector<std::pair<std::int64_t, std::int64_t>> sizesAndTicks, bool ranged = true) {
        DASHManifest::Representation representation;
        representation.bandwidth = 800000;
        DASHManifest::SegmentList list;
        list.timescale = 1000;
        std::vector<std::int64_t> durations;
        std::int64_t offset = 0;
        for (const auto& [size, ticks] : sizesAndTicks) {
            Reference reference{"https://cdn.example/v.mp4", std::nullopt};
            if (ranged) reference.range = DASHByteRange{offset, offset + size - 1};
            offset += size;
            list.segments.push_back(reference);
            durations.push_back(ticks);
        }
        list.durations = durations;
        representation.addressing = list;
        return representation;
    };
    struct Row {
        const char* message;
        DASHManifest::Representation representation;
        std::int64_t peak;
        std::optional<std::int64_t> average;
    };
    // The average is total bits over total time: 350,000 bytes in 4 s is 700,000, and 160,000
    // bytes in 2.5 s is 512,000. The short segment sets its row's peak, 60,000 bytes in 0.5 s. The
    // fallback gives 800,000 x 1.25, which equals the first row's peak, so the absent average is
    // what tells the two paths apart. The last row has a list with no segments in it.
    const std::vector<Row> rows = {
        // 250,000 bytes in 2 s is 1,000,000 bit/s; 100,000 bytes in 2 s is 400,000.
        {"sizes from an index", listed({{250000, 2000}, {100000, 2000}}), 1000000, 700000},
        {"a short last segment counts by its own length", listed({{100000, 2000}, {60000, 500}}), 960000, 512000},
        {"no ranges: the declared bandwidth and a margin", listed({{1, 2000}}, false), 1000000, std::nullopt},
        {"no segment list", listed({}), 1000000, std::nullopt},
    };
    for (const auto& row : rows) {
        const auto measured = hlsBandwidths(row.representation);
        EXPECT_EQ(measured.peak, row.peak) << row.message;
        EXPECT_EQ(measured.average, row.average) << row.message;
    }
}

}  // namespace
}  // namespace velmora
