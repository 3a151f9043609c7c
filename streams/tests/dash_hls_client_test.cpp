// ffmpeg's own HLS reader plays the playlists the relay writes for a DASH
// stream that ffmpeg's dash muxer made.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "base/atomic_file.h"
#include "base/process_runner.h"
#include "streams/dash_playlists.h"
#include "streams/dash_renditions.h"
#include "streams/dash_segments.h"
#include "testing/dash_test_support.h"
#include "testing/run_awaitable.h"
#include "testing/temporary_folder.h"

namespace velmora {
namespace {

// Blocks until the coroutine finishes, so the test body can read the tool's status and output
// directly.
ProcessRunner::Output runTool(const std::string& tool, std::vector<std::string> arguments) {
    return test_support::runAwaitable(ProcessRunner::runTool(tool, std::move(arguments), std::chrono::seconds(120)));
}

std::string fileName(const std::string& url) { return url.substr(url.rfind('/') + 1); }

TEST(DASHPlaylistsWithFFmpeg, ItsHLSReaderPlaysTheRelayedPlaylists) {
    test_support::TemporaryFolder folder;
    test_support::makeDASHWithFFmpeg(folder.path(), 6, true, {"-use_timeline", "1", "-use_template", "1"});

    // The URL is only a base for resolving segment names. The loop below strips it again with
    // fileName, so the players read the files in the folder and need no server.
    const auto manifest =
        parseManifest(readFile(folder.path() / "manifest.mpd").value_or(""), "http://127.0.0.1:9/show/manifest.mpd");
    const auto& period = manifest.periods.at(0);
    std::vector<DASHTrack> tracks;
    for (std::size_t s = 0; s < period.sets.size(); ++s) {
        const auto& set = period.sets[s];
        const auto& representation = set.representations.at(0);
        DASHTrack track;
        // Audio sets go through makeAudioTrack with their index in the period; any other kind is
        // filled in by hand as video.
        if (set.kind == DASHManifest::AdaptationSet::Kind::audio) {
            track = makeAudioTrack(representation, set, static_cast<std::int64_t>(s), "aac");
        } else {
            track.kind = DASHTrack::Kind::video;
            track.codecs = representation.codecs;
            track.bandwidth = representation.bandwidth;
            track.width = representation.width;
            track.height = representation.height;
            track.frameRate = representation.frameRate;
            track.videoRange = "SDR";
        }
        // Each entry repeats the initialization file's name, and value() throws if the
        // representation has none, which fails the test.
        const auto resolved = resolveSegments(manifest, representation, period, 0);
        std::vector<DASHMediaEntry> entries;
        for (const auto& segment : resolved.segments) {
            entries.push_back({fileName(segment.url), segment.range, segment.duration,
                               fileName(resolved.initialization.value().url), std::nullopt, false});
        }
        // The master playlist refers to media playlists by track, so the file name has to come
        // from trackName as well.
        folder.write(trackName(track) + ".m3u8", dashMediaPlaylist(entries, 0, 0, false));
        tracks.push_back(track);
    }
    // HLS delimits attribute strings with double quotes, so a title that contains them checks that
    // the master playlist still parses.
    const auto master = folder.write("master.m3u8", dashMasterPlaylist("Test \"show\"", tracks, ""));

    const auto probed = runTool("/usr/bin/ffprobe", {"-v", "error", "-allowed_extensions", "ALL", "-of", "json",
                                                     "-show_streams", "-show_format", master.string()});
    // Stops here on failure, since the JSON parse below needs ffprobe's complete output.
    ASSERT_EQ(probed.status, 0) << probed.stderrText();
    const auto json = nlohmann::json::parse(probed.stdoutBytes);
    std::vector<std::string> codecs;
    for (const auto& stream : json["streams"]) codecs.push_back(stream["codec_name"].get<std::string>());
    // Sorting makes the comparison independent of stream order, while a missing or duplicate
    // stream still fails it.
    std::sort(codecs.begin(), codecs.end());
    EXPECT_EQ(codecs, (std::vector<std::string>{"aac", "h264"}));
    // ffprobe prints the duration as a JSON string, hence stod. The tolerance accepts 5.8 to 6.2
    // seconds, as audio frames need not end exactly on the 6 second mark.
    EXPECT_NEAR(std::stod(json["format"]["duration"].get<std::string>()), 6.0, 0.2);

    // Every segment decodes, in order, through the maps and the variant.
    const auto decoded = runTool("/usr/bin/ffmpeg", {"-hide_banner", "-v", "error", "-nostdin", "-allowed_extensions",
                                                     "ALL", "-i", master.string(), "-f", "null", "-"});
    EXPECT_EQ(decoded.status, 0) << decoded.stderrText();
    // ffmpeg can report decoding errors and still exit with 0, so stderr must be empty too; "-v
    // error" keeps routine messages out of it.
    EXPECT_EQ(decoded.stderrText(), "");
}

}  // namespace
}  // namespace velmora
