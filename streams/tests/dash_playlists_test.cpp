/*
 * Pins down the exact text of HLS playlists built from DASH tracks and entries, and the small
 * functions that name tracks and classify codecs. Two helpers build tracks, which the master
 * playlist tests pass on in a chosen order and compare with one whole expected string, so a
 * changed attribute order, tag or line break fails them. The media playlist test does the same
 * with lists of entries. The tests share nothing but one constant header, so they can run in any
 * order.
 */
#include "streams/dash_playlists.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora {
namespace {

using TrackKind = DASHTrack::Kind;

// Fields not set here keep their defaults, and tests rely on that: a track straight from this
// helper gives a variant line without RESOLUTION, FRAME-RATE or VIDEO-RANGE.
DASHTrack videoTrack(std::int64_t index, std::int64_t bandwidth, std::string codecs) {
    DASHTrack track;
    track.kind = TrackKind::video;
    track.index = index;
    track.bandwidth = bandwidth;
    track.codecs = std::move(codecs);
    return track;
}

// A nullopt group is a case of its own: the playlist then writes GROUP-ID "aud" for the rendition
// but puts no AUDIO attribute on the variant.
DASHTrack audioTrack(std::int64_t index, std::int64_t bandwidth, std::string codecs, std::optional<std::string> group,
                     std::string name) {
    DASHTrack track;
    track.kind = TrackKind::audio;
    track.index = index;
    track.bandwidth = bandwidth;
    track.codecs = std::move(codecs);
    track.group = std::move(group);
    track.name = std::move(name);
    return track;
}

// Expected start of a master playlist titled "Show". A new header tag has to be added here and in
// the escaped title test, which spells its header out.
const std::string playlistHeader =
    "#EXTM3U\n#EXT-X-VERSION:7\n#EXT-X-INDEPENDENT-SEGMENTS\n"
    "#EXT-X-SESSION-DATA:DATA-ID=\"com.apple.hls.title\",VALUE=\"Show\"\n";

TEST(DASHMasterPlaylist, EmptyAndEscapedTitles) {
    EXPECT_EQ(dashMasterPlaylist("Show", {}, "p/"), playlistHeader);
    // A double quote would end a quoted attribute value and a line break would end the tag, so
    // single quotes and a space are expected in their place.
    auto track = audioTrack(0, 1, "mp4a.40.2", std::nullopt, "Say \"hi\"\nnow");
    // With no video the audio track itself becomes the variant, with its own bandwidth, codecs and
    // playlist. CLOSED-CAPTIONS=NONE appears on variants with video but not here.
    EXPECT_EQ(
        dashMasterPlaylist("A \"B\"\nC", {track}, ""),
        "#EXTM3U\n#EXT-X-VERSION:7\n#EXT-X-INDEPENDENT-SEGMENTS\n"
        "#EXT-X-SESSION-DATA:DATA-ID=\"com.apple.hls.title\",VALUE=\"A 'B' C\"\n"
        "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aud\",NAME=\"Say 'hi' now\",DEFAULT=NO,AUTOSELECT=YES,URI=\"a0.m3u8\"\n"
        "#EXT-X-STREAM-INF:BANDWIDTH=1,CODECS=\"mp4a.40.2\"\na0.m3u8\n")
        << "an audio-only plan without groups";
}

TEST(DASHMasterPlaylist, VariantsPerAudioGroupWithAllAttributes) {
    auto high = videoTrack(0, 5000000, "hvc1.2.4.L153.B0");
    high.width = 3840;
    high.height = 2160;
    high.frameRate = 23.976023;
    high.videoRange = "PQ";
    high.supplementalCodecs = "dvh1.08.06/db1p";
    auto low = videoTrack(1, 1000000, "avc1.64001f");
    low.width = 1280;  // no height: no RESOLUTION
    low.frameRate = 25;
    // Ties with `high` at 5000000 and is passed after it, so the expected text also fixes that
    // equal bandwidths keep their input order.
    auto same = videoTrack(2, 5000000, "avc1.640028");
    auto ec3 = audioTrack(0, 768000, "ec-3", "aud-ec-3", "English Atmos");
    ec3.language = "en";
    ec3.channels = "16/JOC";
    ec3.isDefault = true;
    auto aac = audioTrack(1, 128000, "mp4a.40.2", "aud-mp4a", "English Stereo");
    // Its 96000 is below the 128000 of its group's other track and doesn't change the sum, but its
    // codec still joins the CODECS list.
    auto aac2 = audioTrack(2, 96000, "mp4a.40.5", "aud-mp4a", "German Stereo");
    DASHTrack subtitles;
    subtitles.kind = TrackKind::subtitles;
    subtitles.name = "English";
    subtitles.language = "en";

    // Each audio group is crossed with each video track, 2 x 3 = 6 variants. Groups come in the
    // order of their first track, and bandwidth rises within a group although `high` was passed
    // first. A variant adds the group's largest audio bandwidth to the video's: 1000000 + 768000 =
    // 1768000, or 1000000 + 128000 = 1128000.
    EXPECT_EQ(
        dashMasterPlaylist("Show", {high, ec3, low, aac, subtitles, aac2, same}, "/dash/d1/"),
        playlistHeader +
            "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aud-ec-3\",NAME=\"English Atmos\",DEFAULT=YES,AUTOSELECT=YES,"
            "LANGUAGE=\"en\",CHANNELS=\"16/JOC\",URI=\"/dash/d1/a0.m3u8\"\n"
            "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aud-mp4a\",NAME=\"English Stereo\",DEFAULT=NO,AUTOSELECT=YES,"
            "URI=\"/dash/d1/a1.m3u8\"\n"
            "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aud-mp4a\",NAME=\"German Stereo\",DEFAULT=NO,AUTOSELECT=YES,"
            "URI=\"/dash/d1/a2.m3u8\"\n"
            "#EXT-X-MEDIA:TYPE=SUBTITLES,GROUP-ID=\"subs\",NAME=\"English\",DEFAULT=NO,AUTOSELECT=YES,"
            "LANGUAGE=\"en\",URI=\"/dash/d1/t0.m3u8\"\n"
            "#EXT-X-STREAM-INF:BANDWIDTH=1768000,CODECS=\"avc1.64001f,ec-3\",FRAME-RATE=25.000,AUDIO=\"aud-ec-3\","
            "SUBTITLES=\"subs\",CLOSED-CAPTIONS=NONE\n/dash/d1/v1.m3u8\n"
            "#EXT-X-STREAM-INF:BANDWIDTH=5768000,CODECS=\"hvc1.2.4.L153.B0,ec-3\","
            "SUPPLEMENTAL-CODECS=\"dvh1.08.06/db1p\",RESOLUTION=3840x2160,FRAME-RATE=23.976,VIDEO-RANGE=PQ,"
            "AUDIO=\"aud-ec-3\",SUBTITLES=\"subs\",CLOSED-CAPTIONS=NONE\n/dash/d1/v0.m3u8\n"
            "#EXT-X-STREAM-INF:BANDWIDTH=5768000,CODECS=\"avc1.640028,ec-3\",AUDIO=\"aud-ec-3\","
            "SUBTITLES=\"subs\",CLOSED-CAPTIONS=NONE\n/dash/d1/v2.m3u8\n"
            "#EXT-X-STREAM-INF:BANDWIDTH=1128000,CODECS=\"avc1.64001f,mp4a.40.2,mp4a.40.5\",FRAME-RATE=25.000,"
            "AUDIO=\"aud-mp4a\",SUBTITLES=\"subs\",CLOSED-CAPTIONS=NONE\n/dash/d1/v1.m3u8\n"
            "#EXT-X-STREAM-INF:BANDWIDTH=5128000,CODECS=\"hvc1.2.4.L153.B0,mp4a.40.2,mp4a.40.5\","
            "SUPPLEMENTAL-CODECS=\"dvh1.08.06/db1p\",RESOLUTION=3840x2160,FRAME-RATE=23.976,VIDEO-RANGE=PQ,"
            "AUDIO=\"aud-mp4a\",SUBTITLES=\"subs\",CLOSED-CAPTIONS=NONE\n/dash/d1/v0.m3u8\n"
            "#EXT-X-STREAM-INF:BANDWIDTH=5128000,CODECS=\"avc1.640028,mp4a.40.2,mp4a.40.5\",AUDIO=\"aud-mp4a\","
            "SUBTITLES=\"subs\",CLOSED-CAPTIONS=NONE\n/dash/d1/v2.m3u8\n");
}

TEST(DASHMasterPlaylist, UngroupedAudioStillCountsAndAudioOnlyGroups) {
    EXPECT_EQ(
        dashMasterPlaylist(
            "Show", {videoTrack(0, 1000, "avc1.4d401f"), audioTrack(0, 200, "mp4a.40.2", std::nullopt, "Audio Stereo")},
            ""),
        playlistHeader +
            "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aud\",NAME=\"Audio Stereo\",DEFAULT=NO,AUTOSELECT=YES,"
            "URI=\"a0.m3u8\"\n"
            "#EXT-X-STREAM-INF:BANDWIDTH=1200,CODECS=\"avc1.4d401f,mp4a.40.2\",CLOSED-CAPTIONS=NONE\nv0.m3u8\n");
    // Without video there is one variant per group. It points at the group's first track but takes
    // the largest bandwidth: 100 and 300 give BANDWIDTH=300 above a1.m3u8. The codec both tracks
    // share is written once.
    EXPECT_EQ(dashMasterPlaylist(
                  "Show",
                  {audioTrack(0, 200, "ec-3", "aud-ec-3", "A"), audioTrack(1, 100, "mp4a.40.2", "aud-mp4a", "B"),
                   audioTrack(2, 300, "mp4a.40.2", "aud-mp4a", "C")},
                  ""),
              playlistHeader +
                  "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aud-ec-3\",NAME=\"A\",DEFAULT=NO,AUTOSELECT=YES,URI=\"a0.m3u8\"\n"
                  "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aud-mp4a\",NAME=\"B\",DEFAULT=NO,AUTOSELECT=YES,URI=\"a1.m3u8\"\n"
                  "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aud-mp4a\",NAME=\"C\",DEFAULT=NO,AUTOSELECT=YES,URI=\"a2.m3u8\"\n"
                  "#EXT-X-STREAM-INF:BANDWIDTH=200,CODECS=\"ec-3\",AUDIO=\"aud-ec-3\"\na0.m3u8\n"
                  "#EXT-X-STREAM-INF:BANDWIDTH=300,CODECS=\"mp4a.40.2\",AUDIO=\"aud-mp4a\"\na1.m3u8\n");
}

TEST(DASHMediaPlaylist, HeadersTargetDurationsMapsAndRanges) {
    // An empty list still gives a complete playlist, with a target duration of 1 and not 0.
    EXPECT_EQ(dashMediaPlaylist({}, 0, 0, false),
              "#EXTM3U\n#EXT-X-VERSION:7\n#EXT-X-TARGETDURATION:1\n#EXT-X-MEDIA-SEQUENCE:0\n"
              "#EXT-X-PLAYLIST-TYPE:VOD\n#EXT-X-ENDLIST\n");

    // The last field of a row marks a discontinuity; the two before it name the init file and its
    // byte range. The rows change these a little at a time to show when a new EXT-X-MAP is due.
    std::vector<DASHMediaEntry> entries = {
        {"s1.m4s", DASHByteRange{0, 99}, 6, "init.mp4", DASHByteRange{0, 799}, true},
        {"s2.m4s", std::nullopt, 6.006, "init.mp4", DASHByteRange{0, 799}, false},
        {"s3.m4s", std::nullopt, 0.5, "init.mp4", DASHByteRange{0, 899}, false},
        {"s4.m4s", std::nullopt, 2, "init.mp4", DASHByteRange{0, 899}, true},
        {"s5.m4s", std::nullopt, 2, std::nullopt, std::nullopt, false},
        {"s6.m4s", std::nullopt, 2, "init.mp4", std::nullopt, false},
        {"s7.m4s", std::nullopt, 2, "init2.mp4", std::nullopt, false},
    };
    // The longest entry, 6.006, is rounded up to a target duration of 7. DASH ranges include their
    // last byte, so 0 to 99 becomes 100@0. A map is repeated when its URI or range changes, and
    // after a discontinuity even if unchanged, as for s4; s5 has no init file and gets none. The
    // final true marks a list that still grows, so the VOD type and the end tag are left out.
    EXPECT_EQ(dashMediaPlaylist(entries, 486, 3, true),
              "#EXTM3U\n#EXT-X-VERSION:7\n#EXT-X-TARGETDURATION:7\n#EXT-X-MEDIA-SEQUENCE:486\n"
              "#EXT-X-DISCONTINUITY-SEQUENCE:3\n#EXT-X-INDEPENDENT-SEGMENTS\n"
              "#EXT-X-MAP:URI=\"init.mp4\",BYTERANGE=\"800@0\"\n#EXTINF:6.000000,\n#EXT-X-BYTERANGE:100@0\ns1.m4s\n"
              "#EXTINF:6.006000,\ns2.m4s\n"
              "#EXT-X-MAP:URI=\"init.mp4\",BYTERANGE=\"900@0\"\n#EXTINF:0.500000,\ns3.m4s\n"
              "#EXT-X-DISCONTINUITY\n#EXT-X-MAP:URI=\"init.mp4\",BYTERANGE=\"900@0\"\n#EXTINF:2.000000,\ns4.m4s\n"
              "#EXTINF:2.000000,\ns5.m4s\n"
              "#EXT-X-MAP:URI=\"init.mp4\"\n#EXTINF:2.000000,\ns6.m4s\n"
              "#EXT-X-MAP:URI=\"init2.mp4\"\n#EXTINF:2.000000,\ns7.m4s\n");

    EXPECT_EQ(dashMediaPlaylist({{"a", std::nullopt, 0.5, std::nullopt, std::nullopt, true}}, 0, 0, false),
              "#EXTM3U\n#EXT-X-VERSION:7\n#EXT-X-TARGETDURATION:1\n#EXT-X-MEDIA-SEQUENCE:0\n#EXT-X-PLAYLIST-TYPE:VOD\n"
              "#EXTINF:0.500000,\na\n#EXT-X-ENDLIST\n")
        << "a discontinuity on the first entry writes no line";
}

TEST(DASHNaming, FamiliesAndNames) {
    // Matching ignores case and mostly looks at the part before the first dot. For mp4a the rest
    // decides: a6 is eac3, 40.34 is mp3, and a bare MP4A counts as aac. Unknown codecs come back
    // in lower case without their suffix.
    const std::pair<std::string, std::string> audioFamilies[] = {
        {"ec-3", "eac3"},       {"mp4a.a6", "eac3"}, {"mp4a.40.2", "aac"}, {"MP4A", "aac"},    {"mp4a.69", "mp3"},
        {"mp4a.40.34", "mp3"},  {"mp3", "mp3"},      {"ac-3", "ac3"},      {"mp4a.a5", "ac3"}, {"Opus", "opus"},
        {"fLaC", "flac"},       {"alac", "alac"},    {"vorbis", "vorbis"}, {"dtsc", "dts"},    {"ac-4.02.01.00", "ac4"},
        {"mhm1.0x0D", "mpegh"}, {"Xyz.1.2", "xyz"},  {"..", ".."},         {"", ""},
    };
    for (const auto& [codecs, family] : audioFamilies) EXPECT_EQ(audioCodecFamily(codecs), family) << codecs;

    EXPECT_EQ(hlsAudioCodecs("ac-3"), "ac-3");
    EXPECT_EQ(hlsAudioCodecs("mp4a.a5"), "ac-3");
    EXPECT_EQ(hlsAudioCodecs("mp4a.a6"), "ec-3");
    EXPECT_EQ(hlsAudioCodecs("mp4a"), "mp4a.40.2");
    EXPECT_EQ(hlsAudioCodecs("mp4a.40.5"), "mp4a.40.5");
    EXPECT_EQ(hlsAudioCodecs("opus"), "opus");

    EXPECT_EQ(videoCodecName("DVHE"), "hevc");
    EXPECT_EQ(videoCodecName("avc3"), "h264");
    EXPECT_EQ(videoCodecName("vp09"), "vp9");
    EXPECT_EQ(videoCodecName("Av01"), "av1");
    EXPECT_EQ(videoCodecName("VP8"), "vp8");
    // An unknown name keeps its case here, while sampleEntryFamily below puts unknown names in
    // lower case.
    EXPECT_EQ(videoCodecName("Mp4v"), "Mp4v");

    EXPECT_EQ(sampleEntryFamily("HEV1"), "hevc");
    EXPECT_EQ(sampleEntryFamily("avc3"), "avc");
    // Dolby Vision entries are a family of their own here, although videoCodecName counts DVHE as
    // hevc.
    EXPECT_EQ(sampleEntryFamily("dvhe"), "dv");
    EXPECT_EQ(sampleEntryFamily("AV01"), "av01");

    EXPECT_EQ(audioDisplayName("eac3"), "Dolby Digital Plus");
    EXPECT_EQ(audioDisplayName("ac3"), "Dolby Digital");
    EXPECT_EQ(audioDisplayName("mpegh"), "MPEG-H");
    EXPECT_EQ(audioDisplayName("Opus"), "OPUS") << "looked up exactly";
    EXPECT_EQ(audioDisplayName("truehd"), "TRUEHD");

    DASHTrack track;
    // No index is set, so t0 also rests on the default index being 0.
    track.kind = TrackKind::subtitles;
    EXPECT_EQ(trackName(track), "t0");
    track.kind = TrackKind::audio;
    track.index = 1;
    EXPECT_EQ(trackName(track), "a1");
    EXPECT_EQ(trackKindFromRawValue("v"), TrackKind::video);
    EXPECT_EQ(trackKindFromRawValue("x"), std::nullopt);
}

}  // namespace
}  // namespace velmora
