/*
 * Builds the services of the program on one set of loops, puts the application model over them,
 * and parses the arguments the inspect commands share. The loops outlive the services, and the
 * services outlive the model; member order and the destructors keep it so. The main loop has no
 * thread of its own: it advances while InspectApp::run turns it on the calling thread. TVs come
 * from discover, which feeds a fake DNS-SD back-end the replies a network would give, and this
 * needs browsing to have started.
 */
#include "tools/inspect/app_tooling.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <cmath>
#include <exception>
#include <stdexcept>
#include <thread>

#include "base/child_process.h"
#include "base/event_loop.h"
#include "base/growing_pool.h"
#include "base/http_fetch.h"
#include "base/secret_store.h"
#include "base/support_folders.h"
#include "base/user_defaults.h"
#include "http/connection_threads.h"
#include "media/probe_cache.h"
#include "model/library_model.h"
#include "model/locations_model.h"
#include "model/main_executor.h"
#include "model/send_controller.h"
#include "model/settings_store.h"
#include "model/updates.h"
#include "server/client_tracker.h"
#include "server/companion_server.h"
#include "server/sent_files.h"
#include "server/share_registry.h"
#include "streams/dash_sessions.h"
#include "tools/inspect/send_tooling.h"
#include "transcode/ffmpeg_session.h"
#include "transcode/hardware_support.h"
#include "transcode/thumbnailer.h"
#include "transcode/transcode_manager.h"
#include "transcode/video_encoding.h"
#include "tv/dns_sd_advertiser.h"
#include "tv/dns_sd_browser.h"
#include "tv/tv_browser.h"
#include "tv/tv_link_service.h"

namespace velmora::inspect {
namespace {

using nlohmann::json;

// Prints what the model publishes and withdraws.
class PrintingAdvertiser final : public ServiceAdvertiser {
public:
    PrintingAdvertiser(std::optional<std::int32_t> failure, bool prints) : failure_(failure), prints_(prints) {}
    void publish(const std::string& name, std::uint16_t port, const std::map<std::string, std::string>& txt) override {
        if (prints_) printLine({{"publish", {{"name", name}, {"port", port}, {"txt", txt}}}});
    }
    void stop() override {
        if (prints_) printLine({{"withdraw", true}});
    }
    // The preset value is returned whether or not anything was published, which lets a command
    // stage a failed announcement.
    std::optional<std::int32_t> failure() const override { return failure_; }

private:
    std::optional<std::int32_t> failure_;
    bool prints_;
};

std::vector<std::uint16_t> noPorts() { return {}; }

}  // namespace

// Splits at the first '=' and refuses an empty name. The mask is fixed, whatever the address.
NetworkInfo::Interface parseInterfaceArgument(const std::string& text) {
    const auto equals = text.find('=');
    boost::system::error_code error;
    if (equals == std::string::npos || equals == 0) throw std::invalid_argument("--interface needs NAME=ADDRESS");
    const std::string address = text.substr(equals + 1);
    // The call fills error before the right side of && reads it. Text that does not parse is
    // refused, and so is the all-zero address, although it parses.
    if (!asio::ip::make_address_v4(address, error).is_unspecified() && !error)
        return {text.substr(0, equals), address, "255.255.255.0"};
    throw std::invalid_argument("--interface needs an IPv4 ADDRESS: " + text);
}

// Faults in the text end as one invalid_argument that carries the usage: malformed JSON, a missing
// field, a field of the wrong type or a value out of range.
AppleTV parseTVArgument(const std::string& text) {
    // With exceptions off, bad JSON yields a discarded value, which is not an object and so fails
    // the check below.
    const json fields = json::parse(text, nullptr, false);
    const std::string usage = "TVJSON is {\"name\", \"host\" (IPv4), \"port\", \"velmoraSeen\"}: " + text;
    if (!fields.is_object() || !fields.contains("name") || !fields.contains("host")) throw std::invalid_argument(usage);
    AppleTV tv;
    try {
        tv.name = fields.at("name").get<std::string>();
        tv.host = fields.at("host").get<std::string>();
        // The type of the default decides what value() reads, so the number is taken as 64 bits. A
        // missing port becomes 8080, while one of the wrong type throws.
        tv.port = fields.value("port", std::int64_t{8080});
        tv.velmoraSeen = fields.value("velmoraSeen", false);
    } catch (const json::exception&) {
        throw std::invalid_argument(usage);
    }
    boost::system::error_code error;
    asio::ip::make_address_v4(tv.host, error);
    if (error || tv.name.empty() || tv.port < 1 || tv.port > 65535) throw std::invalid_argument(usage);
    return tv;
}

// Accepts the value when stod consumed it whole. For "1.5s" stod stops after 3 of 4 characters, so
// the step is refused; "1.5" uses 3 of 3 and passes.
double stepSeconds(const std::string& step, const std::string& value) {
    std::size_t used = 0;
    // Stays negative when stod throws, as it does for empty text, so the check below refuses that
    // case as well.
    double seconds = -1;
    try {
        seconds = std::stod(value, &used);
    } catch (const std::exception&) {
    }
    // Written as !(seconds >= 0) so that NaN fails too, since comparisons with NaN are false.
    // Infinity passes that test and is caught by isfinite.
    if (used != value.size() || !(seconds >= 0) || !std::isfinite(seconds))
        throw std::invalid_argument("bad STEP: " + step);
    return seconds;
}

json optionalJSON(const std::optional<std::string>& text) { return text ? json(*text) : json(nullptr); }

// The names appear for the shared case alone, and an empty sentence is left out instead of being
// printed as "".
json shareStatusJSON(const ShareStatus& status) {
    json line{{"case", rawValue(status.which)}};
    if (status.which == ShareStatus::Case::shared) line["names"] = status.names;
    if (!status.sentence.empty()) line["sentence"] = status.sentence;
    return line;
}

// Every thread of the command; they go after the services, which may hand
// coroutines to them as they go.
struct InspectLoops {
    // The threads start in the body, when the members they use are already built. This must run on
    // the thread that will later turn the main loop, because the main executor is bound to it
    // here.
    InspectLoops() {
        for (int i = 0; i < 2; ++i) ioThreads.emplace_back([this] { io.run(); });
        bindMainExecutorToThisThread();
    }
    ~InspectLoops() {
        // Does nothing after an earlier join. The second dropWork is still needed: services
        // destroyed between the two may have queued more coroutines.
        join();
        dropWork();
    }
    // The connection loops (the server stopped before), the pools, the launcher, the io pool.
    void join() {
        // InspectApp's destructor calls join before the services go, and the destructor of the
        // loops calls it again, so a repeat must be harmless.
        if (joined) return;
        joined = true;
        // The io threads keep running while these four finish, so work that ends there can still
        // hand its result to io.
        connections.join();
        listings.join();
        blocking.join();
        launcher.join();
        // Dropping the guard lets run return once io is idle; stop makes it return even with
        // handlers still queued. Those handlers are left for dropWork.
        ioWork.reset();
        io.stop();
        for (auto& thread : ioThreads) thread.join();
        unbindMainExecutor();
        dropWork();
    }
    // A coroutine dropped on one loop hands its frame to its own loop: a few rounds reach the end.
    void dropWork() {
        // main is emptied last, so a frame released there that posts to io has to wait for the
        // next round. The fixed count makes the loop end even if frames keep posting.
        for (int round = 0; round < 8; ++round) {
            io.dropWork();
            connections.dropWork();
            listings.dropWork();
            blocking.dropWork();
            launcher.dropWork();
            main.dropWork();
        }
    }

    // No thread is started for this loop. InspectApp::run turns it one handler at a time.
    EventLoop main{1};
    EventLoop io;
    // Keeps io.run from returning while there is nothing to do, which would end the io threads
    // early.
    asio::executor_work_guard<asio::io_context::executor_type> ioWork = asio::make_work_guard(io);
    std::vector<std::thread> ioThreads;
    ConnectionThreads connections{2};
    GrowingPool listings{"listing", 4};
    GrowingPool blocking{"blocking", 4};
    ChildLauncher launcher;
    bool joined = false;
};

// In the program's start order, after the loops.
struct InspectApp::Parts {
    explicit Parts(const InspectFacts& facts);

    // Declared first and therefore destroyed last, because the services below hold executors of
    // these loops.
    InspectLoops loops;
    EventLoop& main = loops.main;
    EventLoop& io = loops.io;
    ConnectionThreads& connections = loops.connections;
    GrowingPool& listings = loops.listings;
    GrowingPool& blocking = loops.blocking;
    ChildLauncher& launcher = loops.launcher;

    FileUserDefaults defaults{FileUserDefaults::standardFile()};
    SettingsStore settings{defaults};
    std::vector<NetworkInfo::Interface> interfaces;
    // Tells an empty list that was given from no list at all, as interfaces is empty in both
    // cases. When false, the machine's real interfaces are used.
    bool ownInterfaces = false;
    // Points at the back-end that tvs owns. It must be declared before tvs, whose initializer sets
    // it; declared later, its own nullptr initializer would wipe the pointer.
    FakeDnsSdBrowser* dnsSd = nullptr;
    // Counts the discover calls; the count gives each TV its host name and its instance name.
    int discoveredCount = 0;
    TVBrowser tvs;
    HardwareSupport hardware = sharedHardwareSupport();
    ClientTracker clientTracker{io.get_executor(), supportDirectory() / "apple-tvs.json"};
    Thumbnailer thumbnailer{io.get_executor(), hlsCacheDirectory().parent_path() / "Thumbnails"};
    std::shared_ptr<HttpClient> http = std::make_shared<HttpClient>(blocking.executor());
    FileSecretStore secrets{FileSecretStore::standardRoot()};
    std::shared_ptr<TVLinkService> links = TVLinkService::standard(io.get_executor());
    std::shared_ptr<LocationsModel> locations = LocationsModel::make(main.get_executor(), links, secrets, *http);
    Updates updates;
    CompanionServer server{io.get_executor(), connections,
                           CompanionServer::Options{asio::ip::make_address("127.0.0.1")}};
    PrintingAdvertiser advertiser;
    ProbeCache probes{io.get_executor(), supportDirectory() / "probe-cache.json",
                      ProbeCacheOptions{.probe = {}, .now = {}, .waitsForTools = true}};
    ShareRegistry shareRegistry{io.get_executor()};
    SentFiles sentFiles{io.get_executor(), supportDirectory() / "sent-files.json"};
    DASHSessions streams;
    TranscodeManager transcoder;
    LibraryModel library{main.get_executor(), listings.executor(), defaults, probes};
    std::shared_ptr<SendController> sender;
    // Optional so that it can be built in the constructor body, after the machine facts are
    // adjusted, and destroyed ahead of the services.
    std::optional<AppModel> model;
    // Set by run once the model has shut down, so that the destructor does not do it again.
    bool shutDown = false;
};

// Members are initialized in declaration order, whatever the order here. A new entry may use the
// members declared above it; the lambdas that capture this may name later ones, provided they are
// called after construction.
InspectApp::Parts::Parts(const InspectFacts& facts)
    : interfaces(facts.interfaces.value_or(std::vector<NetworkInfo::Interface>{})),
      ownInterfaces(facts.interfaces.has_value()),
      tvs(
          [this] {
              auto backend = std::make_unique<FakeDnsSdBrowser>();
              // The raw pointer is taken before ownership moves to the browser, since discover has
              // to reach the fake afterwards.
              dnsSd = backend.get();
              return backend;
          }(),
          defaults,
          [this] { return ownInterfaces ? interfaces : NetworkInfo::localInterfaces(); }),
      updates(main.get_executor(), blocking.executor(), defaults,
              Updates::Setup{.updater = {.feedURL = {},
                                         .publicKey = builtInUpdateKey(),
                                         .caFile = std::nullopt,
                                         .version = builtVersion(),
                                         .appFolder = runningProgram().parent_path(),
                                         .executable = runningProgram()},
                             .build = builtBuildNumber(),
                             .beforeRelaunch = [] {},
                             .relaunch = [](const std::filesystem::path& program) {
                                 // Prints the program's path and starts nothing, so a relaunch
                                 // leaves this command running.
                                 printLine({{"relaunch", program.string()}});
                             }}),
      advertiser(facts.advertiseFailure, facts.printsAnnouncement),
      streams(io.get_executor(), supportDirectory() / "dash-streams.json",
              DASHFetcher::over(http,
                                [this] {
                                    // Asked on each call because the port is not known at
                                    // construction. Without a port the list is empty.
                                    const auto port = server.port();
                                    return port ? std::vector<std::uint16_t>{*port} : noPorts();
                                }),
              systemSeconds, probes.limitedToolRunner()),
      transcoder(io.get_executor(),
                 TranscodeManagerSetup{
                     .root = hlsCacheDirectory(),
                     .registryFile = supportDirectory() / "sessions.json",
                     .encoder = std::make_shared<SoftwareEncoder>(),
                     .makeSession = ffmpegSessionFactory(
                         launcher, std::max<std::size_t>(std::thread::hardware_concurrency() / 2, 2)),
                     .hardware = hardware,
                     .now = {},
                     .walkExecutor = listings.executor(),
                     .waitsForEnvironment = true,
                 },
                 probes),
      sender(std::make_shared<SendController>(main.get_executor(),
                                              SendEnvironment{.port = [this] { return server.port(); },
                                                              .probes = probes,
                                                              .transcoder = transcoder,
                                                              .shares = shareRegistry,
                                                              .sent = sentFiles,
                                                              .streams = streams,
                                                              .web = *http},
                                              links, secrets, defaults)) {
    // Starts from the real machine and replaces just the facts that were given. The lambdas copy
    // their values because they outlive the facts argument. The host name comes after noHostName,
    // so a given name wins when both are set.
    MachineFacts machine = systemMachine(io.get_executor());
    if (facts.computerName) machine.computerName = [name = *facts.computerName] { return std::optional(name); };
    if (facts.noHostName) machine.localHostName = [] { return std::optional<std::string>(); };
    if (facts.hostName) machine.localHostName = [name = *facts.hostName] { return std::optional(name); };
    if (ownInterfaces) machine.interfaces = [list = interfaces] { return list; };
    model.emplace(main.get_executor(),
                  AppModel::Services{
                      .settings = settings,
                      .hardware = hardware,
                      .clientTracker = clientTracker,
                      .thumbnailer = thumbnailer,
                      .server = server,
                      .probes = probes,
                      .shareRegistry = shareRegistry,
                      .sentFiles = sentFiles,
                      .streams = streams,
                      .transcoder = transcoder,
                      .library = library,
                      .listingWorkers = listings.executor(),
                      .tvs = tvs,
                      .sender = *sender,
                      .links = *links,
                      .updates = updates,
                      .locations = *locations,
                  },
                  std::move(machine), advertiser);
}

InspectApp::InspectApp(const InspectFacts& facts) : parts_(std::make_unique<Parts>(facts)) {}

// When run has not completed, an empty body is run so that the model still shuts down. Errors are
// swallowed because an exception leaving a destructor would end the process.
InspectApp::~InspectApp() {
    if (!parts_->shutDown) {
        try {
            run([]() -> asio::awaitable<void> { co_return; });
        } catch (const std::exception&) {
        }
    }
    // The model goes while its services and loops still exist. The threads are joined next, before
    // the services are destroyed, so that no loop thread is still using one of them.
    parts_->model.reset();
    parts_->loops.join();
}

AppModel& InspectApp::model() { return *parts_->model; }

TVBrowser& InspectApp::tvs() { return parts_->tvs; }

// Answers in the order of a real lookup: the service appears, its name resolves to a host and
// port, and the host gets an address.
void InspectApp::discover(const AppleTV& tv) {
    Parts& parts = *parts_;
    // A TXT record entry is one length byte followed by the text. "model=AppleTV14,1" has 17
    // characters, so its bytes begin with 17. The length must fit in that byte.
    const auto txt = [](const std::string& entry) {
        std::vector<std::uint8_t> bytes{static_cast<std::uint8_t>(entry.size())};
        bytes.insert(bytes.end(), entry.begin(), entry.end());
        return bytes;
    };
    // Each TV on a host of its own; its Velmora instance, when it runs, on the same host.
    const int index = parts.discoveredCount++;
    const std::string host = "tv" + std::to_string(index) + ".local";
    const std::uint32_t interface = 2;
    // The chain stops at the first reply the browser does not take, and the check at the end turns
    // that into an exception.
    bool answered = parts.dnsSd->addService("_airplay._tcp", tv.name, interface) &&
                    parts.dnsSd->resolveReply(tv.name, interface, 0, {interface, host, 7000, txt("model=AppleTV14,1")}) &&
                    parts.dnsSd->addressReply(host, interface, 0, tv.host);
    if (answered && tv.velmoraSeen) {
        // The first TV, index 0, gets "Velmora" and the second gets "Velmora (2)", so names stay
        // distinct. The index counts TVs without an instance too: if just the second has one, it
        // is still "Velmora (2)".
        const std::string app = index == 0 ? "Velmora" : "Velmora (" + std::to_string(index + 1) + ")";
        answered = parts.dnsSd->addService("_http._tcp", app, interface) &&
                   parts.dnsSd->resolveReply(app, interface, 0,
                                             {interface, host, static_cast<std::uint16_t>(tv.port), {}}) &&
                   parts.dnsSd->addressReply(host, interface, 0, tv.host);
    }
    if (!answered) throw std::runtime_error("discovery is not running");
}

// Blocks the calling thread until the body and the shutdown after it have ended. The body object
// lives in this frame throughout, so a lambda coroutine can keep using its captures. The loop
// stops on done, not when work runs out, so pending timers cannot hold it up.
void InspectApp::run(std::function<asio::awaitable<void>()> body) {
    Parts& parts = *parts_;
    std::exception_ptr failure;
    bool done = false;
    asio::co_spawn(parts.main, body(), [&](std::exception_ptr error) {
        // Kept until after the shutdown and then rethrown, so a failing step still leaves the
        // model shut down.
        failure = error;
        // An exception from the shutdown itself is dropped; done must be set in either case or the
        // loop would never end.
        asio::co_spawn(parts.main, parts.model->shutdown(), [&](std::exception_ptr) { done = true; });
    });
    while (!done) parts.main.run_one();
    parts.shutDown = true;
    if (failure) std::rethrow_exception(failure);
}

asio::awaitable<void> InspectApp::wait(double seconds) {
    // Rounds to whole milliseconds: 1.5 seconds gives 1500, and 0.0004 gives 0. The timer belongs
    // to the main loop, so it fires while run is turning that loop.
    asio::steady_timer timer(parts_->main, std::chrono::milliseconds(std::llround(seconds * 1000)));
    co_await timer.async_wait(asio::use_awaitable);
}

}  // namespace velmora::inspect
