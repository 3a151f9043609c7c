#pragma once

// The desktop ports on Linux: Qt's clipboard, xdg-open through Qt, the file manager's
// D-Bus ShowItems (else the folder opened), an XDG autostart entry, and file and folder
// panels of QtQuick.Dialogs (the desktop's own when its platform theme has them).
//
// Failures: an autostart entry that cannot be written or removed gives the system's
// reason; a URL nothing opens gives false; a reveal that fails opens the folder.

#include <QObject>
#include <QString>
#include <QStringList>

#include <filesystem>
#include <functional>

#include "ui/ports/desktop_ports.h"

class QQmlEngine;
class QWindow;

namespace velmora::ui {

class QtClipboard : public Clipboard {
public:
    std::string text() const override;
    void setText(const std::string& text) override;
};

class DesktopURLOpener : public URLOpener {
public:
    bool open(const std::string& url) override;
};

class FileManagerRevealer : public Revealer {
public:
    void reveal(const std::string& path) override;
};

// "velmora-companion.desktop" in `folder` (normally $XDG_CONFIG_HOME/autostart), starting `executable`.
class XdgAutostart : public Autostart {
public:
    XdgAutostart(std::filesystem::path folder, std::filesystem::path executable);
    static std::filesystem::path standardFolder();
    bool isEnabled() const override;
    std::optional<std::string> setEnabled(bool enabled) override;
    std::filesystem::path entryFile() const { return folder_ / "velmora-companion.desktop"; }

private:
    std::filesystem::path folder_;
    std::filesystem::path executable_;
};

// The text of an autostart entry for `executable`, quoted as desktop entries quote.
std::string autostartEntry(const std::filesystem::path& executable);

// What a QML file panel calls with the chosen paths (none when cancelled).
class PanelAnswer : public QObject {
    Q_OBJECT
public:
    explicit PanelAnswer(std::function<void(std::vector<std::string>)> done) : done_(std::move(done)) {}
    Q_INVOKABLE void answer(const QStringList& paths);

private:
    std::function<void(std::vector<std::string>)> done_;
};

class QuickFilePanels : public FilePanels {
public:
    // `parent` gives the window a panel belongs to (none: its own).
    QuickFilePanels(QQmlEngine& engine, std::function<QWindow*()> parent);
    void choose(const PanelRequest& request, std::function<void(std::vector<std::string>)> done) override;

private:
    QQmlEngine& engine_;
    std::function<QWindow*()> parent_;
};

}  // namespace velmora::ui
