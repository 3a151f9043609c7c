/*
 * Checks how a connected device is presented: its label and symbol come from the user agent, and
 * its last path is made readable.
 */
#include "ui/present/devices.h"

#include <gtest/gtest.h>

namespace velmora::ui {
namespace {

TEST(Devices, LabelPicksTheSymbol) {
    struct Row {
        std::string agent, label, symbol;
    };
    // Both "Apple TV" and "AppleTV11,1" are recognised, and only that label has its own symbol. An
    // unknown or empty agent becomes "Device".
    const Row rows[] = {
        {"AppleCoreMedia/1.0 (Apple TV; tvOS 17.1)", "Apple TV", "appletv.fill"},
        {"Velmora/3 AppleTV11,1", "Apple TV", "appletv.fill"},
        {"Mozilla/5.0 (Macintosh; Intel Mac OS X 14_1)", "Mac", "desktopcomputer"},
        {"Mozilla/5.0 (iPad; CPU OS 17_1)", "iPhone or iPad", "desktopcomputer"},
        {"curl/7.88.1", "Device", "desktopcomputer"},
        {"", "Device", "desktopcomputer"},
    };
    for (const auto& row : rows) {
        const auto device =
            deviceRow({.address = "192.168.1.30", .userAgent = row.agent, .lastPath = "/", .lastSeen = {}});
        EXPECT_EQ(device.label, row.label) << row.agent;
        EXPECT_EQ(device.symbol, row.symbol) << row.agent;
        EXPECT_EQ(device.address, "192.168.1.30");
    }
}

TEST(Devices, PathIsDecodedOrShownAsRequested) {
    struct Row {
        std::string requested, shown;
        const char* why;
    };
    // Decoding is all or nothing: one bad escape leaves the whole path as requested. "%C3%A9" is
    // the UTF-8 form of "é" and is decoded, while a lone "%E9" is not valid UTF-8 and stays. "%00"
    // is a correct escape but is kept as text too.
    const Row rows[] = {
        {"/Films/La%20Haine.mkv", "/Films/La Haine.mkv", "escapes decoded"},
        {"/S%C3%A9ries/%C3%89t%C3%A9.mp4", "/Séries/Été.mp4", "UTF-8 decoded"},
        {"/plain/path.mp4", "/plain/path.mp4", "nothing to decode"},
        {"/broken%zz.mkv", "/broken%zz.mkv", "a broken escape: as requested"},
        {"/cut%2", "/cut%2", "a cut escape: as requested"},
        {"/nul%00.mkv", "/nul%00.mkv", "a NUL is not shown"},
        {"/latin%E9.mkv", "/latin%E9.mkv", "bytes that are not UTF-8: as requested"},
    };
    for (const auto& row : rows) EXPECT_EQ(decodedRequestPath(row.requested), row.shown) << row.why;
}

}  // namespace
}  // namespace velmora::ui
