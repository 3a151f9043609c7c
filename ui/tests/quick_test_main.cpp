// The Qt Quick tests' runner: every tst_*.qml of ui/tests/quick drives the real windows over
// the fakes through `harness`, which sets the fakes' state and tells what they were asked.

#include <QQmlContext>
#include <QVariantMap>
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

// Pulls in the statically linked QML module, whose types the engine could not import otherwise.
// The macro declares symbols, so it stands outside the namespace.
Q_IMPORT_QML_PLUGIN(VelmoraPlugin)

namespace velmora::ui {

// The bridge between the QML tests and one FakeWorld. Most setters write a fake's fields directly
// and then call tell() with what changed, as the real model would announce it; fields that belong
// together are written before the first tell(), so a listener does not see half of the change. The
// objects handed out belong to the world and are gone after reset(), so a test must read them
// again from `harness`.
class Harness : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* main READ main NOTIFY worldChanged)
    Q_PROPERTY(QObject* settings READ settings NOTIFY worldChanged)
    Q_PROPERTY(QObject* link READ link NOTIFY worldChanged)
    Q_PROPERTY(QObject* panel READ panel NOTIFY worldChanged)
    Q_PROPERTY(QObject* play READ play NOTIFY worldChanged)
    Q_PROPERTY(bool quitRequested READ quitRequested)
    Q_PROPERTY(QObject* locations READ locations NOTIFY worldChanged)

public:
    QObject* main() { return &world().main(); }
    QObject* settings() { return &world().settings(); }
    QObject* link() { return &world().link(); }
    QObject* panel() { return &world().panel(); }
    QObject* play() { return &world().play(); }
    // The property has no NOTIFY signal, so a binding to it is not refreshed; a test has to read
    // it anew when it wants the value.
    bool quitRequested() { return world().quitRequested; }
    QObject* locations() { return &world().locations(); }

    // A new world per test: fresh fakes, view models and windows.
    Q_INVOKABLE void reset() {
        // The new world is built before the old one is destroyed, so both exist for a moment. The
        // signal comes last, so bindings that read `main`, `play` and the others again get the new
        // world's objects.
        world_ = std::make_unique<FakeWorld>();
        Q_EMIT worldChanged();
    }
    // Opens (makes and shows) one of the program's windows.
    Q_INVOKABLE QObject* open(const QString& name) {
        // The result is not used: the call is made for its effect, before the window is opened.
        world().settings();
        world().windows().open(name.toStdString());
        return world().windows().window(name.toStdString());
    }
    // The calls a fake recorded, as "name(argument, …)".
    Q_INVOKABLE QStringList calls(const QString& fake) {
        // A name that matches no fake leaves this null and gives an empty list, the same answer as
        // for a fake that was not called. Check the spelling when a test expects no calls.
        const CallLog* log = nullptr;
        auto& model = world().model;
        if (fake == "app") log = &model.app.log;
        if (fake == "settings") log = &model.settings.log;
        if (fake == "tvs") log = &model.tvs.log;
        if (fake == "updates") log = &model.updates.log;
        if (fake == "library") log = &model.library.log;
        if (fake == "autostart") log = &world().desktop.autostart.log;
        if (fake == "windows") log = &world().desktop.windows.log;
        if (fake == "sender") log = &model.sender.log;
        if (fake == "access") log = &model.senderAccess.log;
        if (fake == "locations") log = &model.locations.log;
        if (fake == "locationsAccess") log = &model.locationsAccess.log;
        if (fake == "revealer") log = &world().desktop.revealer.log;
        if (fake == "opener") log = &world().desktop.opener.log;
        if (fake == "clipboard") log = &world().desktop.clipboard.log;
        QStringList calls;
        if (!log) return calls;
        for (const auto& call : log->calls()) {
            QStringList arguments;
            for (const auto& argument : call.arguments) arguments.append(QString::fromStdString(argument));
            // A call `send` with the arguments `a` and `b` becomes "send(a, b)", and one without
            // arguments becomes "send()".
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
    // A port of 0 or less means the server has none, and an empty error means no error. The port
    // is stored in 16 bits, so pass 65535 at most.
    Q_INVOKABLE void setServer(int port, const QString& error) {
        auto& app = world().model.app;
        app.serverPort_ = port > 0 ? std::optional<std::uint16_t>(port) : std::nullopt;
        app.serverError_ = error.isEmpty() ? std::nullopt : std::optional(error.toStdString());
        app.tell(AppPort::Change::serverPort);
        app.tell(AppPort::Change::serverError);
    }
    Q_INVOKABLE void setClients(int count) {
        auto& app = world().model.app;
        // Replaces the whole list with `count` equal clients, so 0 empties it. Only the number
        // differs between calls.
        app.clients_.assign(count, ClientTracker::Client{.address = "10.0.0.9", .userAgent = "AppleTV", .lastPath = "/",
                                                         .lastSeen = {}});
        app.tell(AppPort::Change::clients);
    }
    Q_INVOKABLE void setPlaying(bool playing) {
        auto& sender = world().model.sender;
        // False does not mean idle: it puts the sender in the preparing phase, with its message.
        sender.phase_ = playing ? SendController::Phase::playing() : SendController::Phase::preparing("Getting it ready…");
        sender.tell(SenderPort::Change::phase);
    }
    // The sessions are equal copies with no id or title set, which is enough for counting them.
    // setSessions() writes the same list, so the later of the two calls wins.
    Q_INVOKABLE void setActiveTranscodes(int count) {
        TranscodeSnapshot session;
        session.state = TranscodeSnapshot::State::encoding;
        world().model.app.sessions_.assign(count, session);
        world().model.app.tell(AppPort::Change::sessions);
    }
    // Nothing is announced here, so a view model that has already read the port does not hear of
    // the change. The same goes for the two setters that follow.
    Q_INVOKABLE void setStoredPort(int port) { world().model.settings.port_ = port; }
    Q_INVOKABLE void setAutostartRefuses(bool refuses) { world().desktop.autostart.refuses = refuses; }
    Q_INVOKABLE void setUpdatesAvailable(bool available) { world().model.updates.available_ = available; }
    // Before a window opens: whether the desktop shows a tray icon.
    Q_INVOKABLE void setTrayIcon(bool shown) { world().screens().trayIcon = shown; }
    Q_INVOKABLE void setCanCheck(bool can) {
        world().model.updates.canCheck_ = can;
        world().model.updates.tell(UpdatesPort::Change::canCheck);
    }
    // The same host and port stand in both lists, once as discovered and once as added by hand, so
    // a test can see how one TV known in two ways is shown.
    Q_INVOKABLE void addTVs() {
        auto& tvs = world().model.tvs;
        tvs.discovered_ = {{.name = "Living Room", .host = "10.0.0.5", .port = 8080}};
        tvs.manual_ = {{.name = "Living Room", .host = "10.0.0.5", .port = 8080, .addedByHand = true}};
        tvs.tell(TVBrowserPort::Change::discovered);
        tvs.tell(TVBrowserPort::Change::manual);
    }
    Q_INVOKABLE void setClipboard(const QString& text) { world().desktop.clipboard.text_ = text.toStdString(); }
    // One TV, which the model counts as chosen.
    Q_INVOKABLE void setOneTV() {
        // Den is both the first entry and the chosen TV, so cutting the list to one drops Loft and
        // leaves the choice valid. Listeners hear of the discovered list twice, first with two TVs
        // and then with one.
        setTwoTVs("Den");
        world().model.tvs.discovered_.resize(1);
        world().model.tvs.tell(TVBrowserPort::Change::discovered);
    }
    // Two TVs; `chosen` names the one chosen, or none.
    Q_INVOKABLE void setTwoTVs(const QString& chosen) {
        auto& tvs = world().model.tvs;
        tvs.discovered_ = {{.name = "Den", .host = "10.0.0.5", .port = 8080},
                           {.name = "Loft", .host = "10.0.0.6", .port = 8080}};
        auto& app = world().model.app;
        // Cleared first, so a name that matches neither TV, such as an empty one, leaves no TV
        // chosen.
        app.selectedTV_.reset();
        for (const auto& tv : tvs.discovered_) {
            if (QString::fromStdString(tv.name) == chosen) app.selectedTV_ = tv;
        }
        tvs.tell(TVBrowserPort::Change::discovered);
        app.tell(AppPort::Change::selectedTV);
    }
    // An empty string means no such update. Both values are written, but the one tell() names only
    // `ready`.
    Q_INVOKABLE void setUpdates(const QString& ready, const QString& waiting) {
        auto& updates = world().model.updates;
        updates.ready_ = ready.isEmpty() ? std::nullopt : std::optional(ready.toStdString());
        updates.waiting_ = waiting.isEmpty() ? std::nullopt : std::optional(waiting.toStdString());
        updates.tell(UpdatesPort::Change::ready);
    }
    // Something plays on the first TV; `paused` with a status, else none has come yet.
    Q_INVOKABLE void setNowPlaying(bool withStatus, bool paused) {
        auto& sender = world().model.sender;
        sender.current_ = SendController::Current{.source = SendSource::file("/v/a.mkv"),
                                                  .title = "a",
                                                  .tv = {.name = "Den", .host = "10.0.0.5", .port = 8080},
                                                  .route = {},
                                                  .address = "http://10.0.0.2:8790/a.mkv"};
        // With a status, playback stands at 30 of 60, halfway, and `paused` decides whether it is
        // playing. Without one, `paused` has no effect and a status from an earlier call is
        // removed.
        if (withStatus) sender.status_ = TVStatus{.playing = !paused, .title = "A Film", .position = 30, .duration = 60};
        else sender.status_.reset();
        sender.tell(SenderPort::Change::current);
        sender.tell(SenderPort::Change::status);
    }
    Q_INVOKABLE void denyLocalNetwork() {
        auto& tvs = world().model.tvs;
        tvs.discoveryProblem_ = TVBrowser::Problem{TVBrowser::Problem::Type::localNetworkDenied, -65570};
        tvs.tell(TVBrowserPort::Change::problems);
    }

    // The play screen's world.
    Q_INVOKABLE void addTV(const QString& name, const QString& host, int port, bool byHand, bool seen) {
        auto& tvs = world().model.tvs;
        const AppleTV tv{.name = name.toStdString(), .host = host.toStdString(), .port = port, .addedByHand = byHand,
                         .velmoraSeen = seen};
        (byHand ? tvs.manual_ : tvs.discovered_).push_back(tv);
        tvs.tell(byHand ? TVBrowserPort::Change::manual : TVBrowserPort::Change::discovered);
    }
    Q_INVOKABLE void selectTV(const QString& id) {
        auto& app = world().model.app;
        app.selectedTV_.reset();
        for (const auto& tv : world().model.tvs.allTVs()) {
            if (tv.id() == id.toStdString()) app.selectedTV_ = tv;
        }
        app.tell(AppPort::Change::selectedTV);
    }
    Q_INVOKABLE void setPending(const QString& source) {
        auto& app = world().model.app;
        // An empty source becomes no pending file, not a pending file with an empty name.
        app.pendingFile_ = source.isEmpty() ? std::nullopt : std::optional(source.toStdString());
        app.tell(AppPort::Change::pendingFile);
    }
    // kind: "webPIN", "first", "newIdentity" or "forgotten"; an empty kind clears the prompt.
    Q_INVOKABLE void setPrompt(const QString& kind, bool pin, bool waiting, const QString& error,
                               const QString& host = "10.0.0.5") {
        auto& access = world().model.senderAccess;
        if (kind.isEmpty()) {
            access.prompt_.reset();
        } else {
            // Starts as the web PIN prompt and is changed below for the pairing kinds.
            TVPrompt prompt{.tv = {.name = "Den", .host = host.toStdString(), .port = 8080},
                            .kind = TVPrompt::Kind::webPIN(),
                            .error = error.isEmpty() ? std::nullopt : std::optional(error.toStdString()),
                            .waiting = waiting};
            using Reason = TVPairingNeed::Reason;
            if (kind != "webPIN") {
                // Any other text that is not empty counts as "forgotten". `pin` matters only for
                // pairing: "first" with `pin` true gives a pairing prompt for the reason `first`
                // that requires a PIN, while "webPIN" ignores it.
                const Reason reason = kind == "first" ? Reason::first
                                      : kind == "newIdentity" ? Reason::newIdentity
                                                              : Reason::forgotten;
                prompt.kind = TVPrompt::Kind::pair({.reason = reason, .pinRequired = pin});
            }
            access.prompt_ = prompt;
        }
        access.tell(AccessPort::Change::prompt);
    }
    // A file sent to the first TV, played directly.
    Q_INVOKABLE void setCurrent(const QString& path) {
        auto& sender = world().model.sender;
        if (path.isEmpty()) {
            sender.current_.reset();
        } else {
            const auto tvs = world().model.tvs.allTVs();
            // With no TV known, the current item gets a default AppleTV, so add the TVs before
            // this call when a test looks at the target. The playback status is left as it was;
            // setStatus() sets it.
            sender.current_ = SendController::Current{.source = SendSource::file(path.toStdString()),
                                                      .title = "Movie",
                                                      .tv = tvs.empty() ? AppleTV{} : tvs.front(),
                                                      .route = SendRoute::direct("HEVC"),
                                                      .address = "http://127.0.0.1/x"};
        }
        sender.tell(SenderPort::Change::current);
    }
    // A negative duration means none.
    Q_INVOKABLE void setStatus(double position, double duration, bool playing) {
        auto& sender = world().model.sender;
        // A duration of -1 is stored as none, while 0 is stored as a real 0. The whole status is
        // replaced, so a title from setNowPlaying() is gone afterwards.
        sender.status_ = TVStatus{.playing = playing, .title = std::nullopt, .url = std::nullopt,
                                  .position = position,
                                  .duration = duration < 0 ? std::nullopt : std::optional(duration)};
        sender.tell(SenderPort::Change::status);
    }
    Q_INVOKABLE void setRecents(const QStringList& paths) {
        auto& sender = world().model.sender;
        // The list is replaced, in the order given, so an empty list clears the recents.
        sender.recents_.clear();
        for (const auto& path : paths) sender.recents_.push_back({path.toStdString(), 0});
        sender.tell(SenderPort::Change::recents);
    }
    Q_INVOKABLE void setFailed(const QString& message) {
        auto& sender = world().model.sender;
        sender.phase_ = SendController::Phase::failed(message.toStdString());
        sender.tell(SenderPort::Change::phase);
    }
    // The Locations screen's world: a TV known and, when `chosen`, chosen.
    Q_INVOKABLE void knowTV(bool chosen) {
        auto& tvs = world().model.tvs;
        tvs.discovered_ = {{.name = "Living Room", .host = "10.0.0.5", .port = 8080},
                           {.name = "Den", .host = "10.0.0.6", .port = 8080}};
        tvs.tell(TVBrowserPort::Change::discovered);
        // Must come after the list is filled, because chooseTV() searches it. The first id is
        // Living Room's; the empty one matches no TV and so clears the choice.
        chooseTV(chosen ? "10.0.0.5:8080" : "");
    }
    // Leaves no TV chosen when the id is unknown, and announces the selection even if it is the
    // same as before.
    Q_INVOKABLE void chooseTV(const QString& id) {
        auto& app = world().model.app;
        app.selectedTV_.reset();
        for (const auto& tv : world().model.tvs.allTVs()) {
            if (QString::fromStdString(tv.id()) == id) app.selectedTV_ = tv;
        }
        app.tell(AppPort::Change::selectedTV);
    }
    // Empties only the two logs of the locations. The other fakes keep their calls until reset().
    Q_INVOKABLE void clearCalls() {
        world().model.locations.log.clear();
        world().model.locationsAccess.log.clear();
    }
    // The pairing prompt of the locations' access, as the model raises it.
    Q_INVOKABLE void raiseLocationsPrompt(bool raised) {
        auto& access = world().model.locationsAccess;
        // Cleared in both cases, so raising the prompt again starts from a new one and lowering it
        // leaves none.
        access.prompt_.reset();
        if (raised) {
            access.prompt_ = TVPrompt{.tv = {.name = "Living Room", .host = "10.0.0.5", .port = 8080},
                                      .kind = TVPrompt::Kind::pair(TVPairingNeed{}),
                                      .error = std::nullopt,
                                      .waiting = false};
        }
        access.tell(AccessPort::Change::prompt);
    }
    Q_INVOKABLE QString locationKind() { return QString::fromStdString(std::string(rawValue(world().model.locations.draft_.kind))); }
    // The map is a copy: a test can compare its values, but changing them does not touch the
    // model's draft.
    Q_INVOKABLE QVariantMap locationDraft() {
        const auto& draft = world().model.locations.draft_;
        return {{"address", QString::fromStdString(draft.address)},
                {"port", QString::fromStdString(draft.port)},
                {"username", QString::fromStdString(draft.username)},
                {"password", QString::fromStdString(draft.password)},
                {"guest", draft.guest}};
    }
    Q_INVOKABLE void setLocationPhase(const QString& which, const QString& message) {
        using Phase = LocationsModel::Phase;
        auto& locations = world().model.locations;
        // An unknown name gives idle. The message is used only for "tested" and "failed"; the
        // other two drop it.
        locations.setPhase(which == "tested"    ? Phase::tested(message.toStdString())
                           : which == "failed"  ? Phase::failed(message.toStdString())
                           : which == "working" ? Phase::working(true)
                                                : Phase::idle());
    }
    Q_INVOKABLE void askTrust(bool hostKey, const QString& fingerprint) {
        using Prompt = LocationsModel::TrustPrompt;
        // True asks about a host key and false about a certificate; both name the same host,
        // "nas.local".
        world().model.locations.setTrust(
            Prompt{hostKey ? Prompt::Kind::hostKey : Prompt::Kind::certificate, fingerprint.toStdString(), "nas.local"});
    }
    Q_INVOKABLE void setDeviceKeyLine(const QString& line) {
        auto& locations = world().model.locations;
        locations.deviceKeyLine_ = line.toStdString();
        locations.tell(LocationsPort::Change::deviceKeyLine);
    }
    // The Apple TV's answer that a stream needs a sign-in, applied as the model applies it.
    Q_INVOKABLE void answerStreamNeedsSignIn(const QString& message) {
        using Phase = LocationsModel::Phase;
        auto& locations = world().model.locations;
        auto draft = locations.streamDraft_;
        // Has to be read before signIn is set below, or it would be true every time. The first
        // answer on a plain draft turns the sign-in on and leaves the phase idle; a second one,
        // with the sign-in already on, gives failed with the message. A tvheadend draft fails at
        // the first answer.
        const bool asked = draft.signIn || draft.tvheadend;
        draft.signIn = true;
        locations.setStreamDraft(draft);
        locations.setStreamPhase(asked ? Phase::failed(message.toStdString()) : Phase::idle());
    }
    Q_INVOKABLE bool streamSignIn() { return world().model.locations.streamDraft_.signIn; }
    Q_INVOKABLE QString clipboardText() { return QString::fromStdString(world().desktop.clipboard.text_); }
    Q_INVOKABLE void setAccount(bool signedIn) {
        auto& locations = world().model.locations;
        // The whole state is replaced: signed in it holds the user name "ana", signed out it holds
        // none.
        locations.subtitles_ = OpenSubtitlesState{.username = signedIn ? std::optional<std::string>("ana") : std::nullopt};
        locations.tell(LocationsPort::Change::subtitles);
    }
    // `servers` servers ("Server 0", …) and `streams` streams the chosen TV answered with.
    Q_INVOKABLE void setLocationLists(int servers, int streams) {
        auto& locations = world().model.locations;
        locations.servers_.clear();
        locations.streams_.clear();
        // Numbering starts at 0 on each call. Two servers give "Server 0" at nas0.local and
        // "Server 1" at nas1.local. The streams are numbered on their own, so a stream and a
        // server can have the same id.
        for (int i = 0; i < servers; ++i) {
            const auto n = std::to_string(i);
            locations.servers_.push_back(
                {.id = n, .name = "Server " + n, .kind = "smb", .address = "nas" + n + ".local", .username = "anna"});
        }
        for (int i = 0; i < streams; ++i) {
            const auto n = std::to_string(i);
            locations.streams_.push_back({.id = n, .name = "Stream " + n, .kind = "master", .address = "https://tv/" + n});
        }
        locations.tell(LocationsPort::Change::servers);
        locations.tell(LocationsPort::Change::streams);
    }
    // A shared folder at "/srv/NAME"; its id.
    Q_INVOKABLE QString addShare(const QString& name) {
        auto& library = world().model.library;
        const auto index = library.shares_.size() + 1;
        // A UUID's text is 36 characters, plus the closing null. The last group is the share's
        // place in the list, padded to twelve digits, so the first share's id ends in 000000000001
        // and ids stay distinct and predictable as shares are added.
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
            // The share must have been added with addShare(); an unknown name changes no scan,
            // though listeners are still told. Shares with the same name all get the scan.
            if (share.name != name.toStdString()) continue;
            // The counts come from the caller and not from the items, so a scan can be shown
            // midway, for example with 3 of 5 done and only 2 items listed.
            LibraryModel::Scan scan{.total = total, .done = done, .finished = finished};
            for (int i = 0; i < transcodes + directs; ++i) {
                // With 2 transcodes and 1 direct, "video 0.mkv" and "video 1.mkv" need a transcode
                // and "video 2.mkv" plays as it is.
                const auto verdict = i < transcodes ? Verdict::transcode("VP9 needs a transcode.") : Verdict::direct("Plays.");
                scan.items.push_back({.file = std::filesystem::path(share.path) / ("video " + std::to_string(i) + ".mkv"),
                                      .folder = "",
                                      .outcome = ProbeOutcome{.info = {}, .verdict = verdict, .trace = std::nullopt}});
            }
            library.scans_[share.id] = std::move(scan);
        }
        library.tell(LibraryPort::Change::scans);
    }
    // Takes the video at `index` out of the scan of the share named `name`, as a new scan would.
    Q_INVOKABLE void removeVideo(const QString& name, int index) {
        auto& library = world().model.library;
        for (const auto& share : library.shares_) {
            if (share.name != name.toStdString()) continue;
            // The share needs a scan from setScan() that has an item at `index`: the lookup would
            // create an empty scan for a share without one, and erasing needs an existing item.
            auto& scan = library.scans_[share.id];
            scan.items.erase(scan.items.begin() + index);
            // Both counts go down, so the number still to do stays the same: 3 of 5 becomes 2 of
            // 4. The items after the removed one move up a place but keep their file names.
            --scan.total;
            --scan.done;
        }
        library.tell(LibraryPort::Change::scans);
    }
    Q_INVOKABLE void setShareStatus(const QString& which) {
        // A name that matches none of these leaves the status as it was, and listeners are told
        // all the same.
        auto& app = world().model.app;
        if (which == "off") app.shareStatus_ = ShareStatus::off();
        if (which == "noFolders") app.shareStatus_ = ShareStatus::noFolders();
        if (which == "waiting") app.shareStatus_ = ShareStatus::waiting();
        if (which == "shared") app.shareStatus_ = ShareStatus::shared({"Den"});
        if (which == "byHand") app.shareStatus_ = ShareStatus::byHand("Add it by hand:");
        app.tell(AppPort::Change::shareStatus);
    }
    // Moves the world's delays on by hand, so a test can get past a wait without spending that
    // time.
    Q_INVOKABLE void advanceClock(int milliseconds) { world().delays.advance(std::chrono::milliseconds(milliseconds)); }
    // One session per state name, each with the id "s-STATE".
    Q_INVOKABLE void setSessions(const QStringList& states) {
        std::vector<TranscodeSnapshot> sessions;
        for (const auto& name : states) {
            TranscodeSnapshot session;
            session.id = "s-" + name.toStdString();
            session.title = name.toStdString();
            session.source = "/films/" + name.toStdString() + ".mkv";
            session.plan.duration = 60;
            // Finds the state whose raw value is the given name. A name that matches none leaves
            // the session in its default state, still with that name in its id and title. The same
            // name given twice yields two sessions with one id.
            for (auto state : {TranscodeSnapshot::State::failed, TranscodeSnapshot::State::idle,
                               TranscodeSnapshot::State::encoding, TranscodeSnapshot::State::paused,
                               TranscodeSnapshot::State::finished}) {
                if (rawValue(state) == name.toStdString()) session.state = state;
            }
            // Only a failed session carries a failure text.
            if (session.state == TranscodeSnapshot::State::failed) session.failure = "ffmpeg exited with status 1.";
            sessions.push_back(std::move(session));
        }
        world().model.app.sessions_ = std::move(sessions);
        world().model.app.tell(AppPort::Change::sessions);
    }
    Q_INVOKABLE void setCacheBytes(double bytes) {
        // Taken as a double because a QML number is one: it holds whole byte counts exactly up to
        // 2^53, where an int parameter would end just below 2 GiB. A fraction is cut off.
        world().model.app.cacheBytes_ = static_cast<std::int64_t>(bytes);
        world().model.app.tell(AppPort::Change::cacheBytes);
    }

Q_SIGNALS:
    void worldChanged();

private:
    // Every access goes through here, so a test that has not called reset() still gets a world.
    // The first access can therefore emit worldChanged, even from inside a property's getter.
    FakeWorld& world() {
        if (!world_) reset();
        return *world_;
    }
    std::unique_ptr<FakeWorld> world_;
};

// Qt Quick Test finds these slots by name and calls them around the run: the first once the
// application exists, the second for the engine of each test file, the last when the tests are
// over.
class Setup : public QObject {
    Q_OBJECT
public Q_SLOTS:
    // The style has to be chosen before any QML loads Qt Quick Controls, as a later change has no
    // effect.
    void applicationAvailable() { QQuickStyle::setStyle("Fusion"); }
    void qmlEngineAvailable(QQmlEngine* engine) {
        prepareQuick(*engine);
        // The same Harness is given to each engine, so its world carries over from one test file
        // to the next until a test calls reset(). The context does not own the object.
        engine->rootContext()->setContextProperty("harness", &harness_);
    }
    // This is Harness::reset(), so the last test's world is destroyed here, while the application
    // still exists, and an unused new one takes its place.
    void cleanupTestCase() { harness_.reset(); }

private:
    Harness harness_;
};

}  // namespace velmora::ui

// Expands to main(), so it stands at global scope with the class name qualified. The .moc include
// below is needed because the Q_OBJECT classes are defined in this source file and not in a
// header.
QUICK_TEST_MAIN_WITH_SETUP(velmora_ui, velmora::ui::Setup)

#include "quick_test_main.moc"
