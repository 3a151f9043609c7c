/*
 * Probes files and links with ffprobe through the program's own cache file and prints one JSON
 * line for each. runProbe sorts the words into a tools folder and sources, finds the tools, hands
 * them to the cache and then runs probeAll. The coroutines run on a small thread pool while the
 * calling thread blocks on their futures, so these steps follow one another and an exception from
 * a coroutine is rethrown here.
 */
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/url/parse.hpp>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <iostream>

#include "base/support_folders.h"
#include "media/ffmpeg_tools.h"
#include "media/link_redact.h"
#include "media/media_probe.h"
#include "media/probe_cache.h"
#include "tools/inspect/command.h"

namespace velmora::inspect {
namespace {

// A URL with a scheme as given; anything else is a file path.
boost::urls::url sourceFromArgument(const std::string& argument) {
    auto parsed = boost::urls::parse_absolute_uri(argument);
    if (parsed && parsed->scheme().size() > 1) return boost::urls::url(*parsed);
    return fileURL(std::filesystem::absolute(argument));
}

asio::awaitable<int> probeAll(ProbeCache* cache, std::vector<boost::urls::url> sources) {
    for (auto& source : sources) {
        bool isFile = source.scheme_id() == boost::urls::scheme::file;
        std::filesystem::path file(std::string(source.path()));
        bool cached = false;
        if (isFile) {
            // Must be asked before probeOutcome: afterwards the answer could come from the probe
            // just made. Links skip this and report false.
            std::optional<ProbeOutcome> stored = co_await cache->cachedOutcome(file);
            cached = stored.has_value();
        }
        std::optional<ProbeOutcome> outcome = co_await cache->probeOutcome(source);
        nlohmann::ordered_json line;
        line["source"] = isFile ? file.string() : redactedLink(source);
        line["cached"] = cached;
        line["outcome"] = outcome ? nlohmann::ordered_json(nlohmann::json(*outcome)) : nullptr;
        // File names can hold bytes that are not UTF-8, on which a strict dump throws; replace
        // writes a substitute character instead.
        std::cout << line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
    }
    // Saved once, after the last source, so an exception midway skips this save.
    co_await cache->saveProbeCache();
    co_return 0;
}

// Probes each source through the cache in the support folder, one JSON line
// per source; a second run shows "cached": true.
int runProbe(const std::vector<std::string>& args) {
    std::optional<std::string> toolsFolder;
    std::vector<boost::urls::url> sources;
    for (std::size_t index = 0; index < args.size(); ++index) {
        if (args[index] == "--tools" && index + 1 < args.size()) {
            // Takes the following word as well, and a later --tools replaces an earlier one.
            toolsFolder = args[++index];
        } else {
            sources.push_back(sourceFromArgument(args[index]));
        }
    }
    if (sources.empty()) {
        std::cerr << "usage: velmora-inspect probe [--tools DIR] FILE-or-URL...\n";
        return 2;
    }

    asio::thread_pool pool(4);
    auto located = toolsFolder ? asio::co_spawn(pool, locateToolsIn({*toolsFolder}), asio::use_future)
                               : asio::co_spawn(pool, locateTools(std::nullopt), asio::use_future);
    std::optional<FFmpegTools> tools = located.get();
    if (!tools) {
        std::cerr << "velmora-inspect: no working ffmpeg and ffprobe found\n";
        return 1;
    }
    ProbeCache cache(pool.get_executor(), supportDirectory() / "probe-cache.json");
    // The cache needs its tools before the first probe, hence the wait.
    asio::co_spawn(pool, cache.setTools(tools), asio::use_future).get();
    int status = asio::co_spawn(pool, probeAll(&cache, std::move(sources)), asio::use_future).get();
    // The cache is destroyed before the pool, so the threads must have ended by the time this
    // function returns.
    pool.stop();
    pool.join();
    return status;
}

const Registration probeCommand{"probe", "[--tools DIR] FILE-or-URL...", runProbe};

}  // namespace
}  // namespace velmora::inspect
