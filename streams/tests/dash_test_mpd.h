#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "streams/dash_manifest.h"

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

}  // namespace velmora::test_support
