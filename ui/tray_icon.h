#pragma once

// The tray icon's picture: a symbol drawn in the desktop's text colour and, while a
// transcode runs, an accent-coloured dot cut into its lower right corner. The dot makes
// the two states differ at a glance, also where their symbols share one drawing.
// A symbol without an icon gives a null image and an empty icon.
//
//   trayIconImage("bolt.fill", Qt::white, 22, true)   // the bolt with the dot

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QString>

namespace velmora::ui {

QImage trayIconImage(const QString& symbol, const QColor& ink, int size, bool transcoding);
// The sizes trays ask for, 16 to 48 pixels.
QIcon trayIcon(const QString& symbol, const QColor& ink, bool transcoding);

}  // namespace velmora::ui
