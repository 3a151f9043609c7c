/*
 * Keeps a copy of the palette in use and computes secondary text, disabled text and card
 * backgrounds from it. The constructor and, later, the event filter on an application palette
 * change both go through reload(), which prefers a forced palette to the application's. When the
 * copy differs, changed() makes the QML bindings read their colours again.
 */
#include "ui/system_colors.h"

#include <QEvent>
#include <QGuiApplication>

#include <optional>

namespace velmora::ui {

namespace {

// Empty until force() is called, which means the application's palette is followed. Shared by all
// instances, so force() also works before one exists.
std::optional<QPalette>& forcedPalette() {
    static std::optional<QPalette> palette;
    return palette;
}

}  // namespace

SystemColors::SystemColors(QObject* parent) : QObject(parent) {
    reload();
    // The palette change event is sent to the application object, not to this one, hence the
    // filter.
    if (qApp) qApp->installEventFilter(this);
}

QColor SystemColors::secondaryText() const {
    QColor colour = text();
    colour.setAlphaF(0.62);
    return colour;
}

QColor SystemColors::disabledText() const {
    // Desktops give a disabled text colour of their own; a palette that gives the same
    // colour as enabled text (the gallery's) gets a dimmed one.
    const QColor own = palette_.color(QPalette::Disabled, QPalette::ButtonText);
    // setColor() without a group sets the disabled colour too, so lightPalette() and darkPalette()
    // go on to the dimmed one.
    if (own != palette_.color(QPalette::Active, QPalette::ButtonText)) return own;
    QColor dimmed = text();
    dimmed.setAlphaF(0.38);
    return dimmed;
}

QColor SystemColors::controlBackground() const {
    // lighter(135) multiplies the HSV value by 1.35: the window of darkPalette() goes from 39 to
    // about 52 of 255.
    return dark() ? window().lighter(135) : base();
}

void SystemColors::force(const QPalette& palette) {
    // Stored before setPalette(), whose change event can run reload() straight away, and reload()
    // reads this value.
    forcedPalette() = palette;
    QGuiApplication::setPalette(palette);
}

QPalette SystemColors::lightPalette() {
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(0xf0, 0xf0, 0xf2));
    palette.setColor(QPalette::WindowText, QColor(0x1d, 0x1d, 0x1f));
    palette.setColor(QPalette::Base, QColor(0xff, 0xff, 0xff));
    palette.setColor(QPalette::AlternateBase, QColor(0xf5, 0xf5, 0xf7));
    palette.setColor(QPalette::Text, QColor(0x1d, 0x1d, 0x1f));
    palette.setColor(QPalette::Button, QColor(0xfa, 0xfa, 0xfa));
    palette.setColor(QPalette::ButtonText, QColor(0x1d, 0x1d, 0x1f));
    palette.setColor(QPalette::Highlight, QColor(0x3d, 0x8f, 0xff));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Mid, QColor(0xc8, 0xc8, 0xcc));
    palette.setColor(QPalette::PlaceholderText, QColor(0x86, 0x86, 0x8b));
    return palette;
}

QPalette SystemColors::darkPalette() {
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(0x24, 0x24, 0x27));
    palette.setColor(QPalette::WindowText, QColor(0xec, 0xec, 0xee));
    palette.setColor(QPalette::Base, QColor(0x1b, 0x1b, 0x1d));
    palette.setColor(QPalette::AlternateBase, QColor(0x2c, 0x2c, 0x30));
    palette.setColor(QPalette::Text, QColor(0xec, 0xec, 0xee));
    palette.setColor(QPalette::Button, QColor(0x3a, 0x3a, 0x3e));
    palette.setColor(QPalette::ButtonText, QColor(0xec, 0xec, 0xee));
    palette.setColor(QPalette::Highlight, QColor(0x3d, 0x8f, 0xff));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Mid, QColor(0x4a, 0x4a, 0x4e));
    palette.setColor(QPalette::PlaceholderText, QColor(0x8e, 0x8e, 0x93));
    return palette;
}

bool SystemColors::eventFilter(QObject* watched, QEvent* event) {
    if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange) reload();
    return QObject::eventFilter(watched, event);
}

void SystemColors::reload() {
    QPalette next = forcedPalette().value_or(QGuiApplication::palette());
    // An event that brings the same colours stops here, without a signal.
    if (next == palette_) return;
    palette_ = next;
    Q_EMIT changed();
}

}  // namespace velmora::ui
