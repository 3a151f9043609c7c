// velmora-ui-folders-bench [ITEMS]: the Shared Folders screen with one folder of ITEMS
// scanned videos (default 10000), expanded, offscreen. Prints one line:
//   items=N filter_ms=MEDIAN delegates=MADE rss_kb=KB
// filter_ms: a filter switch until the next frame, median of 20; delegates: rows made since
// the list opened, through the switches and while the page scrolls it from top to bottom;
// rss_kb: resident memory after that. bench/folders_list.sh runs it with 10000 and with 10
// items and holds the figures against their targets.

#include <boost/uuid/string_generator.hpp>
#include <boost/uuid/uuid_io.hpp>

#include <unistd.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QtQml/QQmlExtensionPlugin>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "ui/gallery/fake_world.h"

Q_IMPORT_QML_PLUGIN(VelmoraPlugin)

using namespace velmora;
using namespace velmora::ui;

namespace {

void spin(int milliseconds) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Until the window has drawn one more frame.
void nextFrame(QQuickWindow& window) {
    bool drawn = false;
    const auto connection = QObject::connect(&window, &QQuickWindow::frameSwapped, [&drawn] { drawn = true; });
    window.requestUpdate();
    QElapsedTimer timer;
    timer.start();
    while (!drawn && timer.elapsed() < 2000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QObject::disconnect(connection);
}

long residentKB() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

LibraryModel::Item video(int i) {
    LibraryModel::Item item{
        .file = "/srv/Films/Folder " + std::to_string(i / 50) + "/Video " + std::to_string(i) + ".mkv",
        .folder = "Folder " + std::to_string(i / 50)};
    MediaInfo info;
    info.video = MediaInfo::Video{.codec = i % 3 ? "hevc" : "vp9", .width = 1920, .height = 1080, .fps = 24};
    const auto verdict = i % 3 ? Verdict::direct("HEVC plays as it is.") : Verdict::transcode("VP9 needs a transcode.");
    item.outcome = ProbeOutcome{.info = info, .verdict = verdict, .trace = std::nullopt};
    return item;
}

}  // namespace

int main(int argc, char** argv) {
    const int items = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10000;
    qputenv("QT_QUICK_BACKEND", "software");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QQuickStyle::setStyle("Fusion");
    QGuiApplication application(argc, argv);

    FakeWorld world;
    const Share films{.id = boost::uuids::string_generator()("4c1f3a52-6f4e-4b7a-9a39-1d2b3c4d5e01"),
                      .name = "Films",
                      .path = "/srv/Films"};
    world.model.library.shares_ = {films};
    LibraryModel::Scan scan{.total = items, .done = items, .finished = true};
    for (int i = 0; i < items; ++i) scan.items.push_back(video(i));
    world.model.library.scans_[films.id] = std::move(scan);
    world.model.app.serverPort_ = 8790;
    world.defaults.set("section", "folders");
    world.folders().toggleExpanded(QString::fromStdString(boost::uuids::to_string(films.id)));
    QQuickWindow* window = world.windows().window("main");
    if (!window) return 1;
    window->resize(1020, 900);
    window->show();
    nextFrame(*window);
    spin(300);

    auto* rows = findItem(window->contentItem(), "videoRows");
    auto* scroll = findItem(window->contentItem(), "foldersScroll");
    auto* page = scroll ? scroll->property("contentItem").value<QQuickItem*>() : nullptr;
    if (!rows || !page) {
        std::fprintf(stderr, "no video list\n");
        return 1;
    }
    QObject* list = rows->parentItem()->property("videos").value<QObject*>();

    std::vector<double> switches;
    for (int i = 1; i <= 20; ++i) {
        QElapsedTimer timer;
        timer.start();
        list->setProperty("filter", i % 3);
        nextFrame(*window);
        switches.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::sort(switches.begin(), switches.end());
    // Counted since the list opened: the rows in sight first, the filter switches, then the
    // page, which the rows scroll with, top to bottom, half a view at a time.
    list->setProperty("filter", 0);
    nextFrame(*window);
    const double height = page->height();
    const double end = page->property("contentHeight").toDouble() - height;
    for (double y = 0; y <= end + height / 2; y += height / 2) {
        page->setProperty("contentY", std::min(y, end));
        nextFrame(*window);
    }
    std::printf("items=%d filter_ms=%.2f delegates=%d rss_kb=%ld\n", items, (switches[9] + switches[10]) / 2,
                rows->property("made").toInt(), residentKB());
    return 0;
}
