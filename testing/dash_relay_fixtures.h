/*
 * Runs ffmpeg to write small DASH streams into temporary folders, serves those folders from a test
 * origin, and picks apart the playlists that come back. A stream function joins input and output
 * arguments and builds a static fixture, whose constructor appends the manifest path and waits for
 * ffmpeg to finish. Later calls return the same folder, so tests share the files and must not
 * change them. The text helpers at the end are plain searches that keep no state.
 */
#pragma once

// Streams made by ffmpeg's dash muxer once per test program, an origin that
// serves them, and the relay's objects over it.

#include <boost/asio/thread_pool.hpp>
#include <boost/url/pct_string_view.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/atomic_file.h"
#include "base/process_runner.h"
#include "media/ffmpeg_tools.h"
#include "streams/dash_fetcher.h"
#include "testing/dash_origin.h"
#include "testing/run_awaitable.h"
#include "testing/temporary_folder.h"

namespace velmora::test_support {

// Blocks until ffmpeg has ended. The assertion returns from this function only: a fixture
// constructor that called it still completes, and its static is not built again, so later tests
// get the same incomplete folder.
inline void runFFmpeg(std::vector<std::string> arguments) {
    // These go in front of the caller's arguments, because ffmpeg ties options to the file named
    // after them. With -nostdin and -y it neither reads the terminal nor stops to ask about
    // overwriting.
    arguments.insert(arguments.begin(), {"-hide_banner", "-loglevel", "error", "-nostdin", "-y"});
    const auto output =
        runAwaitable(ProcessRunner::runTool("/usr/bin/ffmpeg", std::move(arguments), std::chrono::seconds(120)));
    ASSERT_EQ(output.status, 0) << output.stderrText();
}

// The position among the joined pieces sets ffmpeg's input number: placed first, the picture is
// what "0:v" maps. At 25 frames a second, 4 seconds give 100 frames.
inline std::vector<std::string> testPicture(int seconds, const std::string& size = "320x180") {
    return {"-f", "lavfi", "-i", "testsrc2=size=" + size + ":rate=25:duration=" + std::to_string(seconds)};
}

inline std::vector<std::string> testTone(int seconds) {
    return {"-f", "lavfi", "-i", "sine=sample_rate=48000:duration=" + std::to_string(seconds)};
}

// Keeps the order of the pieces, which matters because inputs have to come before the output
// options.
inline std::vector<std::string> joined(std::initializer_list<std::vector<std::string>> pieces) {
    std::vector<std::string> all;
    for (const auto& piece : pieces) all.insert(all.end(), piece.begin(), piece.end());
    return all;
}

// A folder of one stream, made on first use and kept for the program's life.
struct DASHFixture {
    TemporaryFolder folder;
    explicit DASHFixture(std::vector<std::string> arguments) {
        // The output path must be the last argument. The muxer puts its segments beside the
        // manifest, so the whole stream lands in this folder.
        arguments.push_back((folder.path() / "manifest.mpd").string());
        runFFmpeg(std::move(arguments));
    }
    const std::filesystem::path& path() const { return folder.path(); }
};

// H.264 320×180 and 160×90 with AAC, 4 s: a template with a timeline.
inline const std::filesystem::path& ladderStream() {
    // The picture is mapped twice to get two video streams, and "-s:v:1" and "-b:v:1" address the
    // second. "1:a" relies on the tone being the second input. A keyframe at least every 50 frames
    // is one every 2 s at 25 frames a second, which matches the segment length.
    static const DASHFixture made(joined({testPicture(4),
                                          testTone(4),
                                          {"-map",
                                           "0:v",
                                           "-map",
                                           "0:v",
                                           "-map",
                                           "1:a",
                                           "-c:v",
                                           "libx264",
                                           "-preset",
                                           "ultrafast",
                                           "-g",
                                           "50",
                                           "-s:v:1",
                                           "160x90",
                                           "-b:v:0",
                                           "400k",
                                           "-b:v:1",
                                           "150k",
                                           "-c:a",
                                           "aac",
                                           "-b:a",
                                           "64k",
                                           "-f",
                                           "dash",
                                           "-seg_duration",
                                           "2",
                                           "-use_timeline",
                                           "1",
                                           "-use_template",
                                           "1",
                                           "-adaptation_sets",
                                           "id=0,streams=v id=1,streams=a"}}));
    return made.path();
}

// H.264, 6 s in one file "manifest-stream0.mp4" with a ranged segment list (init 0-806).
inline const std::filesystem::path& singleFileStream() {
    // Turning both the template and the timeline off is what makes the muxer write a segment list.
    // Keyframes at 0, 2 and 4 s split the 6 s into three ranges.
    static const DASHFixture made(
        joined({testPicture(6),
                {"-map", "0:v", "-c:v", "libx264", "-preset", "ultrafast", "-g", "50", "-f", "dash", "-seg_duration",
                 "2", "-single_file", "1", "-use_template", "0", "-use_timeline", "0"}}));
    return made.path();
}

// HEVC with the sample entry hev1, 2 s in 1-second segments.
inline const std::filesystem::path& hev1Stream() {
    // The keyframe distance is 25 frames here, since a 1-second segment can only start at a
    // keyframe. x265 prints its own log, which "-loglevel" does not silence, hence the separate
    // parameter.
    static const DASHFixture made(joined({testPicture(2),
                                          {"-map",
                                           "0:v",
                                           "-c:v",
                                           "libx265",
                                           "-preset",
                                           "ultrafast",
                                           "-x265-params",
                                           "log-level=none",
                                           "-tag:v",
                                           "hev1",
                                           "-g",
                                           "25",
                                           "-f",
                                           "dash",
                                           "-seg_duration",
                                           "1",
                                           "-use_timeline",
                                           "1",
                                           "-use_template",
                                           "1"}}));
    return made.path();
}

// A read that yields no value gives an empty string, the same as an empty file.
inline std::string fileBytes(const std::filesystem::path& file) { return readFile(file).value_or(""); }

// Serves every file of `folder` under `prefix` ("/show/").
inline void serveFolder(DASHOrigin& origin, const std::string& prefix, const std::filesystem::path& folder) {
    // Lists one level only. Names are appended directly, so `prefix` needs its closing slash:
    // "/show/" gives "/show/manifest.mpd".
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const auto name = entry.path().filename().string();
        // Audio segments are labelled video/mp4 too; only the manifest's type differs.
        origin.serve(prefix + name, fileBytes(entry.path()),
                     name.ends_with(".mpd") ? "application/dash+xml" : "video/mp4");
    }
}

inline FFmpegTools systemTools() {
    FFmpegTools tools;
    tools.ffmpeg = "/usr/bin/ffmpeg";
    tools.ffprobe = "/usr/bin/ffprobe";
    return tools;
}

// Each call makes a new client, so two fetchers from here do not share one.
inline DASHFetcher testFetcher() {
    DASHFetcher fetcher;
    fetcher.client = std::make_shared<HttpClient>(4);
    return fetcher;
}

// The lines of `text` that are not tags.
inline std::vector<std::string> playlistURIs(const std::string& text) {
    std::vector<std::string> uris;
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        // Text without a final newline still yields its last line.
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        if (!line.empty() && line[0] != '#') uris.push_back(line);
        // Steps over the newline. In "#EXTM3U\na.m4s" the second line runs from 8 to 13, and 14
        // then ends the loop.
        start = end + 1;
    }
    return uris;
}

// The URI="..." values of every EXT-X-MAP line.
inline std::vector<std::string> mapURIs(const std::string& text) {
    std::vector<std::string> uris;
    // URI has to be the first attribute, or the line is not found.
    const std::string tag = "#EXT-X-MAP:URI=\"";
    for (auto at = text.find(tag); at != std::string::npos; at = text.find(tag, at + 1)) {
        const auto begin = at + tag.size();
        // With no closing quote the length becomes huge and substr cuts it to the rest of the
        // text.
        uris.push_back(text.substr(begin, text.find('"', begin) - begin));
    }
    return uris;
}

// Overlapping matches count, as the search moves on by one character: "aa" occurs twice in "aaa".
inline std::size_t occurrences(const std::string& text, const std::string& piece) {
    std::size_t count = 0;
    for (auto at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++count;
    return count;
}

// Text with a malformed escape, such as "%zz", comes back unchanged; "%2F" becomes "/".
inline std::string percentDecoded(const std::string& text) {
    const auto view = boost::urls::make_pct_string_view(text);
    return view ? view->decode() : text;
}

}  // namespace velmora::test_support
