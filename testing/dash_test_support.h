#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "base/process_runner.h"
#include "streams/dash_manifest.h"
#include "testing/run_awaitable.h"

namespace velmora::test_support {

inline constexpr const char* manifestURL = "https://cdn.example/live/manifest.mpd";

// An MPD in the default namespace around `body`, with `attributes` on its root.
inline std::string mpd(const std::string& body, const std::string& attributes = "") {
    return "<?xml version=\"1.0\"?>\n<MPD xmlns=\"urn:mpeg:dash:schema:mpd:2011\" " + attributes + ">" + body +
           "</MPD>";
}

// The same document with every element under the "mpd:" prefix.
inline std::string withMPDPrefix(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        out += text[i];
        if (text[i] != '<' || i + 1 >= text.size()) continue;
        if (text[i + 1] == '/') {
            out += '/';
            ++i;
        }
        if (i + 1 < text.size() && std::isalpha(static_cast<unsigned char>(text[i + 1]))) out += "mpd:";
    }
    const auto root = out.find("<mpd:MPD");
    if (root != std::string::npos) out.insert(root + 8, " xmlns:mpd=\"urn:mpeg:dash:schema:mpd:2011\"");
    return out;
}

// Parses `text` as written and with the "mpd:" prefix; both must agree.
inline DASHManifest parseBothForms(const std::string& text, const std::string& url = manifestURL) {
    DASHManifest plain = parseManifest(text, url);
    EXPECT_EQ(parseManifest(withMPDPrefix(text), url), plain) << "the mpd: prefixed form differs";
    return plain;
}

// ffmpeg's dash muxer writes manifest.mpd and its segments into `folder`: a
// 320×180 H.264 test picture of `seconds` with a keyframe every 2 s, a 48 kHz
// AAC tone when `withAudio`, 2-second segments and then `dashOptions`.
inline void makeDASHWithFFmpeg(const std::filesystem::path& folder, int seconds, bool withAudio,
                               const std::vector<std::string>& dashOptions) {
    const std::string duration = ":duration=" + std::to_string(seconds);
    std::vector<std::string> arguments = {
        "-hide_banner", "-loglevel", "error", "-nostdin",
        "-f",           "lavfi",     "-i",    "testsrc2=size=320x180:rate=25" + duration};
    if (withAudio) arguments.insert(arguments.end(), {"-f", "lavfi", "-i", "sine=sample_rate=48000" + duration});
    arguments.insert(arguments.end(), {"-c:v", "libx264", "-preset", "ultrafast", "-g", "50"});
    if (withAudio) arguments.insert(arguments.end(), {"-c:a", "aac", "-b:a", "64k"});
    arguments.insert(arguments.end(), {"-f", "dash", "-seg_duration", "2"});
    arguments.insert(arguments.end(), dashOptions.begin(), dashOptions.end());
    arguments.push_back((folder / "manifest.mpd").string());
    const auto output =
        runAwaitable(ProcessRunner::runTool("/usr/bin/ffmpeg", std::move(arguments), std::chrono::seconds(120)));
    ASSERT_EQ(output.status, 0) << output.stderrText();
}

}  // namespace velmora::test_support
