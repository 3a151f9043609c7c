// velmora-ui-play-bench [CHANGES]: the play screen under offscreen (Qt Quick's software
// backend) with 8 Apple TVs, 8 recent items and a video playing; CHANGES model changes
// (default 1000), each moving only the playing status's position by one second. Beside it,
// the same number of changes on a bare window that only shows a bar and two times, the least
// a position change must redraw. Prints one line:
//   changes=N change_ms=M frame_ms=M bare_frame_ms=M cards=N tiles=N made=N made_after_first_frame=N
// change_ms: GUI-thread CPU time of telling the change (model observers, view models and
// bindings), median; frame_ms: GUI-thread CPU time from the change until its frame is drawn,
// median; bare_frame_ms: the same for the bare window; made: card and tile delegates made in
// all, made_after_first_frame: those made after the screen's first frame. bench/play_screen.sh
// runs it 3 times and holds the medians against their targets.

#include <time.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTimer>
#include <QtQml/QQmlExtensionPlugin>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "model/screen_values.h"
#include "ui/gallery/fake_world.h"

Q_IMPORT_QML_PLUGIN(VelmoraPlugin)

using namespace velmora;
using namespace velmora::ui;

namespace {

constexpr int tvCount = 8;
constexpr int recentCount = 8;
constexpr double duration = 6312;

// Only this thread's work counts, not the waits between frames.
double threadMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    if (values.empty()) return 0;
    const auto middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

void spin(int milliseconds) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// `change` once per round, then the loop runs until the window has drawn the frame that
// shows it. Returns the GUI-thread milliseconds of the telling and of the whole round.
struct Timings {
    std::vector<double> change;
    std::vector<double> frame;
};

// The loop sleeps while it waits, so that the waits cost no CPU time.
Timings measure(QQuickWindow& window, int changes, const std::function<void(int)>& change) {
    QEventLoop loop;
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    const auto connection = QObject::connect(&window, &QQuickWindow::frameSwapped, &loop, &QEventLoop::quit);
    Timings timings;
    for (int i = 1; i <= changes; ++i) {
        const double start = threadMilliseconds();
        change(i);
        timings.change.push_back(threadMilliseconds() - start);
        // A change that dirtied nothing draws no frame: ask for one so the round ends.
        window.requestUpdate();
        limit.start(2000);
        loop.exec();
        timings.frame.push_back(threadMilliseconds() - start);
    }
    QObject::disconnect(connection);
    return timings;
}

// Counts the delegates a view makes: every item of the delegate's QML type that appears
// under its content item, once. An item destroyed and another made at its address count as two.
class DelegateCounter {
public:
    DelegateCounter(QQuickItem& view, QByteArray type)
        : content_(view.property("contentItem").value<QQuickItem*>()), type_(std::move(type)) {
        if (!content_) return;
        QObject::connect(content_, &QQuickItem::childrenChanged, &context_, [this] { look(); });
        look();
    }
    int made() const { return made_; }
    int shown() const { return static_cast<int>(alive_.size()); }

private:
    void look() {
        for (auto* item : content_->childItems()) {
            if (alive_.contains(item) || !QByteArray(item->metaObject()->className()).startsWith(type_)) continue;
            alive_.insert(item);
            ++made_;
            QObject::connect(item, &QObject::destroyed, &context_, [this, item] { alive_.erase(item); });
        }
    }
    QQuickItem* content_;
    QByteArray type_;
    // Ends the connections with the counter, whatever outlives it.
    QObject context_;
    std::set<QObject*> alive_;
    int made_ = 0;
};

AppleTV tv(int i) {
    const auto n = std::to_string(i + 1);
    return {.name = "Room " + n, .host = "192.168.1." + std::to_string(40 + i), .port = 8080, .velmoraSeen = true};
}

void fillWorld(FakeWorld& world) {
    std::vector<AppleTV> tvs;
    for (int i = 0; i < tvCount; ++i) tvs.push_back(tv(i));
    world.model.tvs.discovered_ = tvs;
    world.model.app.selectedTV_ = tvs.front();
    const double now = 1'750'000'000 - 978'307'200;
    for (int i = 0; i < recentCount; ++i) {
        world.model.sender.recents_.push_back(
            {"/home/ann/Films/Film " + std::to_string(i + 1) + ".mkv", now - 3600.0 * (i + 1)});
    }
    world.model.sender.phase_ = SendController::Phase::playing();
    world.model.sender.current_ = SendController::Current{
        .source = SendSource::file("/home/ann/Films/Night Train.mkv"),
        .title = "Night Train",
        .tv = tvs.front(),
        .route = SendRoute::transcode("HEVC · 3840×2160 · HDR10", "H.264", "a1b2"),
        .address = "http://192.168.1.20:8790/hls/a1b2/master.m3u8",
    };
    world.model.sender.status_ =
        TVStatus{.playing = true, .title = std::nullopt, .url = std::nullopt, .position = 0, .duration = duration};
}

// The least a position change redraws: a bar's fill and the elapsed and remaining times.
const char* bareWindow = R"(
import QtQuick
import QtQuick.Controls
ApplicationWindow {
    width: 1020; height: 900
    property real position: 0
    Rectangle {
        x: 300; y: 200; width: 500; height: 5; radius: 2.5; color: "#33ffffff"
        Rectangle { height: parent.height; radius: 2.5; color: "#6a5cff"; width: Math.max(6, parent.width * position / 6312) }
    }
    Text { x: 300; y: 212; text: Math.floor(position / 60) + ":" + String(Math.floor(position % 60)).padStart(2, "0") }
    Text { x: 760; y: 212; text: "-" + Math.floor((6312 - position) / 60) + ":" + String(Math.floor((6312 - position) % 60)).padStart(2, "0") }
}
)";

}  // namespace

int main(int argc, char** argv) {
    const int changes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;
    qputenv("QT_QUICK_BACKEND", "software");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Offscreen windows otherwise draw an asked-for frame 5 ms later.
    qputenv("QT_QPA_UPDATE_IDLE_TIME", "0");
    QQuickStyle::setStyle("Fusion");
    QGuiApplication application(argc, argv);

    FakeWorld world;
    fillWorld(world);
    world.main();
    QQuickWindow* window = world.windows().window("main");
    if (!window) return 1;
    window->resize(1020, 900);
    QQuickItem* cardsView = nullptr;
    QQuickItem* tilesView = nullptr;
    std::unique_ptr<DelegateCounter> cards, tiles;
    // The views exist once the screen is loaded, before the first frame.
    bool first = true;
    int madeAtFirstFrame = 0;
    QObject::connect(window, &QQuickWindow::beforeSynchronizing, window, [&] {
        if (cardsView) return;
        cardsView = findItem(window->contentItem(), "tvCards");
        tilesView = findItem(window->contentItem(), "recentGrid");
        if (cardsView) cards = std::make_unique<DelegateCounter>(*cardsView, "TVCard_");
        if (tilesView) tiles = std::make_unique<DelegateCounter>(*tilesView, "RecentTile_");
    });
    QObject::connect(window, &QQuickWindow::frameSwapped, window, [&] {
        if (!first || !cards || !tiles) return;
        first = false;
        madeAtFirstFrame = cards->made() + tiles->made();
    });
    window->show();
    spin(500);
    if (!cards || !tiles) {
        std::fprintf(stderr, "no card strip or recent grid\n");
        return 1;
    }

    auto& sender = world.model.sender;
    const auto screen = measure(*window, changes, [&sender](int i) {
        sender.status_->position = static_cast<double>(i);
        sender.tell(SenderPort::Change::status);
    });
    // The last change must have reached the screen: its time and its fill.
    auto* elapsed = findItem(window->contentItem(), "elapsed");
    auto* fill = findItem(window->contentItem(), "scrubberFill");
    auto* bar = findItem(window->contentItem(), "scrubberBar");
    const QString shownTime = elapsed ? elapsed->property("text").toString() : QString();
    const double shownFill = fill && bar ? fill->width() / bar->width() : 0;
    const double expectedFill = std::max(changes / duration, bar ? 6 / bar->width() : 0);
    if (shownTime != QString::fromStdString(formatDuration(changes)) || std::abs(shownFill - expectedFill) > 0.01) {
        std::fprintf(stderr, "after the last change the screen shows %s and a fill of %.3f\n", qPrintable(shownTime),
                     shownFill);
        return 1;
    }
    const int made = cards->made() + tiles->made();
    const int cardsShown = cards->shown();
    const int tilesShown = tiles->shown();

    QQmlComponent component(&world.engine());
    component.setData(bareWindow, QUrl());
    std::unique_ptr<QQuickWindow> bare(qobject_cast<QQuickWindow*>(component.create()));
    if (!bare) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 1;
    }
    window->hide();
    bare->show();
    spin(300);
    const auto peer = measure(*bare, changes, [&bare](int i) { bare->setProperty("position", i); });

    std::printf("changes=%d change_ms=%.3f frame_ms=%.3f bare_frame_ms=%.3f cards=%d tiles=%d made=%d "
                "made_after_first_frame=%d\n",
                changes, median(screen.change), median(screen.frame), median(peer.frame), cardsShown, tilesShown,
                made, made - madeAtFirstFrame);
    std::fflush(stdout);
    return 0;
}
