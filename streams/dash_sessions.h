#pragma once

// The one registry of relayed DASH streams. Each manifest address is opened
// once however many requests ask for it at the same time; opened sessions
// live for the rest of the process, and "dash-streams.json" keeps which
// address each id stands for, so a stream is opened again after a restart.
// A session whose plan refused the stream is forgotten after
// `refusalMemory`, or sooner when its manifest, served by this program from
// a share, has changed: the next request opens it again.
//
//   DASHSessions streams(executor, supportDirectory() / "dash-streams.json", DASHFetcher::over(client));
//   co_await streams.setTools(tools);
//   auto session = co_await streams.sessionForURL("https://cdn.example/show/manifest.mpd");

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "base/actor.h"
#include "media/ffmpeg_tools.h"
#include "streams/dash_fetcher.h"
#include "streams/dash_relay.h"
#include "streams/stream_service.h"

namespace velmora {

// "d" + the stable id of the manifest address as written.
std::string dashSessionID(std::string_view manifestURL);

class DASHSessions final : public StreamService, public Actor {
public:
    static constexpr double refusalMemory = 30;  // seconds

    // Sessions and openings run on `executor`; a registry without a file
    // reads and writes nothing. It must outlive the openings it started.
    // Openings run ffprobe through `runProbe` (the probe cache's limit).
    DASHSessions(asio::any_io_executor executor, std::optional<std::filesystem::path> registryFile, DASHFetcher fetcher,
                 DASHClock now = systemSeconds, ProbeToolRunner runProbe = {});

    // The located ffmpeg and ffprobe, or none; sessions already open keep theirs.
    asio::awaitable<void> setTools(std::optional<FFmpegTools> tools);

    asio::awaitable<std::shared_ptr<DASHSession>> sessionForURL(std::string manifestURL) override;
    asio::awaitable<std::shared_ptr<DASHSession>> sessionForID(std::string id) override;

    // Every id ever opened, with its address.
    asio::awaitable<std::map<std::string, std::string>> known();

private:
    struct Opening;

    asio::awaitable<void> setToolsOnActor(std::optional<FFmpegTools> tools);
    asio::awaitable<std::shared_ptr<DASHSession>> sessionForURLOnActor(std::string manifestURL);
    asio::awaitable<std::shared_ptr<DASHSession>> sessionForIDOnActor(std::string id);
    asio::awaitable<std::map<std::string, std::string>> knownOnActor();
    asio::awaitable<void> open(std::shared_ptr<Opening> opening, std::string url, std::string id, FFmpegTools tools);
    asio::awaitable<void> finishOpening(std::shared_ptr<Opening> opening, std::string url, std::string id);
    // False when the refused session `id` is to be opened again.
    asio::awaitable<bool> refusalHolds(std::string id, std::string url);
    void saveKnown();
    // After `sessions_` or `refused_` changed; on the strand.
    void publishReady();

    struct Refusal {
        double at = 0;
        std::string manifestDigest;
    };

    asio::any_io_executor executor_;
    std::optional<std::filesystem::path> registryFile_;
    DASHFetcher fetcher_;
    DASHClock now_;
    ProbeToolRunner runProbe_;
    std::optional<FFmpegTools> tools_;
    std::map<std::string, std::shared_ptr<DASHSession>> sessions_;
    std::map<std::string, std::shared_ptr<Opening>> opening_;
    std::map<std::string, std::string> known_;
    std::map<std::string, Refusal> refused_;
    using ReadySessions = std::map<std::string, std::shared_ptr<DASHSession>>;
    // The open sessions that were not refused, read by id on every segment
    // request without a visit to the strand. Not a `Published`: a reading
    // thread would keep its last copy, sessions and their strands with it,
    // for as long as the thread lives.
    std::atomic<std::shared_ptr<const ReadySessions>> ready_{std::make_shared<const ReadySessions>()};
};

}  // namespace velmora
