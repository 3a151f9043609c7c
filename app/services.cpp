/*
 * Builds the program's services as members of one object and hands the model the ones it works
 * with. The constructor gives each its executor, its file or folder where it keeps one, and the
 * earlier services it depends on: one settings file, one probe cache and one HTTP client are
 * shared this way. forModel() then gathers members already built and creates no service itself.
 */
#include "app/services.h"

#include "base/support_folders.h"
#include "transcode/ffmpeg_session.h"
#include "transcode/video_encoding.h"

namespace velmora {

// Members are initialised in the header's declaration order, whatever the order here. settings and
// library take defaults, streams takes http, and transcoder takes hardware and probes, so those
// must stay declared earlier; destruction runs the other way round.
Services::Services(Executors& executors)
    : defaults(FileUserDefaults::standardFile()), settings(defaults), hardware(sharedHardwareSupport()),
      clientTracker(executors.io(), supportDirectory() / "apple-tvs.json"),
      thumbnailer(executors.io(), hlsCacheDirectory().parent_path() / "Thumbnails"),
      server(executors.io(), executors.connections()), advertiser(executors.io(), executors.mainExecutor()),
      probes(executors.io(), supportDirectory() / "probe-cache.json",
             ProbeCacheOptions{.probe = {}, .now = {}, .waitsForTools = true}),
      shareRegistry(executors.io()), sentFiles(executors.io(), supportDirectory() / "sent-files.json"),
      http(std::make_shared<HttpClient>(executors.blockingCalls())),
      streams(executors.io(), supportDirectory() / "dash-streams.json", DASHFetcher::over(http)),
      transcoder(executors.io(),
                 TranscodeManagerSetup{
                     .root = hlsCacheDirectory(),
                     .registryFile = supportDirectory() / "sessions.json",
                     .encoder = std::make_shared<SoftwareEncoder>(),
                     .makeSession = ffmpegSessionFactory(executors.launcher()),
                     .hardware = hardware,
                     .now = {},
                     .walkExecutor = executors.listingWorkers(),
                     .waitsForEnvironment = true,
                 },
                 probes),
      library(executors.mainExecutor(), executors.listingWorkers(), defaults, probes),
      listingWorkers_(executors.listingWorkers()) {}

AppModel::Services Services::forModel() {
    // defaults, advertiser and http are left out, so the model can't reach them through this
    // result.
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
    };
}

}  // namespace velmora
