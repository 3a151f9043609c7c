/*
 * Takes the program from its arguments to its exit. It checks the folders, then takes the instance
 * lock or hands its links to the holder and leaves. The first instance builds the Qt application,
 * executors, services and model, and wraps them in ports; windows and tray are added only with a
 * display. Quit requests, signals and the end of the session meet in requestQuit, which shuts the
 * model down before the event loop ends. The teardown after the loop has a fixed order: windows,
 * view models, then threads.
 */
#include <QApplication>
#include <QCoreApplication>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTimer>
#include <QtQml/QQmlExtensionPlugin>

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/signal_set.hpp>
#include <nlohmann/json.hpp>


#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string_view>
#include <vector>

#include "app/executors.h"
#include "app/handoff.h"
#include "app/instance_lock.h"
#include "app/services.h"
#include "app/tray.h"
#include "base/computer_name.h"
#include "base/log.h"
#include "base/open_file_limit.h"
#include "base/secret_store.h"
#include "base/support_folders.h"
#include "model/app_model.h"
#include "model/main_executor.h"
#include "model/open_urls.h"
#include "tv/tv_client.h"
#include "ui/address_card_view_model.h"
#include "ui/desktop.h"
#include "ui/link_window_view_model.h"
#include "ui/locations_view_model.h"
#include "ui/devices_view_model.h"
#include "ui/main_view_model.h"
#include "ui/panel_view_model.h"
#include "ui/model_adapters.h"
#include "ui/qt_executor.h"
#include "ui/screens.h"
#include "ui/play_view_model.h"
#include "ui/screen_view_models.h"
#include "ui/settings_view_model.h"
#include "ui/shared_folders_view_model.h"
#include "ui/transcoding_view_model.h"
#include "ui/windows.h"

// A statically linked QML plugin has to be named like this, or the linker can leave it out and the
// engine won't find its types.
Q_IMPORT_QML_PLUGIN(VelmoraPlugin)

namespace {

namespace asio = boost::asio;

constexpr const char* usageLine = "Usage: velmora-companion [--help | --version | --headless] [LINK | FILE ...]";

struct Arguments {
    enum class Request { run, help, version, mistake };
    Request request = Request::run;
    bool headless = false;
    // Play links, file URLs and absolute paths, as given.
    std::vector<std::string> links;
};

// Only --headless and links let the loop go on; anything else settles the request and returns, so
// the first such argument decides. An empty argument counts as a link, a lone "-" as an unknown
// option.
Arguments readArguments(int argc, char** argv) {
    Arguments arguments;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        // Help and version must stand alone. The message names the other argument: for "--help a"
        // i is 1 and argv[2] is shown, for "a --help" i is 2 and argv[1] is shown, "a" both times.
        if ((argument == "--help" || argument == "-h" || argument == "--version") && argc > 2) {
            std::fprintf(stderr, "velmora-companion: unexpected argument '%s'\n%s\n", argv[i == 1 ? 2 : 1], usageLine);
            arguments.request = Arguments::Request::mistake;
        } else if (argument == "--help" || argument == "-h") {
            arguments.request = Arguments::Request::help;
        } else if (argument == "--version") {
            arguments.request = Arguments::Request::version;
        } else if (argument == "--headless") {
            arguments.headless = true;
            continue;
        } else if (!argument.empty() && argument.front() == '-') {
            std::fprintf(stderr, "velmora-companion: unknown option '%s'\n%s\n", argv[i], usageLine);
            arguments.request = Arguments::Request::mistake;
        } else {
            arguments.links.emplace_back(argument);
            continue;
        }
        return arguments;
    }
    return arguments;
}

void printHelp() {
    std::printf(
        "%s\n\n"
        "Shares folders with the Velmora app on Apple TVs in this network and\n"
        "prepares videos the Apple TV cannot play as they are. Opens its window\n"
        "and keeps serving when the window is closed, until Quit (Ctrl+Q),\n"
        "Ctrl-C or SIGTERM. Started again, it shows its window, or hands the\n"
        "links and files it is given to the running program.\n\n"
        "  --help      print this help and exit\n"
        "  --version   print the version and exit\n"
        "  --headless  run without a window (also without a display), as on a home server\n\n"
        "Settings:     %s\n"
        "State files:  %s\n"
        "Cache:        %s\n",
        usageLine, (velmora::xdgConfigHome() / "Velmora Companion" / "defaults.json").c_str(),
        (velmora::xdgDataHome() / "Velmora Companion").c_str(),
        (velmora::xdgCacheHome() / "Velmora Companion").c_str());
}

// Each folder the program writes, with the system's reason when it cannot.
bool foldersAreWritable() {
    using namespace velmora;
    // The loop goes on after a problem, so one start reports all the folders that need attention.
    bool writable = true;
    for (const auto& folder : {supportDirectory(), configDirectory(), hlsCacheDirectory()}) {
        if (auto problem = folderWriteProblem(folder)) {
            serverLog().error("Can't write to the folder %{public}s: %{public}s.", folder.string(), *problem);
            writable = false;
        }
    }
    return writable;
}

bool hasDisplay() {
    const auto set = [](const char* name) {
        const char* value = std::getenv(name);
        // A variable that is set but empty counts as no display. Nothing is connected to, so a
        // stale value still counts as one.
        return value && *value;
    };
    return set("DISPLAY") || set("WAYLAND_DISPLAY");
}

// The windows and what they bind; only with a display.
struct Windows {
    // The windows and the engine are given the members of this object, and setContextProperty
    // takes no ownership. Both must therefore be gone before this object is, which the end of main
    // sees to.
    Windows(velmora::ui::Screens& screensIn, QQmlEngine& engine, velmora::ui::QuickWindows& windows)
        : main(screensIn),
          settings(screensIn),
          link(screensIn),
          play(screensIn),
          panel(screensIn, *play.nowPlaying()),
          locations(screensIn),
          folders(screensIn),
          addressCard(screensIn, delays),
          devices(screensIn),
          transcoding(screensIn) {
        windows.setViewModels(main, settings);
        windows.setLinkViewModel(link);
        windows.setPanelViewModel(panel);
        // QML looks these objects up by name at run time, so a rename here has to be made in the
        // QML as well.
        engine.rootContext()->setContextProperty("trayPanel", &panel);
        engine.rootContext()->setContextProperty("playScreen", &play);
        engine.rootContext()->setContextProperty("locationsScreen", &locations);
        velmora::ui::setScreenViewModels(engine, {folders, addressCard, devices, transcoding});
    }
    // Members are made in this order, whatever the initialiser list says: delays must come before
    // addressCard, and play before panel, because each is used to construct the other.
    velmora::ui::QtDelayedCalls delays;
    velmora::ui::MainViewModel main;
    velmora::ui::SettingsViewModel settings;
    velmora::ui::LinkWindowViewModel link;
    // The panel binds the play screen's now-playing card.
    velmora::ui::PlayViewModel play;
    velmora::ui::PanelViewModel panel;
    velmora::ui::LocationsViewModel locations;
    velmora::ui::SharedFoldersViewModel folders;
    velmora::ui::AddressCardViewModel addressCard;
    velmora::ui::DevicesViewModel devices;
    velmora::ui::TranscodingViewModel transcoding;
};

}  // namespace

// Returns 0 after a full run, help, version or a delivered hand-off, 1 when a folder can't be
// written or the running program can't be reached, and 2 for a mistake in the arguments.
int main(int argc, char** argv) {
    using namespace velmora;
    const Arguments arguments = readArguments(argc, argv);
    switch (arguments.request) {
        case Arguments::Request::help:
            printHelp();
            return 0;
        case Arguments::Request::version:
            std::printf("velmora-companion %s\n", VELMORA_VERSION);
            return 0;
        case Arguments::Request::mistake:
            return 2;
        case Arguments::Request::run:
            break;
    }
    // Comes before the lock, whose file lies in the support folder, and after help and version,
    // which write nothing there.
    if (!foldersAreWritable()) return 1;
    const bool headless = arguments.headless || !hasDisplay();
    if (auto problem = prepareHandoffFolder(handoffFolder())) {
        serverLog().error("The hand-off folder is not usable: %{public}s", *problem);
    }
    // Held until main returns. As it is declared before the services and the model, it is released
    // after they are destroyed, so a new start can't overlap with their teardown.
    auto lock = InstanceLock::acquire(supportDirectory() / "velmora-companion.lock");
    if (!lock) {
        // Another instance runs: it takes the links, or shows its window. No display
        // connection is made for that, so the window comes up sooner.
        QCoreApplication messenger(argc, argv);
        // The holder takes the lock well before it listens, so a start close behind it may find no
        // socket yet; the 3 seconds bridge that gap.
        if (sendHandoff(handoffSocket(), arguments.links, 3000)) return 0;
        std::fprintf(stderr, "Velmora Companion is already running.\n");
        return 1;
    }
    // The preview plays HLS over http, which only the ffmpeg backend opens.
    qputenv("QT_MEDIA_BACKEND", "ffmpeg");
    std::unique_ptr<QCoreApplication> application;
    if (headless) {
        application = std::make_unique<QCoreApplication>(argc, argv);
    } else {
        // The style has to be chosen before QML that imports the controls is loaded.
        QQuickStyle::setStyle("Fusion");
        application = std::make_unique<QApplication>(argc, argv);
        // By default Qt ends the event loop when the last window closes, which would stop the
        // serving too.
        QGuiApplication::setQuitOnLastWindowClosed(false);
        QGuiApplication::setApplicationDisplayName("Velmora Companion");
        QGuiApplication::setDesktopFileName("velmora-companion");
    }
    QCoreApplication::setApplicationName("Velmora Companion");
    QCoreApplication::setApplicationVersion(VELMORA_VERSION);

    // Every connection holds a descriptor; the usual soft limit of 1024 is far below what the system allows.
    if (const auto limit = raiseOpenFileLimit()) {
        serverLog().log("Open files: soft limit %{public}s, hard limit %{public}s; the soft limit is now %{public}s",
                        std::to_string(limit->before.soft), std::to_string(limit->before.hard),
                        std::to_string(limit->after.soft));
    }
    serverLog().log("Support folder: %{public}s", supportDirectory().string());
    serverLog().log("Transcode cache: %{public}s", hlsCacheDirectory().string());
    serverLog().log("Settings: %{public}s", FileUserDefaults::standardFile().string());
    if (headless) {
        serverLog().log("No window (%{public}s): serving Apple TVs until stopped",
                        arguments.headless ? "--headless" : "no display");
    }

    // The Qt event loop is the model's main executor; services keep the io pool.
    ui::QtExecutionContext qt;
    Executors executors;
    // The destructor of executors calls this function as well, so qt is declared first and
    // outlives it.
    executors.setMainExecutor(qt.executor(), [&qt] { qt.dropWork(); });
    bindMainExecutorToThisThread();
    Services services(executors);
    AppModel model(executors.mainExecutor(), services.forModel(), systemMachine(executors.io()), services.advertiser);

    // quitting marks that a shutdown has been asked for, stopped that it has ended. Between the
    // two, further quit requests return at once, and the aboutToQuit handler below waits.
    bool quitting = false;
    bool stopped = false;
    const auto requestQuit = [&] {
        if (std::exchange(quitting, true)) return;
        serverLog().log("Stopping");
        // The shutdown runs on the Qt loop after this call has returned. A failure is logged and
        // still leads to quit, so an error can't keep the program open.
        asio::co_spawn(qt.executor(), model.shutdown(), [&](std::exception_ptr failure) {
            if (failure) {
                try {
                    std::rethrow_exception(failure);
                } catch (const std::exception& caught) {
                    serverLog().error("Stopping failed: %{public}s", caught.what());
                }
            }
            // Set before quit, because the aboutToQuit handler tests it and would otherwise begin
            // to wait.
            stopped = true;
            QCoreApplication::quit();
        });
    };

    ui::AppModelPort appPort(qt.executor(), model,
                             {
                                 .version = services.updates.appVersionString(),
                                 .openURLs =
                                     [&model](const std::vector<std::string>& texts) {
                                         // File names may hold bytes that are not valid UTF-8, on
                                         // which dump throws by default; replace writes a
                                         // substitute character instead.
                                         serverLog().log("Opening %{public}s: %{public}s", std::to_string(texts.size()),
                                                         nlohmann::json(texts).dump(-1, ' ', false,
                                                                                    nlohmann::json::error_handler_t::replace));
                                         for (const auto& source : openURLs(texts)) {
                                             serverLog().log("Hand-off: play %{public}s", source.text());
                                             model.play(source);
                                         }
                                     },
                             });
    ui::SettingsStorePort settingsPort(services.settings);
    ui::LibraryModelPort libraryPort(services.library);
    ui::TVBrowserAdapter tvsPort(services.tvs, [&services](const std::optional<std::string>& pin, const AppleTV& tv) {
        saveWebPIN(services.secrets, pin, tv);
    });
    ui::UpdatesModelPort updates(qt.executor(), services.updates);
    ui::SendControllerPort sender(qt.executor(), services.sender);
    ui::TVAccessPort senderAccess(services.sender->access());
    ui::TVAccessPort locationsAccess(services.locations->access());
    ui::LocationsModelPort locations(qt.executor(), services.locations);

    // These stay null without a display. They are declared out here so that they live through the
    // event loop and can be reset in a chosen order after it.
    std::unique_ptr<QQmlEngine> engine;
    std::unique_ptr<ui::QuickWindows> quickWindows;
    std::unique_ptr<ui::QtClipboard> clipboard;
    ui::DesktopURLOpener opener;
    ui::FileManagerRevealer revealer;
    std::unique_ptr<ui::QuickFilePanels> panels;
    ui::XdgAutostart autostart(ui::XdgAutostart::standardFolder(),
                               QCoreApplication::applicationFilePath().toStdString());
    std::unique_ptr<ui::Screens> screens;
    std::unique_ptr<Windows> windows;
    std::unique_ptr<Tray> tray;
    if (!headless) {
        engine = std::make_unique<QQmlEngine>();
        engine->addImportPath("qrc:/qt/qml");
        quickWindows = std::make_unique<ui::QuickWindows>(*engine);
        clipboard = std::make_unique<ui::QtClipboard>();
        // The main window is looked up at each use, since it has not been opened yet at this
        // point.
        panels = std::make_unique<ui::QuickFilePanels>(*engine, [&] { return quickWindows->mainWindow(); });
        screens = std::make_unique<ui::Screens>(ui::Screens{
            .app = appPort,
            .sender = sender,
            .senderAccess = senderAccess,
            .locationsAccess = locationsAccess,
            .tvs = tvsPort,
            .library = libraryPort,
            .settings = settingsPort,
            .updates = updates,
            .locations = locations,
            .clipboard = *clipboard,
            .opener = opener,
            .revealer = revealer,
            .panels = *panels,
            .autostart = autostart,
            .windows = *quickWindows,
            .defaults = services.defaults,
            .trayIcon = Tray::available(),
            .now = [] { return std::chrono::system_clock::now(); },
            .quit = requestQuit,
        });
        windows = std::make_unique<Windows>(*screens, *engine, *quickWindows);
        // Made last and reset first, because it uses both the panel's view model and the windows.
        if (Tray::available()) tray = std::make_unique<Tray>(windows->panel, *quickWindows, requestQuit);
    }

    // A later start's links (or, with none, its wish to see the window).
    const auto handOver = [&](std::vector<std::string> texts) {
        if (!texts.empty()) {
            appPort.openURLs(texts);
        } else if (quickWindows) {
            quickWindows->open("main");
            serverLog().log("Showing the main window: the program was started again");
        } else {
            serverLog().log("The program was started again; without a display it shows no window");
        }
    };
    HandoffServer handoff(handOver);
    // Connections are taken up by the event loop, so a hand-off arriving during the rest of the
    // start waits until exec runs. A failure to listen is logged there, and the start goes on.
    handoff.listen(handoffSocket());

    // The signals are watched on the io pool; the model hears of them on its own thread.
    asio::signal_set signals(executors.io(), SIGINT, SIGTERM);
    // One wait is enough, as the first signal already begins the shutdown. The set still catches a
    // second Ctrl-C, which then doesn't kill the program midway. The cancel at the end arrives as
    // an error and asks for nothing.
    signals.async_wait(asio::bind_executor(qt.executor(), [&](boost::system::error_code error, int) {
        if (!error) requestQuit();
    }));
    // The desktop ending the session quits the loop directly: the model still shuts down.
    QObject::connect(application.get(), &QCoreApplication::aboutToQuit, [&] {
        // On the usual way out, requestQuit has finished the shutdown and there is nothing to wait
        // for.
        if (stopped) return;
        requestQuit();
        // The shutdown needs a running event loop to make progress, and the outer one is ending.
        // This inner loop keeps delivering its work; without it, the coroutine would stay
        // suspended and stopped would never be set.
        QEventLoop untilStopped;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] { if (stopped) untilStopped.quit(); });
        // stopped is a plain flag that sends no signal, so it is looked at every 20 ms. It is
        // written and read on this one thread and needs no lock.
        poll.start(20);
        untilStopped.exec();
    });

    // Comes after the signal and aboutToQuit handlers are in place, so a quit during the launch
    // also goes through the shutdown.
    model.launch();
    if (!headless) {
        quickWindows->open("main");
        if (auto* window = quickWindows->mainWindow()) {
            QObject::connect(window, &QQuickWindow::frameSwapped, window, [] {
                // The signal comes with each frame, and the flag keeps the log to the first. Qt
                // may emit it on a render thread; with the window as context, the function runs on
                // the window's own thread.
                static bool first = true;
                if (std::exchange(first, false)) serverLog().log("The main window is on screen");
            });
        }
    }
    // A first start's links are handled as a later start's would be, once launched.
    if (!arguments.links.empty()) {
        // A zero timer fires from the event loop, so nothing is opened before exec has started.
        QTimer::singleShot(0, [&] { handOver(arguments.links); });
    }
    QCoreApplication::exec();

    // Every thread ends before the services it may still reach go away.
    signals.cancel();
    // The windows go before the view models they bind.
    tray.reset();
    quickWindows.reset();
    // The windows were made on this engine, so it goes after them. The view models follow, and
    // then the screens they were built from.
    engine.reset();
    windows.reset();
    screens.reset();
    executors.releaseMain();
    // Besides ending the threads, this destroys work still queued, on the Qt loop too. The
    // services and the model still exist here, so coroutine frames that refer to them can be taken
    // apart.
    executors.join();
    unbindMainExecutor();
    return 0;
}
