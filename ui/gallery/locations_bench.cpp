// The Locations screen under offscreen: 200 keystrokes into the add-location sheet's
// Address field, each running the draft's reactions (absorb, phase) through the view
// model, beside the same keys in a bare TextField; and the time to show a TV with 200
// servers and 200 streams, with the rows that made. Prints medians of 3 runs (bench/
// locations_screen.sh adds the machine's load). Targets: a stall of at most 16 ms
// between keystrokes, 150 ms to show the lists.

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QtQml/QQmlExtensionPlugin>
#include <algorithm>
#include <ctime>
#include <cstdio>
#include <string>
#include <vector>

#include "ui/gallery/fake_world.h"

Q_IMPORT_QML_PLUGIN(VelmoraPlugin)

using namespace velmora;
using namespace velmora::ui;

namespace {

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

void settle(int milliseconds = 100) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

double threadMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// The longest keystroke: the wall-clock milliseconds a user waits, and the GUI thread's
// own CPU milliseconds in it, which other work on a shared machine does not inflate.
struct Stall {
    double wall = 0;
    double cpu = 0;
};

// Sends one character to the window's focus item and runs the loop until it is idle.
Stall keystroke(QQuickWindow& window, QChar c) {
    QElapsedTimer timer;
    timer.start();
    const double cpu = threadMilliseconds();
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
    QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
    QCoreApplication::sendEvent(&window, &press);
    QCoreApplication::sendEvent(&window, &release);
    QCoreApplication::processEvents();
    return {static_cast<double>(timer.nsecsElapsed()) / 1e6, threadMilliseconds() - cpu};
}

// 200 characters: a path that keeps parsing as a URL all the way.
QString typedAddress() {
    QString text = "https://media.example.com/";
    while (text.size() < 200) text += "films/";
    return text.left(200);
}

Stall longestStall(QQuickWindow& window, QQuickItem& field) {
    field.forceActiveFocus();
    settle(20);
    Stall longest;
    for (const QChar c : typedAddress()) {
        const Stall stall = keystroke(window, c);
        longest = {std::max(longest.wall, stall.wall), std::max(longest.cpu, stall.cpu)};
    }
    return longest;
}

QQuickItem* findItem(QObject* root, const char* name) { return root->findChild<QQuickItem*>(name); }

// The main window on the Locations section, a TV chosen, the add-location sheet open or not.
QQuickWindow* showLocations(FakeWorld& world, bool adding) {
    world.defaults.set("section", "locations");
    const AppleTV tv{.name = "Living Room", .host = "127.0.0.1", .port = 8080};
    world.model.tvs.discovered_ = {tv};
    world.model.app.selectedTV_ = tv;
    world.model.locations.isAdding_ = adding;
    world.main();
    QQuickWindow* window = world.windows().window("main");
    window->show();
    settle(300);
    return window;
}

Stall typingInSheet() {
    FakeWorld world;
    QQuickWindow* window = showLocations(world, true);
    QQuickItem* field = findItem(window, "addressField");
    if (!field) {
        std::fprintf(stderr, "no Address field\n");
        return {-1, -1};
    }
    return longestStall(*window, *field);
}

Stall typingInBareField(QQmlEngine& engine) {
    QQmlComponent component(&engine);
    component.setData(
        "import QtQuick\nimport QtQuick.Controls\nApplicationWindow { width: 520; height: 200; "
        "TextField { objectName: \"bare\"; width: 480 } }",
        QUrl());
    auto* window = qobject_cast<QQuickWindow*>(component.create());
    window->show();
    settle(300);
    const Stall stall = longestStall(*window, *findItem(window, "bare"));
    delete window;
    return stall;
}

struct Shown {
    double milliseconds;
    double rowsMade;
};

Shown showingLists() {
    FakeWorld world;
    QQuickWindow* window = showLocations(world, false);
    auto& locations = world.model.locations;
    for (int i = 0; i < 200; ++i) {
        const auto n = std::to_string(i);
        locations.servers_.push_back({.id = n,
                                      .name = "Server " + n,
                                      .kind = i % 2 ? "smb" : "sftp",
                                      .address = "nas" + n + ".local/Movies",
                                      .username = "anna",
                                      .fromCompanion = i % 3 == 0});
        locations.streams_.push_back({.id = n,
                                      .name = "Stream " + n,
                                      .kind = "master",
                                      .address = "https://tv.example.com/" + n + "/master.m3u8",
                                      .detail = "HD"});
    }
    bool drawn = false;
    QObject::connect(window, &QQuickWindow::frameSwapped, window, [&drawn] { drawn = true; });
    QElapsedTimer timer;
    timer.start();
    locations.tell(LocationsPort::Change::servers);
    locations.tell(LocationsPort::Change::streams);
    while (!drawn && timer.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    const double milliseconds = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    double made = 0;
    for (const char* list : {"serverRows", "streamRows"}) {
        if (QQuickItem* rows = findItem(window, list)) made += rows->property("made").toDouble();
    }
    return {milliseconds, made};
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QUICK_BACKEND", "software");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QQuickStyle::setStyle("Fusion");
    QGuiApplication application(argc, argv);
    QQmlEngine bareEngine;

    std::vector<double> sheet, sheetCPU, bare, bareCPU, lists, made;
    for (int run = 0; run < 3; ++run) {
        const Stall inSheet = typingInSheet();
        sheet.push_back(inSheet.wall);
        sheetCPU.push_back(inSheet.cpu);
        const Stall inBare = typingInBareField(bareEngine);
        bare.push_back(inBare.wall);
        bareCPU.push_back(inBare.cpu);
        const auto shown = showingLists();
        lists.push_back(shown.milliseconds);
        made.push_back(shown.rowsMade);
    }
    const double sheetStall = median(sheet);
    const double bareStall = median(bare);
    const double showLists = median(lists);
    std::printf("longest stall between keystrokes, Address field: %.2f ms (target 16), GUI thread CPU %.2f ms\n",
                sheetStall, median(sheetCPU));
    std::printf("longest stall between keystrokes, bare TextField: %.2f ms (ratio %.2f), GUI thread CPU %.2f ms\n",
                bareStall, bareStall > 0 ? sheetStall / bareStall : 0.0, median(bareCPU));
    std::printf("showing 200 servers and 200 streams: %.1f ms (target 150), %.0f of 400 rows made\n", showLists,
                median(made));
    return sheetStall <= 16 && showLists <= 150 ? 0 : 1;
}
