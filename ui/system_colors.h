#pragma once

// The desktop's palette for QML: Fusion ignores a palette set in code, so the windows bind
// these instead. Read again when the desktop's palette changes; the gallery forces light
// or dark with `force`.

#include <QColor>
#include <QObject>
#include <QPalette>
#include <QtQml/qqmlregistration.h>

namespace velmora::ui {

class SystemColors : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QColor window READ window NOTIFY changed)
    Q_PROPERTY(QColor windowText READ windowText NOTIFY changed)
    Q_PROPERTY(QColor base READ base NOTIFY changed)
    Q_PROPERTY(QColor alternateBase READ alternateBase NOTIFY changed)
    Q_PROPERTY(QColor text READ text NOTIFY changed)
    Q_PROPERTY(QColor secondaryText READ secondaryText NOTIFY changed)
    Q_PROPERTY(QColor button READ button NOTIFY changed)
    Q_PROPERTY(QColor buttonText READ buttonText NOTIFY changed)
    Q_PROPERTY(QColor highlight READ highlight NOTIFY changed)
    Q_PROPERTY(QColor highlightedText READ highlightedText NOTIFY changed)
    Q_PROPERTY(QColor mid READ mid NOTIFY changed)
    Q_PROPERTY(QColor disabledText READ disabledText NOTIFY changed)
    Q_PROPERTY(QColor controlBackground READ controlBackground NOTIFY changed)
    Q_PROPERTY(bool dark READ dark NOTIFY changed)

public:
    explicit SystemColors(QObject* parent = nullptr);

    QColor window() const { return palette_.color(QPalette::Window); }
    QColor windowText() const { return palette_.color(QPalette::WindowText); }
    QColor base() const { return palette_.color(QPalette::Base); }
    QColor alternateBase() const { return palette_.color(QPalette::AlternateBase); }
    QColor text() const { return palette_.color(QPalette::Text); }
    QColor secondaryText() const;
    QColor button() const { return palette_.color(QPalette::Button); }
    QColor buttonText() const { return palette_.color(QPalette::ButtonText); }
    QColor highlight() const { return palette_.color(QPalette::Highlight); }
    QColor highlightedText() const { return palette_.color(QPalette::HighlightedText); }
    QColor mid() const { return palette_.color(QPalette::Mid); }
    QColor disabledText() const;
    // Cards: a little lighter than the window in light mode, a little lighter still in dark.
    QColor controlBackground() const;
    // The window's lightness is below one half.
    bool dark() const { return window().lightnessF() < 0.5; }

    // The palette every window uses from now on (the gallery's light and dark).
    static void force(const QPalette& palette);
    static QPalette lightPalette();
    static QPalette darkPalette();

Q_SIGNALS:
    void changed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void reload();
    QPalette palette_;
};

}  // namespace velmora::ui
