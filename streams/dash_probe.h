#pragma once

// What ffprobe finds in a DASH representation: its init segment and first
// media segment, fetched and written to a private temporary file.
//
//   DASHProbedVideo probed = co_await probeVideo(representation, period, manifest, tools, fetcher);
//
// Never fails: every failure leaves `facts` (and, earlier, `initSegment`) absent.

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <filesystem>

#include "media/ffmpeg_tools.h"
#include "media/probe_cache.h"
#include "streams/dash_fetcher.h"
#include "streams/dash_manifest.h"
#include "streams/dash_plan.h"

namespace velmora {

inline constexpr std::chrono::seconds dashProbeTimeLimit{60};

// `now` is the time (seconds since 1970) at which a live manifest's segments
// are listed; ffprobe runs through `runProbe` (the probe cache's limit in the program).
boost::asio::awaitable<DASHProbedVideo> probeVideo(DASHManifest::Representation representation,
                                                   DASHManifest::Period period, DASHManifest manifest,
                                                   FFmpegTools tools, DASHFetcher fetcher, double now,
                                                   ProbeToolRunner runProbe = {});

// The folder probe files are made in ($TMPDIR, else /tmp).
std::filesystem::path dashProbeFolder();

}  // namespace velmora
