/*
 * Renders a bundled SVG symbol in a given ink and, while transcoding, punches a hole in its corner
 * and paints the dot there. trayIcon() runs this once per size, so each pixmap is drawn from the
 * vector at its own resolution.
 */
#include "ui/tray_icon.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <QPixmap>

#include <algorithm>

#include "ui/present/theme.h"

namespace velmora::ui {

QImage trayIconImage(const QString& symbol, const QColor& ink, int size, bool transcoding) {
    QFile file(":/symbols/" + symbol + ".svg");
    if (size <= 0 || !file.open(QIODevice::ReadOnly)) return {};
    // The symbols are drawn in "currentColor".
    QByteArray svg = file.readAll();
    // name() gives "#rrggbb", for example "#ffffff" for white, so the ink's alpha is dropped.
    svg.replace("currentColor", ink.name().toUtf8());
    QBuffer buffer(&svg);
    QImageReader reader(&buffer, "svg");
    reader.setScaledSize(QSize(size, size));
    QImage image = reader.read();
    if (image.isNull() || !transcoding) return image;

    // Clearing pixels to transparent needs an alpha channel, whatever format the reader returned.
    image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal dot = size * 0.42;
    const qreal gap = std::max<qreal>(1, size / 16.0);
    // At size 32 the dot is 13.44 wide and starts at 18.56; the gap is 2, so the cleared ring
    // starts at 16.56. Its right and bottom edges fall outside the image and are clipped.
    const QRectF area(size - dot, size - dot, dot, dot);
    // A clear ring keeps the dot apart from the symbol on any tray colour.
    painter.setCompositionMode(QPainter::CompositionMode_Clear);
    painter.setPen(Qt::NoPen);
    // Clear mode ignores the colour, but without a brush the ellipse would not be filled.
    painter.setBrush(Qt::black);
    painter.drawEllipse(area.adjusted(-gap, -gap, gap, gap));
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setBrush(QColor::fromRgbF(static_cast<float>(accentColour.red), static_cast<float>(accentColour.green),
                                      static_cast<float>(accentColour.blue)));
    painter.drawEllipse(area);
    return image;
}

QIcon trayIcon(const QString& symbol, const QColor& ink, bool transcoding) {
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48}) {
        const QImage image = trayIconImage(symbol, ink, size, transcoding);
        if (!image.isNull()) icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}

}  // namespace velmora::ui
