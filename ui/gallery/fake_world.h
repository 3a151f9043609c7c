#pragma once

// The screens over fakes: every port's fake, the desktop's fakes, the view models and
// the windows, as the program wires them. The gallery and the Qt tests make one per
// picture or test and set the fakes' state before or after opening a window.

#include <QQmlEngine>
#include <QQuickItem>

#include <memory>

#include "base/user_defaults.h"
#include "ui/address_card_view_model.h"
#include "ui/devices_view_model.h"
#include "ui/fakes/fake_delayed_calls.h"
#include "ui/fakes/fake_desktop.h"
#include "ui/screen_view_models.h"
#include "ui/fakes/fake_ports.h"
#include "ui/link_window_view_model.h"
#include "ui/locations_view_model.h"
#include "ui/main_view_model.h"
#include "ui/panel_view_model.h"
#include "ui/play_view_model.h"
#include "ui/screens.h"
#include "ui/settings_view_model.h"
#include "ui/shared_folders_view_model.h"
#include "ui/transcoding_view_model.h"
#include "ui/windows.h"

namespace velmora::ui {

// Fusion, the module's import path; call once after the QGuiApplication is made.
void prepareQuick(QQmlEngine& engine);
// The item named `name` at or under `root`, or null. Loaders parent their items visually
// only, so it walks the item tree, not QObject children.
QQuickItem* findItem(QQuickItem* root, const QString& name);

class FakeWorld {
public:
    FakeWorld();
    ~FakeWorld();

    FakeModel model;
    FakeDesktop desktop;
    MemoryUserDefaults defaults;
    // A fixed moment, so that "Last checked …" reads the same in every run.
    std::chrono::system_clock::time_point now =
        std::chrono::system_clock::time_point(std::chrono::seconds(1'750'000'000));
    bool quitRequested = false;
    // The screens' short timers (the copy mark).
    FakeDelayedCalls delays;

    QQmlEngine& engine() { return *engine_; }
    Screens& screens() { return *screens_; }
    // Made on first use, so that a test can set the fakes first.
    MainViewModel& main();
    SettingsViewModel& settings();
    LinkWindowViewModel& link();
    PanelViewModel& panel();
    PlayViewModel& play();
    LocationsViewModel& locations();
    QuickWindows& windows() { return *windows_; }
    SharedFoldersViewModel& folders();
    AddressCardViewModel& addressCard();
    TranscodingViewModel& transcoding();

private:
    void makeViewModels();
    std::unique_ptr<QQmlEngine> engine_;
    std::unique_ptr<QuickWindows> windows_;
    std::unique_ptr<Screens> screens_;
    std::unique_ptr<MainViewModel> main_;
    std::unique_ptr<SettingsViewModel> settings_;
    std::unique_ptr<LinkWindowViewModel> link_;
    // The panel binds the play screen's now-playing card: it goes first.
    std::unique_ptr<PlayViewModel> play_;
    std::unique_ptr<PanelViewModel> panel_;
    std::unique_ptr<LocationsViewModel> locations_;
    // The folders and transcoding screens find theirs as context properties.
    std::unique_ptr<SharedFoldersViewModel> folders_;
    std::unique_ptr<AddressCardViewModel> addressCard_;
    std::unique_ptr<DevicesViewModel> devices_;
    std::unique_ptr<TranscodingViewModel> transcoding_;
};

}  // namespace velmora::ui
