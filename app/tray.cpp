/*
 * Runs the tray icon over the panel's view model and the program's windows. Each change of the
 * view model leads to refreshIcon(), which redraws only when the picture would differ, while a
 * plain click leads to togglePanel(), which places the panel on the screen before showing it. Menu
 * entries open windows by name or call the quit function given at construction.
 */
#include "app/tray.h"

#include <QGuiApplication>
#include <QPalette>
#include <QQuickWindow>
#include <QScreen>

#include <algorithm>

#include "ui/tray_icon.h"

namespace velmora {

bool Tray::available() { return QSystemTrayIcon::isSystemTrayAvailable(); }

// panel and windows are kept as references and must outlive the tray.
Tray::Tray(ui::PanelViewModel& panel, ui::QuickWindows& windows, std::function<void()> quit)
    : panel_(panel), windows_(windows), menu_(std::make_unique<QMenu>()), icon_(std::make_unique<QSystemTrayIcon>()) {
    QObject::connect(menu_->addAction("Open Velmora Companion"), &QAction::triggered, this,
                     [this] { windows_.open("main"); });
    QObject::connect(menu_->addAction("Settings\u2026"), &QAction::triggered, this,
                     [this] { windows_.open("settings"); });
    menu_->addSeparator();
    QObject::connect(menu_->addAction("Quit"), &QAction::triggered, this, [quit = std::move(quit)] { quit(); });
    // The icon doesn't take ownership of the menu. menu_ is declared before icon_, so the icon is
    // destroyed first and never points at a dead menu.
    icon_->setContextMenu(menu_.get());
    QObject::connect(icon_.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger) togglePanel();
    });
    QObject::connect(&panel_, &ui::PanelViewModel::changed, this, [this] { refreshIcon(); });
    refreshIcon();
    icon_->show();
}

Tray::~Tray() = default;

void Tray::refreshIcon() {
    const QString symbol = panel_.traySymbol();
    const bool transcoding = panel_.transcoding();
    // The tooltip names what the dot shows, for those who do not see it.
    const QString tip = transcoding ? "Velmora Companion: " + panel_.transcodesText() : "Velmora Companion";
    // Done before the early return below, because the transcodes text can change while symbol and
    // dot stay the same.
    if (icon_->toolTip() != tip) icon_->setToolTip(tip);
    if (symbol == shownSymbol_ && transcoding == shownTranscoding_) return;
    shownSymbol_ = symbol;
    shownTranscoding_ = transcoding;
    // In the desktop's text colour; a dot marks a running transcode.
    icon_->setIcon(ui::trayIcon(symbol, QGuiApplication::palette().color(QPalette::WindowText), transcoding));
}

void Tray::togglePanel() {
    QQuickWindow* window = windows_.window("panel");
    if (!window) return;
    if (window->isVisible()) {
        window->hide();
        return;
    }
    // Beside the icon when the tray tells where it is, else in the top right corner.
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1280, 800);
    const QRect iconArea = icon_->geometry();
    QPoint position(area.right() - window->width() - 8, area.top() + 8);
    if (iconArea.isValid()) {
        // An icon in the upper half of the screen gets the panel below it, one in the lower half
        // above it, with a gap of 4.
        const bool below = iconArea.center().y() < area.center().y();
        position = QPoint(iconArea.center().x() - window->width() / 2,
                          below ? iconArea.bottom() + 4 : iconArea.top() - window->height() - 4);
    }
    // Keeps the panel on the screen: with an area from 0 to 1279 and a panel 400 wide, an icon
    // centred at 1200 asks for x = 1000 and gets 879. The inner max keeps the upper bound from
    // falling below the lower one when the panel is larger than the area, which std::clamp does
    // not permit.
    position.setX(std::clamp(position.x(), area.left(), std::max(area.left(), area.right() - window->width())));
    position.setY(std::clamp(position.y(), area.top(), std::max(area.top(), area.bottom() - window->height())));
    window->setPosition(position);
    window->show();
    window->raise();
    window->requestActivate();
}

}  // namespace velmora
