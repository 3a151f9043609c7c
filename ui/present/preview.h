#pragma once

// The preview window's title: the playlist's name from its address.
//
//   previewTitle("http://127.0.0.1:8790/hls/abc/La%20Haine.m3u8")   // "La Haine"
//   previewTitle("http://127.0.0.1:8790/hls/abc/bad%zz.m3u8")       // "Preview"

#include <string>

namespace velmora::ui {

// The last path component without its extension, percent escapes decoded; "Preview"
// when the address does not parse, the escapes are broken or nothing is left.
std::string previewTitle(const std::string& url);

}  // namespace velmora::ui
