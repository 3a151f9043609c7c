/*
 * Builds a whole user interface on fake ports and a fake desktop. The constructor makes the
 * engine, then the windows, then the Screens bundle that refers to both the fakes and the windows.
 * The view models come later and all at once: the first accessor that needs one calls
 * makeViewModels(), which also hands them to the windows and the QML context. windows(), screens()
 * and engine() do not trigger that step.
 */
#include "ui/gallery/fake_world.h"

#include <QQmlContext>
#include <QQuickStyle>

namespace velmora::ui {

// The import path belongs to one engine, so the constructor calls this for its own engine before
// it makes the windows.
void prepareQuick(QQmlEngine& engine) {
    engine.addImportPath("qrc:/qt/qml");
}

QQuickItem* findItem(QQuickItem* root, const QString& name) {
    // Depth first, a parent before its children: of several items with the same name, the first
    // one met wins. root itself must not be null.
    if (root->objectName() == name) return root;
    for (auto* child : root->childItems()) {
        if (auto* found = findItem(child, name)) return found;
    }
    return nullptr;
}

FakeWorld::FakeWorld() : engine_(std::make_unique<QQmlEngine>()) {
    prepareQuick(*engine_);
    windows_ = std::make_unique<QuickWindows>(*engine_);
    // The two lambdas capture this, so a later change to now is seen by the screens, and the world
    // has to outlive them.
    screens_ = std::make_unique<Screens>(Screens{
        .app = model.app,
        .sender = model.sender,
        .senderAccess = model.senderAccess,
        .locationsAccess = model.locationsAccess,
        .tvs = model.tvs,
        .library = model.library,
        .settings = model.settings,
        .updates = model.updates,
        .locations = model.locations,
        .clipboard = desktop.clipboard,
        .opener = desktop.opener,
        .revealer = desktop.revealer,
        .panels = desktop.panels,
        .autostart = desktop.autostart,
        .windows = *windows_,
        .defaults = defaults,
        .trayIcon = false,
        .now = [this] { return now; },
        .quit = [this] { quitRequested = true; },
    });
}

FakeWorld::~FakeWorld() {
    // Windows first: they bind the view models.
    windows_.reset();
    // Left to member order, the view models, declared after the engine, would go first while QML
    // still pointed at them.
    engine_.reset();
}

void FakeWorld::makeViewModels() {
    // main_ stands for the whole set, so later calls change nothing.
    if (main_) return;
    main_ = std::make_unique<MainViewModel>(*screens_);
    settings_ = std::make_unique<SettingsViewModel>(*screens_);
    locations_ = std::make_unique<LocationsViewModel>(*screens_);
    windows_->setViewModels(*main_, *settings_);
    link_ = std::make_unique<LinkWindowViewModel>(*screens_);
    windows_->setLinkViewModel(*link_);
    play_ = std::make_unique<PlayViewModel>(*screens_);
    panel_ = std::make_unique<PanelViewModel>(*screens_, *play_->nowPlaying());
    windows_->setPanelViewModel(*panel_);
    // The context keeps bare pointers and does not own these objects.
    engine_->rootContext()->setContextProperty("trayPanel", panel_.get());
    engine_->rootContext()->setContextProperty("playScreen", play_.get());
    engine_->rootContext()->setContextProperty("locationsScreen", locations_.get());
    folders_ = std::make_unique<SharedFoldersViewModel>(*screens_);
    addressCard_ = std::make_unique<AddressCardViewModel>(*screens_, delays);
    devices_ = std::make_unique<DevicesViewModel>(*screens_);
    transcoding_ = std::make_unique<TranscodingViewModel>(*screens_);
    setScreenViewModels(*engine_, {*folders_, *addressCard_, *devices_, *transcoding_});
}

SharedFoldersViewModel& FakeWorld::folders() {
    makeViewModels();
    return *folders_;
}

AddressCardViewModel& FakeWorld::addressCard() {
    makeViewModels();
    return *addressCard_;
}

TranscodingViewModel& FakeWorld::transcoding() {
    makeViewModels();
    return *transcoding_;
}

MainViewModel& FakeWorld::main() {
    makeViewModels();
    return *main_;
}

PlayViewModel& FakeWorld::play() {
    makeViewModels();
    return *play_;
}

SettingsViewModel& FakeWorld::settings() {
    makeViewModels();
    return *settings_;
}

PanelViewModel& FakeWorld::panel() {
    makeViewModels();
    return *panel_;
}

LinkWindowViewModel& FakeWorld::link() {
    makeViewModels();
    return *link_;
}

LocationsViewModel& FakeWorld::locations() {
    makeViewModels();
    return *locations_;
}

}  // namespace velmora::ui
