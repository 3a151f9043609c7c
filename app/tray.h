#pragma once

// The tray icon, where the desktop has a tray: a click shows or hides the
// panel beside the icon; its menu opens the window or the settings, or quits.
// A dot marks the bolt while a transcode runs.

#include <QMenu>
#include <QObject>
#include <QSystemTrayIcon>

#include <functional>
#include <memory>

#include "ui/panel_view_model.h"
#include "ui/windows.h"

namespace velmora {

class Tray : public QObject {
public:
    Tray(ui::PanelViewModel& panel, ui::QuickWindows& windows, std::function<void()> quit);
    ~Tray() override;

    // Whether the desktop shows tray icons at all.
    static bool available();

private:
    void togglePanel();
    void refreshIcon();

    ui::PanelViewModel& panel_;
    ui::QuickWindows& windows_;
    std::unique_ptr<QMenu> menu_;
    std::unique_ptr<QSystemTrayIcon> icon_;
    QString shownSymbol_;
    bool shownTranscoding_ = false;
};

}  // namespace velmora
