/*
 * Checks how previewTitle turns a playlist address into a window title: it takes the last path
 * part, drops the extension and decodes the percent escapes, with "Preview" as the fallback.
 */
#include "ui/present/preview.h"

#include <gtest/gtest.h>

namespace velmora::ui {
namespace {

TEST(Preview, TitleIsThePlaylistsDecodedName) {
    struct Row {
        std::string url, title;
        const char* why;
    };
    // "v1.2%2Efinal.m3u8" loses just its last suffix and %2E becomes a dot, which gives
    // "v1.2.final". One bad escape gives up the whole name: "bad%zz" becomes "Preview", not "bad".
    const Row rows[] = {
        {"http://127.0.0.1:8790/hls/abc/La%20Haine.m3u8", "La Haine", "decoded, extension dropped"},
        {"http://127.0.0.1:8790/hls/abc/%C3%89t%C3%A9%202.m3u8", "Été 2", "UTF-8 escapes"},
        {"http://127.0.0.1:8790/hls/abc/v1.2%2Efinal.m3u8", "v1.2.final", "an escaped dot is part of the name"},
        {"http://127.0.0.1:8790/hls/abc/playlist", "playlist", "no extension"},
        {"http://127.0.0.1:8790/hls/abc/bad%zz.m3u8", "Preview", "a broken escape"},
        {"http://127.0.0.1:8790/hls/abc/nul%00.m3u8", "Preview", "an escape that decodes to NUL"},
        {"http://127.0.0.1:8790/", "Preview", "no name at all"},
        {"", "Preview", "no address"},
    };
    for (const auto& row : rows) EXPECT_EQ(previewTitle(row.url), row.title) << row.why;
}

}  // namespace
}  // namespace velmora::ui
