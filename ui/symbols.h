#pragma once

// The symbols the screens name, as resource URLs of their icons: ui/symbols.tsv maps
// each name to a file of the desktop's bootstrap-icons, which the build puts in the
// resources as ":/symbols/<name>.svg". Icons are drawn in one colour and tinted by QML.
//
//   Symbols.url("appletv.fill")   // "qrc:/symbols/appletv.fill.svg"

#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

namespace velmora::ui {

class Symbols : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;
    // An unknown name gives an empty URL (and a warning): the icon is left out.
    Q_INVOKABLE QUrl url(const QString& name) const;
    static bool has(const QString& name);
};

}  // namespace velmora::ui
