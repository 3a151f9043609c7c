// velmora-ui-gallery --out DIR [--state NAME]: writes NAME.png and NAME-dark.png of every
// registered state (or of the one named) from the real windows over fakes.

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QtQml/QQmlExtensionPlugin>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTimer>

#include <cstdio>
#include <filesystem>
#include <string>

#include "ui/gallery/gallery_states.h"
#include "ui/system_colors.h"

// Ties the statically linked Velmora QML module into the program, so that the engine can find its
// types and the linker keeps them.
Q_IMPORT_QML_PLUGIN(VelmoraPlugin)

using namespace velmora::ui;

namespace {

// Spins the loop until the window has drawn a frame, at most two seconds.
void waitForFrame(QQuickWindow& window) {
    // The slot writes to this local by reference, so the connection must be cut before the
    // function returns; the window lives on and swaps more frames.
    bool drawn = false;
    const auto connection = QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [&drawn] { drawn = true; });
    QElapsedTimer timer;
    timer.start();
    while (!drawn && timer.elapsed() < 2000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Late bindings apply and the frames they ask for are drawn.
    QEventLoop settle;
    // These 400 ms pass whether or not a frame came, so a window that never draws costs about 2.4
    // seconds a call.
    QTimer::singleShot(400, &settle, &QEventLoop::quit);
    settle.exec();
    QObject::disconnect(connection);
}

// Builds a new FakeWorld for each call, so a state's setup runs twice, light then dark, and
// nothing carries over between pictures. Returns false when there is no window or the file can't
// be written.
bool writeState(const GalleryState& state, bool dark, const std::filesystem::path& out) {
    // The palette is forced before the world and its window exist, so that nothing is first built
    // with the other one.
    SystemColors::force(dark ? SystemColors::darkPalette() : SystemColors::lightPalette());
    FakeWorld world;
    if (state.setup) state.setup(world);
    world.settings();
    QQuickWindow* window = nullptr;
    if (state.window == "components") {
        QQmlComponent component(&world.engine(), QUrl("qrc:/qt/qml/Velmora/GalleryComponents.qml"));
        window = qobject_cast<QQuickWindow*>(component.create());
        if (!window) std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
    } else {
        window = world.windows().window(state.window);
    }
    if (!window) return false;
    window->show();
    waitForFrame(*window);
    // After the first frame: showing the window opens it on General.
    if (state.window == "settings" && state.settingsTab != 0) {
        window->setProperty("tab", state.settingsTab);
        waitForFrame(*window);
    }
    if (state.shown) {
        state.shown(*window);
        waitForFrame(*window);
    }
    const QImage image = window->grabWindow();
    // For "main-online" with dark set this gives out/main-online-dark.png.
    const auto file = out / (state.name + (dark ? "-dark" : "") + ".png");
    if (image.isNull() || !image.save(QString::fromStdString(file.string()))) {
        std::fprintf(stderr, "velmora-ui-gallery: can't write %s\n", file.c_str());
        return false;
    }
    std::printf("%s\n", file.c_str());
    // This window came from component.create(), which leaves it to the caller, and it has to go
    // before the engine in world does.
    if (state.window == "components") delete window;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::filesystem::path out;
    std::string only;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        // An option given last, with no value after it, fails the i + 1 test and falls through to
        // the usage text.
        if (argument == "--out" && i + 1 < argc) {
            out = argv[++i];
        } else if (argument == "--state" && i + 1 < argc) {
            only = argv[++i];
        } else {
            std::fprintf(stderr, "Usage: velmora-ui-gallery --out DIR [--state NAME]\n");
            return 2;
        }
    }
    if (out.empty()) {
        std::fprintf(stderr, "Usage: velmora-ui-gallery --out DIR [--state NAME]\n");
        return 2;
    }
    // Qt reads these variables while the application object is constructed, so they must be set
    // before it. A platform already chosen in the environment is kept.
    qputenv("QT_QUICK_BACKEND", "software");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QQuickStyle::setStyle("Fusion");
    QGuiApplication application(argc, argv);
    std::filesystem::create_directories(out);
    // Without --state nothing has to match, so the check after the loop can fail only for a name
    // that was asked for.
    bool found = only.empty();
    bool ok = true;
    for (const auto& state : galleryStates()) {
        if (!only.empty() && state.name != only) continue;
        found = true;
        // writeState stands left of && so that it still runs after an earlier failure, and the
        // remaining pictures get written.
        ok = writeState(state, false, out) && ok;
        ok = writeState(state, true, out) && ok;
    }
    if (!found) {
        std::fprintf(stderr, "velmora-ui-gallery: no state named %s\n", only.c_str());
        return 2;
    }
    return ok ? 0 : 1;
}
