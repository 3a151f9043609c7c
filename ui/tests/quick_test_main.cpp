// The Qt Quick tests' runner: every tst_*.qml of ui/tests/quick drives the real windows over
// the fakes through `harness`, which sets the fakes' state and tells what they were asked.

#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QtQml/QQmlExtensionPlugin>
#include <QTest>
#include <QtQuickTest>

#include <boost/uuid/string_generator.hpp>

#include <cstdio>
#include <memory>

#include "ui/gallery/fake_world.h"

Q_IMPORT_QML_PLUGIN(VelmoraPlugin)

namespace velmora::ui {

class Harness : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* main READ main NOTIFY worldChanged)
    Q_PROPERTY(QObject* settings READ settings NOTIFY worldChanged)
    Q_PROPERTY(bool quitRequested READ quitRequested)

public:
    QObject* main() { return &world().main(); }
    QObject* settings() { return &world().settings(); }
    bool quitRequested() { return world().quitRequested; }

    // A new world per test: fresh fakes, view models and windows.
    Q_INVOKABLE void reset() {
        world_ = std::make_unique<FakeWorld>();
        Q_EMIT worldChanged();
    }
    // Opens (makes and shows) one of the program's windows.
    Q_INVOKABLE QObject* open(const QString& name) {
        world().settings();
        world().windows().open(name.toStdString());
        return world().windows().window(name.toStdString());
    }
    // The calls a fake recorded, as "name(argument, …)".
    Q_INVOKABLE QStringList calls(const QString& fake) {
        const CallLog* log = nullptr;
        auto& model = world().model;
        if (fake == "app") log = &model.app.log;
        if (fake == "settings") log = &model.settings.log;
        if (fake == "tvs") log = &model.tvs.log;
        if (fake == "updates") log = &model.updates.log;
        if (fake == "library") log = &model.library.log;
        if (fake == "autostart") log = &world().desktop.autostart.log;
        if (fake == "windows") log = &world().desktop.windows.log;
        if (fake == "revealer") log = &world().desktop.revealer.log;
        if (fake == "opener") log = &world().desktop.opener.log;
        if (fake == "clipboard") log = &world().desktop.clipboard.log;
        QStringList calls;
        if (!log) return calls;
        for (const auto& call : log->calls()) {
            QStringList arguments;
            for (const auto& argument : call.arguments) arguments.append(QString::fromStdString(argument));
            calls.append(QString::fromStdString(call.name) + "(" + arguments.join(", ") + ")");
        }
        return calls;
    }

    // The titles of the panels asked for.
    Q_INVOKABLE QStringList panels() {
        QStringList titles;
        for (const auto& request : world().desktop.panels.requests) titles.append(QString::fromStdString(request.title));
        return titles;
    }
    Q_INVOKABLE void setServer(int port, const QString& error) {
        auto& app = world().model.app;
        app.serverPort_ = port > 0 ? std::optional<std::uint16_t>(port) : std::nullopt;
        app.serverError_ = error.isEmpty() ? std::nullopt : std::optional(error.toStdString());
        app.tell(AppPort::Change::serverPort);
        app.tell(AppPort::Change::serverError);
    }
    Q_INVOKABLE void setClients(int count) {
        auto& app = world().model.app;
        app.clients_.assign(count, ClientTracker::Client{.address = "10.0.0.9", .userAgent = "AppleTV", .lastPath = "/",
                                                         .lastSeen = {}});
        app.tell(AppPort::Change::clients);
    }
    Q_INVOKABLE void setPlaying(bool playing) {
        auto& sender = world().model.sender;
        sender.phase_ = playing ? SendController::Phase::playing() : SendController::Phase::preparing("Getting it ready…");
        sender.tell(SenderPort::Change::phase);
    }
    Q_INVOKABLE void setActiveTranscodes(int count) {
        TranscodeSnapshot session;
        session.state = TranscodeSnapshot::State::encoding;
        world().model.app.sessions_.assign(count, session);
        world().model.app.tell(AppPort::Change::sessions);
    }
    Q_INVOKABLE void setStoredPort(int port) { world().model.settings.port_ = port; }
    Q_INVOKABLE void setAutostartRefuses(bool refuses) { world().desktop.autostart.refuses = refuses; }
    Q_INVOKABLE void setUpdatesAvailable(bool available) { world().model.updates.available_ = available; }
    Q_INVOKABLE void setCanCheck(bool can) {
        world().model.updates.canCheck_ = can;
        world().model.updates.tell(UpdatesPort::Change::canCheck);
    }
    Q_INVOKABLE void addTVs() {
        auto& tvs = world().model.tvs;
        tvs.discovered_ = {{.name = "Living Room", .host = "10.0.0.5", .port = 8080}};
        tvs.manual_ = {{.name = "Living Room", .host = "10.0.0.5", .port = 8080, .addedByHand = true}};
        tvs.tell(TVBrowserPort::Change::discovered);
        tvs.tell(TVBrowserPort::Change::manual);
    }
    Q_INVOKABLE void denyLocalNetwork() {
        auto& tvs = world().model.tvs;
        tvs.discoveryProblem_ = TVBrowser::Problem{TVBrowser::Problem::Type::localNetworkDenied, -65570};
        tvs.tell(TVBrowserPort::Change::problems);
    }

    // A shared folder at "/srv/NAME"; its id.
    Q_INVOKABLE QString addShare(const QString& name) {
        auto& library = world().model.library;
        const auto index = library.shares_.size() + 1;
        char id[37];
        std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012zu", index);
        library.shares_.push_back(
            {.id = boost::uuids::string_generator()(id), .name = name.toStdString(), .path = "/srv/" + name.toStdString()});
        library.tell(LibraryPort::Change::shares);
        return QString::fromLatin1(id);
    }
    // The scan of the share named `name`: `transcodes` videos to transcode, then `directs` that play as they are.
    Q_INVOKABLE void setScan(const QString& name, int total, int done, bool finished, int transcodes, int directs) {
        auto& library = world().model.library;
        for (const auto& share : library.shares_) {
            if (share.name != name.toStdString()) continue;
            LibraryModel::Scan scan{.total = total, .done = done, .finished = finished};
            for (int i = 0; i < transcodes + directs; ++i) {
                const auto verdict = i < transcodes ? Verdict::transcode("VP9 needs a transcode.") : Verdict::direct("Plays.");
                scan.items.push_back({.file = std::filesystem::path(share.path) / ("video " + std::to_string(i) + ".mkv"),
                                      .folder = "",
                                      .outcome = ProbeOutcome{.info = {}, .verdict = verdict, .trace = std::nullopt}});
            }
            library.scans_[share.id] = std::move(scan);
        }
        library.tell(LibraryPort::Change::scans);
    }
    Q_INVOKABLE void setShareStatus(const QString& which) {
        auto& app = world().model.app;
        if (which == "off") app.shareStatus_ = ShareStatus::off();
        if (which == "noFolders") app.shareStatus_ = ShareStatus::noFolders();
        if (which == "waiting") app.shareStatus_ = ShareStatus::waiting();
        if (which == "shared") app.shareStatus_ = ShareStatus::shared({"Den"});
        if (which == "byHand") app.shareStatus_ = ShareStatus::byHand("Add it by hand:");
        app.tell(AppPort::Change::shareStatus);
    }
    Q_INVOKABLE void advanceClock(int milliseconds) { world().delays.advance(std::chrono::milliseconds(milliseconds)); }
    Q_INVOKABLE QString clipboardText() { return QString::fromStdString(world().desktop.clipboard.text_); }
    // One session per state name, each with the id "s-STATE".
    Q_INVOKABLE void setSessions(const QStringList& states) {
        std::vector<TranscodeSnapshot> sessions;
        for (const auto& name : states) {
            TranscodeSnapshot session;
            session.id = "s-" + name.toStdString();
            session.title = name.toStdString();
            session.source = "/films/" + name.toStdString() + ".mkv";
            session.plan.duration = 60;
            for (auto state : {TranscodeSnapshot::State::failed, TranscodeSnapshot::State::idle,
                               TranscodeSnapshot::State::encoding, TranscodeSnapshot::State::paused,
                               TranscodeSnapshot::State::finished}) {
                if (rawValue(state) == name.toStdString()) session.state = state;
            }
            if (session.state == TranscodeSnapshot::State::failed) session.failure = "ffmpeg exited with status 1.";
            sessions.push_back(std::move(session));
        }
        world().model.app.sessions_ = std::move(sessions);
        world().model.app.tell(AppPort::Change::sessions);
    }
    Q_INVOKABLE void setCacheBytes(double bytes) {
        world().model.app.cacheBytes_ = static_cast<std::int64_t>(bytes);
        world().model.app.tell(AppPort::Change::cacheBytes);
    }

Q_SIGNALS:
    void worldChanged();

private:
    FakeWorld& world() {
        if (!world_) reset();
        return *world_;
    }
    std::unique_ptr<FakeWorld> world_;
};

class Setup : public QObject {
    Q_OBJECT
public Q_SLOTS:
    void applicationAvailable() { QQuickStyle::setStyle("Fusion"); }
    void qmlEngineAvailable(QQmlEngine* engine) {
        prepareQuick(*engine);
        engine->rootContext()->setContextProperty("harness", &harness_);
    }
    void cleanupTestCase() { harness_.reset(); }

private:
    Harness harness_;
};

}  // namespace velmora::ui

QUICK_TEST_MAIN_WITH_SETUP(velmora_ui, velmora::ui::Setup)

#include "quick_test_main.moc"
