// The tray icon's two states as a user sees them: the same bolt, with a dot while a
// transcode runs.

#include "ui/tray_icon.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "ui/present/theme.h"

namespace velmora::ui {
namespace {

// The pixels of a quarter of the image that are drawn at all, and those near `colour`.
struct Quarter {
    int drawn = 0;
    int near = 0;
};

Quarter lowerRight(const QImage& image, const QColor& colour) {
    Quarter quarter;
    const QImage plain = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = plain.height() / 2; y < plain.height(); ++y) {
        for (int x = plain.width() / 2; x < plain.width(); ++x) {
            const QColor pixel = plain.pixelColor(x, y);
            if (pixel.alpha() < 200) continue;
            ++quarter.drawn;
            if (std::abs(pixel.red() - colour.red()) + std::abs(pixel.green() - colour.green()) +
                    std::abs(pixel.blue() - colour.blue()) < 60)
                ++quarter.near;
        }
    }
    return quarter;
}

TEST(TrayIcon, ATranscodeAddsAnAccentDotThatTheIdleBoltLacks) {
    const QColor accent = QColor::fromRgbF(static_cast<float>(accentColour.red), static_cast<float>(accentColour.green),
                                           static_cast<float>(accentColour.blue));
    for (const QColor& ink : {QColor(Qt::white), QColor(Qt::black)}) {
        for (int size : {16, 22, 48}) {
            const QImage idle = trayIconImage("bolt.fill", ink, size, false);
            const QImage busy = trayIconImage("bolt.horizontal.fill", ink, size, true);
            ASSERT_FALSE(idle.isNull()) << size;
            ASSERT_FALSE(busy.isNull()) << size;
            EXPECT_EQ(idle.size(), QSize(size, size));
            EXPECT_EQ(busy.size(), QSize(size, size));
            EXPECT_NE(idle.convertToFormat(QImage::Format_ARGB32), busy.convertToFormat(QImage::Format_ARGB32))
                << size << ": the two states look alike";
            EXPECT_EQ(lowerRight(idle, accent).near, 0) << size;
            EXPECT_GT(lowerRight(idle, ink).near, 0) << size << ": the bolt is drawn in the ink";
            // The dot covers a good part of its corner, not a stray pixel.
            EXPECT_GE(lowerRight(busy, accent).near, size * size / 20) << size;
        }
    }
    EXPECT_EQ(trayIcon("bolt.fill", Qt::white, false).availableSizes().size(), 5u);
}

TEST(TrayIcon, ASymbolWithoutAnIconGivesNothing) {
    EXPECT_TRUE(trayIconImage("no.such.symbol", Qt::white, 22, true).isNull());
    EXPECT_TRUE(trayIcon("no.such.symbol", Qt::white, true).isNull());
    EXPECT_TRUE(trayIconImage("bolt.fill", Qt::white, 0, false).isNull());
}

}  // namespace
}  // namespace velmora::ui
