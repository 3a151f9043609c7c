/*
 * open() gets its window from window(), which returns the one remembered under its key or builds
 * it from QML with its view model as an initial property. A window that could not be made is
 * logged and not remembered, so the next request tries again.
 */
#include "ui/windows.h"

#include <QQmlComponent>
#include <QQmlEngine>

#include "ui/link_window_view_model.h"
#include "ui/main_view_model.h"
#include "ui/panel_view_model.h"
#include "ui/settings_view_model.h"

namespace velmora::ui {

QuickWindows::QuickWindows(QQmlEngine& engine) : engine_(engine) {}

// Only the pointers are kept, so both view models must outlive the windows bound to them. A window
// takes its pointer when it is made; setting another later does not reach it.
void QuickWindows::setViewModels(MainViewModel& main, SettingsViewModel& settings) {
    main_ = &main;
    settings_ = &settings;
}

// Null until "main" has been made, and again if it is destroyed, as QPointer clears itself.
QQuickWindow* QuickWindows::mainWindow() const {
    const auto found = windows_.find("main");
    return found == windows_.end() ? nullptr : found->second.data();
}

QQuickWindow* QuickWindows::window(const std::string& name, const std::string& argument) {
    // Previews of two different arguments get two keys and so two windows; for the other names the
    // argument plays no part.
    const std::string key = name == "preview" ? name + " " + argument : name;
    // A key may outlive its window, leaving an empty pointer; the window is then rebuilt and the
    // entry overwritten.
    if (const auto found = windows_.find(key); found != windows_.end() && found->second) return found->second;

    QString file;
    QVariantMap properties;
    if (name == "main") {
        file = "MainWindow.qml";
        properties["main"] = QVariant::fromValue(main_);
    } else if (name == "settings") {
        file = "SettingsWindow.qml";
        properties["settings"] = QVariant::fromValue(settings_);
    } else if (name == "link") {
        file = "LinkWindow.qml";
        properties["link"] = QVariant::fromValue(link_);
    } else if (name == "panel") {
        file = "MenuBarPanel.qml";
        properties["panel"] = QVariant::fromValue(panel_);
    } else if (name == "preview") {
        file = "PreviewWindow.qml";
        properties["url"] = QString::fromStdString(argument);
    } else {
        qWarning("No window named %s", name.c_str());
        return nullptr;
    }
    QQmlComponent component(&engine_, QUrl("qrc:/qt/qml/Velmora/" + file));
    QObject* made = component.createWithInitialProperties(properties);
    auto* window = qobject_cast<QQuickWindow*>(made);
    if (!window) {
        qWarning("The window %s could not be made: %s", name.c_str(), qPrintable(component.errorString()));
        // The QML may have loaded with a root that is not a window, and that object must be freed;
        // deleting null does nothing.
        delete made;
        return nullptr;
    }
    // Owned here, not by QML's garbage collector.
    QQmlEngine::setObjectOwnership(window, QQmlEngine::CppOwnership);
    // The cast reaches QObject::setParent, which QWindow hides with its own overload for parent
    // windows. The engine then deletes the window along with itself.
    static_cast<QObject*>(window)->setParent(&engine_);
    windows_[key] = window;
    return window;
}

void QuickWindows::open(const std::string& name, const std::string& argument) {
    QQuickWindow* shown = window(name, argument);
    if (!shown) return;
    if (shown->visibility() == QWindow::Minimized) shown->showNormal();
    shown->show();
    // A window already visible is not brought forward by show() alone, so it is raised and asked
    // to take focus.
    shown->raise();
    shown->requestActivate();
}

}  // namespace velmora::ui
