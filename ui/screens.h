#pragma once

// Everything a view model may reach: the model's ports and the desktop's. The program
// fills it with adapters over the real model, tests and the gallery with fakes.

#include <QString>

#include <chrono>
#include <functional>
#include <string>

#include "base/user_defaults.h"
#include "ui/ports/access_port.h"
#include "ui/ports/app_port.h"
#include "ui/ports/desktop_ports.h"
#include "ui/ports/library_port.h"
#include "ui/ports/locations_port.h"
#include "ui/ports/sender_port.h"
#include "ui/ports/settings_port.h"
#include "ui/ports/tv_browser_port.h"
#include "ui/ports/updates_port.h"

namespace velmora::ui {

struct Screens {
    AppPort& app;
    SenderPort& sender;
    AccessPort& senderAccess;
    AccessPort& locationsAccess;
    TVBrowserPort& tvs;
    LibraryPort& library;
    SettingsPort& settings;
    UpdatesPort& updates;
    LocationsPort& locations;

    Clipboard& clipboard;
    URLOpener& opener;
    Revealer& revealer;
    FilePanels& panels;
    Autostart& autostart;
    WindowOpener& windows;
    // Where the main window keeps its section ("section").
    UserDefaults& defaults;
    // A tray icon stands in for the menu bar's.
    bool trayIcon = false;
    std::function<std::chrono::system_clock::time_point()> now = [] { return std::chrono::system_clock::now(); };
    // Ends the program (Quit); the program runs the model's shutdown first.
    std::function<void()> quit = [] {};
};

inline QString qText(const std::string& text) {
    return QString::fromStdString(text);
}

}  // namespace velmora::ui
