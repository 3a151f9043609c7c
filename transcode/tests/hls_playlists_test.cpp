/*
 * Compares whole playlists as text, so attribute order, number format and line ends all count.
 * Media playlists depend on the duration, the stream name, the file extension and an optional init
 * file. Master playlists are built from the plan, a URL prefix and the video codec string, with
 * audio and subtitle renditions where the plan has them. The tests start from one plan of video
 * alone and change only what they need.
 */
#include "transcode/hls_playlists.h"

#include <gtest/gtest.h>

#include <string>

namespace velmora {
namespace {

// Audio and subtitles stay empty here, so a test that wants renditions has to add them.
TranscodePlan planLasting(double duration) {
    TranscodePlan plan;
    plan.title = "Movie";
    plan.duration = duration;
    plan.video.width = 1920;
    plan.video.height = 1080;
    plan.video.frameRate = 23.976;
    plan.video.bitRate = 4000000;
    plan.video.maxRate = 6000000;
    return plan;
}

TEST(HLSPlaylists, MediaPlaylistsListEverySlot) {
    // Slots last 6 s, and a short rest joins the last one: 12.4 s gives 6 and 6.4 rather than a
    // third slot of 0.4. The target duration is rounded up, so 6.4 becomes 7.
    EXPECT_EQ(transcodeMediaPlaylist(planLasting(12.4), "v", "m4s", "v_init.mp4"),
              "#EXTM3U\n"
              "#EXT-X-VERSION:7\n"
              "#EXT-X-TARGETDURATION:7\n"
              "#EXT-X-MEDIA-SEQUENCE:0\n"
              "#EXT-X-PLAYLIST-TYPE:VOD\n"
              "#EXT-X-INDEPENDENT-SEGMENTS\n"
              "#EXT-X-MAP:URI=\"v_init.mp4\"\n"
              "#EXTINF:6.000000,\n"
              "v_0.m4s\n"
              "#EXTINF:6.400000,\n"
              "v_1.m4s\n"
              "#EXT-X-ENDLIST\n");
    // A rest of 0.6 s is long enough for a slot of its own, so the longest slot is 6 s and the
    // target stays at 6.
    EXPECT_EQ(transcodeMediaPlaylist(planLasting(12.6), "a1", "m4s", "a1_init.mp4"),
              "#EXTM3U\n#EXT-X-VERSION:7\n#EXT-X-TARGETDURATION:6\n#EXT-X-MEDIA-SEQUENCE:0\n"
              "#EXT-X-PLAYLIST-TYPE:VOD\n#EXT-X-INDEPENDENT-SEGMENTS\n#EXT-X-MAP:URI=\"a1_init.mp4\"\n"
              "#EXTINF:6.000000,\na1_0.m4s\n#EXTINF:6.000000,\na1_1.m4s\n#EXTINF:0.600000,\na1_2.m4s\n"
              "#EXT-X-ENDLIST\n");
    // A title shorter than any rest still gets one slot, and its target duration is 1, not 0.
    EXPECT_EQ(transcodeMediaPlaylist(planLasting(0.3), "v", "m4s", "v_init.mp4"),
              "#EXTM3U\n#EXT-X-VERSION:7\n#EXT-X-TARGETDURATION:1\n#EXT-X-MEDIA-SEQUENCE:0\n"
              "#EXT-X-PLAYLIST-TYPE:VOD\n#EXT-X-INDEPENDENT-SEGMENTS\n#EXT-X-MAP:URI=\"v_init.mp4\"\n"
              "#EXTINF:0.300000,\nv_0.m4s\n#EXT-X-ENDLIST\n");
    // Subtitle slots are WebVTT files without an init segment.
    EXPECT_EQ(transcodeMediaPlaylist(planLasting(12.0), "s2", "vtt", std::nullopt),
              "#EXTM3U\n#EXT-X-VERSION:7\n#EXT-X-TARGETDURATION:6\n#EXT-X-MEDIA-SEQUENCE:0\n"
              "#EXT-X-PLAYLIST-TYPE:VOD\n#EXTINF:6.000000,\ns2_0.vtt\n#EXTINF:6.000000,\ns2_1.vtt\n#EXT-X-ENDLIST\n");
}

TEST(HLSPlaylists, MasterPlaylistWithRenditions) {
    auto plan = planLasting(60);
    // Quotes and line breaks would end the quoted attribute or the line, so double quotes become
    // single ones and a line break becomes a space. The rendition names below get the same
    // treatment.
    plan.title = "Two \"lines\"\nof title";
    plan.video.codec = TranscodePlan::Video::Codec::hevc;
    plan.video.range = TranscodePlan::Range::PQ;
    TranscodePlan::Audio atmos;
    atmos.codecs = "ec-3";
    atmos.channels = 6;
    atmos.bitRate = 768000;
    // This flag decides the CHANNELS value: it is written as 16/JOC although the track has 6
    // channels.
    atmos.atmos = true;
    atmos.name = "English Atmos";
    atmos.language = "en";
    atmos.isDefault = true;
    // No language is set, so the LANGUAGE attribute is left out rather than written empty. It
    // shares its codec string with the track before, and the stream line names ec-3 just once.
    TranscodePlan::Audio surround;
    surround.codecs = "ec-3";
    surround.channels = 6;
    surround.bitRate = 640000;
    surround.name = "Director's \"cut\"";
    TranscodePlan::Audio stereo;
    stereo.codecs = "mp4a.40.2";
    stereo.channels = 2;
    stereo.bitRate = 192000;
    stereo.name = "Deutsch Stereo";
    stereo.language = "de";
    // The position in this list gives the file name: a0, a1, a2. Subtitles are numbered separately
    // from s0.
    plan.audio = {atmos, surround, stereo};
    TranscodePlan::Subtitle sdh;
    sdh.name = "English SDH";
    sdh.language = "en";
    sdh.sdh = true;
    TranscodePlan::Subtitle forced;
    forced.name = "Signs\nand songs";
    forced.forced = true;
    plan.subtitles = {sdh, forced};

    const std::string prefix = "/hls/0123456789abcdef0123/";
    // The rates of all three audio tracks are added to the video's: 768000 + 640000 + 192000 =
    // 1600000, so the peak is 6000000 + 1600000 = 7600000 and the average 4000000 + 1600000 =
    // 5600000.
    EXPECT_EQ(
        transcodeMasterPlaylist(plan, prefix, "hvc1.2.4.L150.90"),
        "#EXTM3U\n"
        "#EXT-X-VERSION:7\n"
        "#EXT-X-INDEPENDENT-SEGMENTS\n"
        "#EXT-X-SESSION-DATA:DATA-ID=\"com.apple.hls.title\",VALUE=\"Two 'lines' of title\"\n"
        "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aud\",NAME=\"English Atmos\",DEFAULT=YES,AUTOSELECT=YES,"
        "CHANNELS=\"16/JOC\",LANGUAGE=\"en\",URI=\"/hls/0123456789abcdef0123/a0.m3u8\"\n"
        "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aud\",NAME=\"Director's 'cut'\",DEFAULT=NO,AUTOSELECT=YES,"
        "CHANNELS=\"6\",URI=\"/hls/0123456789abcdef0123/a1.m3u8\"\n"
        "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aud\",NAME=\"Deutsch Stereo\",DEFAULT=NO,AUTOSELECT=YES,"
        "CHANNELS=\"2\",LANGUAGE=\"de\",URI=\"/hls/0123456789abcdef0123/a2.m3u8\"\n"
        "#EXT-X-MEDIA:TYPE=SUBTITLES,GROUP-ID=\"subs\",NAME=\"English SDH\",DEFAULT=NO,AUTOSELECT=YES,FORCED=NO,"
        "LANGUAGE=\"en\",CHARACTERISTICS=\"public.accessibility.transcribes-spoken-dialog,"
        "public.accessibility.describes-music-and-sound\",URI=\"/hls/0123456789abcdef0123/s0.m3u8\"\n"
        "#EXT-X-MEDIA:TYPE=SUBTITLES,GROUP-ID=\"subs\",NAME=\"Signs and songs\",DEFAULT=NO,AUTOSELECT=YES,FORCED=YES,"
        "URI=\"/hls/0123456789abcdef0123/s1.m3u8\"\n"
        "#EXT-X-STREAM-INF:BANDWIDTH=7600000,AVERAGE-BANDWIDTH=5600000,CODECS=\"hvc1.2.4.L150.90,ec-3,mp4a.40.2\","
        "RESOLUTION=1920x1080,FRAME-RATE=23.976,VIDEO-RANGE=PQ,CLOSED-CAPTIONS=NONE,AUDIO=\"aud\",SUBTITLES=\"subs\"\n"
        "/hls/0123456789abcdef0123/v.m3u8\n");
}

TEST(HLSPlaylists, MasterPlaylistOfVideoAlone) {
    auto plan = planLasting(60);
    plan.video.fpsCap = 60.0;
    plan.video.frameRate = 60.0;
    // Without renditions the stream line has no AUDIO or SUBTITLES attribute, since no group
    // exists to refer to, and the bandwidths are the video's own. The frame rate keeps three
    // decimals even when it is whole.
    EXPECT_EQ(transcodeMasterPlaylist(plan, "/hls/x/", "avc1.640028"),
              "#EXTM3U\n#EXT-X-VERSION:7\n#EXT-X-INDEPENDENT-SEGMENTS\n"
              "#EXT-X-SESSION-DATA:DATA-ID=\"com.apple.hls.title\",VALUE=\"Movie\"\n"
              "#EXT-X-STREAM-INF:BANDWIDTH=6000000,AVERAGE-BANDWIDTH=4000000,CODECS=\"avc1.640028\","
              "RESOLUTION=1920x1080,FRAME-RATE=60.000,VIDEO-RANGE=SDR,CLOSED-CAPTIONS=NONE\n"
              "/hls/x/v.m3u8\n");
}

}  // namespace
}  // namespace velmora
