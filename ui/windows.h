#pragma once

// The program's windows, made from the QML module on first use and raised when asked
// again: "main" (the sections), "settings", "link" (Play a Link) and "preview" (one
// per URL). A closed window is hidden, not destroyed: it comes back as it was.

#include <QPointer>
#include <QQuickWindow>

#include <map>
#include <string>

#include "ui/ports/desktop_ports.h"

class QQmlEngine;

namespace velmora::ui {

class LinkWindowViewModel;
class PanelViewModel;
class MainViewModel;
class SettingsViewModel;

class QuickWindows : public WindowOpener {
public:
    explicit QuickWindows(QQmlEngine& engine);
    // The view models the windows bind; set once, before the first open.
    void setViewModels(MainViewModel& main, SettingsViewModel& settings);
    void setLinkViewModel(LinkWindowViewModel& link) { link_ = &link; }
    void setPanelViewModel(PanelViewModel& panel) { panel_ = &panel; }

    void open(const std::string& window, const std::string& argument = {}) override;
    // The window, made if needed but not shown (the gallery grabs it; none when QML failed).
    QQuickWindow* window(const std::string& window, const std::string& argument = {});
    QQuickWindow* mainWindow() const;

private:
    QQmlEngine& engine_;
    MainViewModel* main_ = nullptr;
    SettingsViewModel* settings_ = nullptr;
    LinkWindowViewModel* link_ = nullptr;
    PanelViewModel* panel_ = nullptr;
    std::map<std::string, QPointer<QQuickWindow>> windows_;
};

}  // namespace velmora::ui
