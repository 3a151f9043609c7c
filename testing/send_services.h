#pragma once

// The real services of a send over a temporary folder, on threads of their own, and the
// real server on 127.0.0.1; clips made by ffmpeg once per test program.

#include <boost/asio/ip/address.hpp>
#include <boost/asio/thread_pool.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/child_process.h"
#include "base/growing_pool.h"
#include "base/http_fetch.h"
#include "http/connection_threads.h"
#include "base/process_runner.h"
#include "media/ffmpeg_tools.h"
#include "media/probe_cache.h"
#include "model/send_routing.h"
#include "server/client_tracker.h"
#include "server/companion_router.h"
#include "server/companion_server.h"
#include "server/sent_files.h"
#include "server/share_registry.h"
#include "streams/dash_sessions.h"
#include "testing/run_awaitable.h"
#include "testing/temporary_folder.h"
#include "transcode/ffmpeg_session.h"
#include "transcode/transcode_manager.h"
#include "transcode/video_encoding.h"

namespace velmora::test_support {

inline FFmpegTools installedTools() {
    FFmpegTools tools;
    tools.ffmpeg = "/usr/bin/ffmpeg";
    tools.ffprobe = "/usr/bin/ffprobe";
    tools.encoders = {"libx264", "libx265"};
    return tools;
}

// Writes `file` with ffmpeg from `arguments` (inputs and codecs).
inline void makeClip(const std::filesystem::path& file, std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {"-hide_banner", "-loglevel", "error", "-nostdin", "-y"});
    arguments.push_back(file.string());
    const auto output =
        runAwaitable(ProcessRunner::runTool("/usr/bin/ffmpeg", std::move(arguments), std::chrono::seconds(120)));
    ASSERT_EQ(output.status, 0) << output.stderrText();
}

// Clips made on first use and kept for the test program's life.
struct SendClips {
    TemporaryFolder folder;
    std::filesystem::path direct = folder.path() / "direct.mp4";        // H.264: played as it is
    std::filesystem::path transcode = folder.path() / "transcode.mkv";  // H.264 4:4:4: transcoded

    SendClips() {
        makeClip(direct, {"-f", "lavfi", "-i", "testsrc2=size=320x180:rate=25:duration=2", "-c:v", "libx264", "-preset",
                          "ultrafast", "-pix_fmt", "yuv420p"});
        makeClip(transcode, {"-f", "lavfi", "-i", "testsrc2=size=320x180:rate=25:duration=2", "-c:v", "libx264",
                             "-preset", "ultrafast", "-pix_fmt", "yuv444p"});
    }
    static const SendClips& shared() {
        static const SendClips clips;
        return clips;
    }
};

class SendServices {
public:
    SendServices() {
        runAwaitable(pool, probes.setTools(installedTools()));
        runAwaitable(pool, streams.setTools(installedTools()));
        runAwaitable(pool, transcoder.setEnvironment(
                               {installedTools(), TranscodeSettings{}, transcodeHardware(installedTools(), {})}));
        auto router =
            std::make_shared<CompanionRouter>(CompanionRouter::Services{shares,
                                                                        probes,
                                                                        transcoder,
                                                                        sent,
                                                                        clients,
                                                                        [] { return std::string("Studio"); },
                                                                        streams,
                                                                        "companion-id",
                                                                        [this] { return server.port().value_or(0); },
                                                                        {}});
        port = runAwaitable(pool, server.start(0, router));
    }
    ~SendServices() {
        runAwaitable(pool, server.stop());
        runAwaitable(pool, transcoder.stopAllTranscodes());
        pool.stop();
        pool.join();
    }
    SendServices(const SendServices&) = delete;
    SendServices& operator=(const SendServices&) = delete;

    // Shares `folder` (made when missing) under `name`.
    void share(const std::string& name, const std::filesystem::path& folder) {
        std::filesystem::create_directories(folder);
        shared.push_back(Share{makeShareID(), name, folder.string()});
        runAwaitable(pool, shares.update(shared, true));
    }
    SendEnvironment environment() {
        return {
            [this]() -> std::optional<std::uint16_t> { return port; }, probes, transcoder, shares, sent, streams, web};
    }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port.value_or(0)); }
    template <typename T>
    T await(asio::awaitable<T> operation) {
        return runAwaitable(pool, std::move(operation));
    }

    asio::thread_pool pool{3};
    TemporaryFolder folder;
    HttpClient web{2};
    ProbeCache probes{pool.get_executor(), folder.path() / "probe-cache.json"};
    ShareRegistry shares{pool.get_executor()};
    SentFiles sent{pool.get_executor(), folder.path() / "sent-files.json"};
    ClientTracker clients{pool.get_executor(), folder.path() / "apple-tvs.json"};
    DASHSessions streams{pool.get_executor(), folder.path() / "dash-streams.json",
                         DASHFetcher{std::shared_ptr<HttpClient>(std::shared_ptr<HttpClient>{}, &web)}};
    ChildLauncher launcher;
    GrowingPool walks{"walk", 1};
    TranscodeManager transcoder{pool.get_executor(),
                                TranscodeManagerSetup{
                                    .root = folder.path() / "HLS",
                                    .registryFile = folder.path() / "sessions.json",
                                    .encoder = std::make_shared<SoftwareEncoder>(),
                                    .makeSession = ffmpegSessionFactory(launcher),
                                    .hardware = HardwareSupport{},
                                    .now = {},
                                    .walkExecutor = walks.executor(),
                                },
                                probes};
    ConnectionThreads connections{2};
    CompanionServer server{pool.get_executor(), connections,
                           CompanionServer::Options{asio::ip::make_address("127.0.0.1")}};
    std::optional<std::uint16_t> port;
    std::vector<Share> shared;
};

}  // namespace velmora::test_support
