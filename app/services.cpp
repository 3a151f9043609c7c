#include "app/services.h"

#include "base/support_folders.h"
#include "transcode/ffmpeg_session.h"
#include "transcode/video_encoding.h"

namespace velmora {

Services::Services(Executors& executors)
    : defaults(FileUserDefaults::standardFile()), settings(defaults), tvs(executors.mainExecutor(), defaults),
      hardware(sharedHardwareSupport()), clientTracker(executors.io(), supportDirectory() / "apple-tvs.json"),
      thumbnailer(executors.io(), hlsCacheDirectory().parent_path() / "Thumbnails"),
      http(std::make_shared<HttpClient>(executors.blockingCalls())), secrets(FileSecretStore::standardRoot()),
      links(TVLinkService::standard(executors.io())),
      locations(LocationsModel::make(executors.mainExecutor(), links, secrets, *http)),
      updates(executors.mainExecutor(), executors.blockingCalls(), defaults,
              Updates::Setup{.updater = {.feedURL = {},
                                         .publicKey = builtInUpdateKey(),
                                         .caFile = std::nullopt,
                                         .version = builtVersion(),
                                         .appFolder = runningProgram().parent_path(),
                                         .executable = runningProgram()},
                             .build = builtBuildNumber(),
                             .beforeRelaunch = {},
                             .relaunch = {}}),
      server(executors.io(), executors.connections()), advertiser(executors.io(), executors.mainExecutor()),
      probes(executors.io(), supportDirectory() / "probe-cache.json",
             ProbeCacheOptions{.probe = {}, .now = {}, .waitsForTools = true}),
      shareRegistry(executors.io()), sentFiles(executors.io(), supportDirectory() / "sent-files.json"),
      streams(executors.io(), supportDirectory() / "dash-streams.json",
              DASHFetcher::over(http,
                                [this] {
                                    const auto port = server.port();
                                    return port ? std::vector<std::uint16_t>{*port} : std::vector<std::uint16_t>{};
                                }),
              systemSeconds, probes.limitedToolRunner()),
      transcoder(executors.io(),
                 TranscodeManagerSetup{
                     .root = hlsCacheDirectory(),
                     .registryFile = supportDirectory() / "sessions.json",
                     .encoder = std::make_shared<SoftwareEncoder>(),
                     .makeSession = ffmpegSessionFactory(executors.launcher(), executors.sizes().ffmpegRuns),
                     .hardware = hardware,
                     .now = {},
                     .walkExecutor = executors.listingWorkers(),
                     .waitsForEnvironment = true,
                 },
                 probes),
      library(executors.mainExecutor(), executors.listingWorkers(), defaults, probes),
      sender(std::make_shared<SendController>(executors.mainExecutor(),
                                              SendEnvironment{.port = [this] { return server.port(); },
                                                              .probes = probes,
                                                              .transcoder = transcoder,
                                                              .shares = shareRegistry,
                                                              .sent = sentFiles,
                                                              .streams = streams,
                                                              .web = *http},
                                              links, secrets, defaults)),
      listingWorkers_(executors.listingWorkers()) {}

AppModel::Services Services::forModel() {
    return AppModel::Services{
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
        .listingWorkers = listingWorkers_,
        .tvs = tvs,
        .sender = *sender,
        .links = *links,
        .updates = updates,
        .locations = *locations,
    };
}

}  // namespace velmora
