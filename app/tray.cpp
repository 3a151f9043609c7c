#include "app/tray.h"

#include <QBuffer>
#include <QFile>
#include <QGuiApplication>
#include <QIcon>
#include <QImageReader>
#include <QPalette>
#include <QPixmap>
#include <QQuickWindow>
#include <QScreen>

#include <algorithm>

namespace velmora {
namespace {

// The symbols are drawn in "currentColor"; the tray gets them in the desktop's text colour.
QIcon symbolIcon(const QString& symbol) {
    QFile file(":/symbols/" + symbol + ".svg");
    if (!file.open(QIODevice::ReadOnly)) return {};
    QByteArray svg = file.readAll();
    svg.replace("currentColor", QGuiApplication::palette().color(QPalette::WindowText).name().toUtf8());
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48}) {
        QBuffer buffer(&svg);
        QImageReader reader(&buffer, "svg");
        reader.setScaledSize(QSize(size, size));
        const QImage image = reader.read();
        if (!image.isNull()) icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}

}  // namespace

bool Tray::available() { return QSystemTrayIcon::isSystemTrayAvailable(); }

Tray::Tray(ui::PanelViewModel& panel, ui::QuickWindows& windows, std::function<void()> quit)
    : panel_(panel), windows_(windows), menu_(std::make_unique<QMenu>()), icon_(std::make_unique<QSystemTrayIcon>()) {
    QObject::connect(menu_->addAction("Open Velmora Companion"), &QAction::triggered, this,
                     [this] { windows_.open("main"); });
    QObject::connect(menu_->addAction("Settings\u2026"), &QAction::triggered, this,
                     [this] { windows_.open("settings"); });
    menu_->addSeparator();
    QObject::connect(menu_->addAction("Quit"), &QAction::triggered, this, [quit = std::move(quit)] { quit(); });
    icon_->setContextMenu(menu_.get());
    icon_->setToolTip("Velmora Companion");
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
    if (symbol == shownSymbol_) return;
    shownSymbol_ = symbol;
    icon_->setIcon(symbolIcon(symbol));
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
        const bool below = iconArea.center().y() < area.center().y();
        position = QPoint(iconArea.center().x() - window->width() / 2,
                          below ? iconArea.bottom() + 4 : iconArea.top() - window->height() - 4);
    }
    position.setX(std::clamp(position.x(), area.left(), std::max(area.left(), area.right() - window->width())));
    position.setY(std::clamp(position.y(), area.top(), std::max(area.top(), area.bottom() - window->height())));
    window->setPosition(position);
    window->show();
    window->raise();
    window->requestActivate();
}

}  // namespace velmora
