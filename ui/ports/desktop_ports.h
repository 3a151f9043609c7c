#pragma once

// What the screens ask of the desktop, each behind an interface so that tests and the
// gallery put a fake in its place. The Qt implementations are in ui/desktop.h.

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace velmora::ui {

class Clipboard {
public:
    virtual ~Clipboard() = default;
    virtual std::string text() const = 0;
    virtual void setText(const std::string& text) = 0;
};

// Opens a web address or a file in the program the desktop chooses.
class URLOpener {
public:
    virtual ~URLOpener() = default;
    // False when nothing could open it.
    virtual bool open(const std::string& url) = 0;
};

// Shows a file or folder selected in the file manager, else opens its folder.
class Revealer {
public:
    virtual ~Revealer() = default;
    virtual void reveal(const std::string& path) = 0;
};

// A file or folder chooser. `done` gets the chosen paths, none when cancelled; it runs
// later on the main executor, never inside the call.
struct PanelRequest {
    enum class Kind { file, folders };
    Kind kind = Kind::file;
    std::string title;
    std::string acceptLabel;
    std::string message;
    // "Videos (*.mp4 *.mkv …)"; empty for folders.
    std::vector<std::string> nameFilters;
    // Where the panel opens: the user's videos folder (else home), or home.
    bool startInVideos = true;
    bool operator==(const PanelRequest&) const = default;
};
class FilePanels {
public:
    virtual ~FilePanels() = default;
    virtual void choose(const PanelRequest& request, std::function<void(std::vector<std::string> paths)> done) = 0;
};

// Starting the program at login.
class Autostart {
public:
    virtual ~Autostart() = default;
    virtual bool isEnabled() const = 0;
    // None on success, else the reason, for the log.
    virtual std::optional<std::string> setEnabled(bool enabled) = 0;
};

// The program's windows: "main", "link", "settings", and "preview" for one URL.
class WindowOpener {
public:
    virtual ~WindowOpener() = default;
    virtual void open(const std::string& window, const std::string& argument = {}) = 0;
};

}  // namespace velmora::ui
