#pragma once

// The theme's colours and geometry for QML (Theme.qml names them once for every screen);
// the numbers come from ui/present/theme.h.

#include <QColor>
#include <QObject>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace velmora::ui {

class ThemeValues : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QColor accent READ accent CONSTANT)
    Q_PROPERTY(QColor accentLight READ accentLight CONSTANT)
    Q_PROPERTY(QColor ink READ ink CONSTANT)
    Q_PROPERTY(QColor navy READ navy CONSTANT)
    Q_PROPERTY(QColor success READ success CONSTANT)
    Q_PROPERTY(QColor warning READ warning CONSTANT)
    Q_PROPERTY(QColor failure READ failure CONSTANT)

public:
    using QObject::QObject;
    QColor accent() const;
    QColor accentLight() const;
    QColor ink() const;
    QColor navy() const;
    QColor success() const;
    QColor warning() const;
    QColor failure() const;

    // {runs: [{x, width}], encodingCentre (or undefined), playheadX (or undefined)}.
    Q_INVOKABLE QVariantMap segmentGeometry(double width, int slots, const QVariantList& ready,
                                            const QVariant& playhead, const QVariant& encoding) const;
    Q_INVOKABLE QString segmentMapLabel(int ready, int slots) const;
    // {cornerRadius, boltSize, glowRadius}.
    Q_INVOKABLE QVariantMap appMark(double size) const;
};

}  // namespace velmora::ui
