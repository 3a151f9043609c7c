/*
 * Decides the playback plan for a manifest file without probing any media: the probe and
 * init-segment callbacks given to decidePlan answer from files named on the command line. The
 * options are read into two maps keyed by representation id, the manifest is parsed, and the plan
 * is computed on a local io_context and printed as JSON. The maps must outlive that run, because
 * the callbacks refer to them.
 */
#include "streams/dash_plan.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <nlohmann/json.hpp>

#include <iostream>
#include <map>
#include <stdexcept>

#include "media/mp4_sample_entry.h"
#include "media/video_facts.h"
#include "tools/inspect/command.h"
#include "tools/inspect/dash_input.h"

namespace velmora::inspect {
namespace {

namespace asio = boost::asio;

// ID=PATH → {ID, contents of PATH}.
void readAssignment(const std::string& text, std::map<std::string, std::string>& into) {
    // Splits at the first '=', so the path may contain more of them. A repeated ID replaces the
    // earlier contents.
    const auto equals = text.find('=');
    if (equals == std::string::npos || equals == 0) throw std::invalid_argument("expected ID=FILE: " + text);
    into[text.substr(0, equals)] = readInputFile(text.substr(equals + 1));
}

// "encv" and "enca" are the sample entry types MP4 uses for encrypted video and audio. An init
// segment in which no entry is found counts as not encrypted.
bool isEncrypted(const std::string& init) {
    const auto entry = sampleEntryType({reinterpret_cast<const std::uint8_t*>(init.data()), init.size()});
    return entry && (entry->type == "encv" || entry->type == "enca");
}

// dash-plan FILE URL [--probe ID=FFPROBE.json]... [--init ID=INIT.mp4]...: the
// plan on the reference period, with canned probes and init segments.
int runDASHPlan(const std::vector<std::string>& args) {
    if (args.size() < 2)
        throw std::invalid_argument("usage: dash-plan FILE URL [--probe ID=FFPROBE.json]... [--init ID=INIT.mp4]...");
    std::map<std::string, std::string> probes;
    std::map<std::string, std::string> inits;
    // Each option takes the word after it. The files are read here, so a bad option is reported
    // before the manifest is parsed.
    for (std::size_t i = 2; i < args.size(); i += 2) {
        if (i + 1 >= args.size() || (args[i] != "--probe" && args[i] != "--init"))
            throw std::invalid_argument("expected --probe ID=FILE or --init ID=FILE");
        readAssignment(args[i + 1], args[i] == "--probe" ? probes : inits);
    }
    DASHManifest manifest;
    try {
        manifest = parseManifest(readInputFile(args[0]), args[1]);
    } catch (const DASHManifest::Failure& failure) {
        return printDASHError(failure.sentence());
    }

    auto initOf = [&inits](const DASHManifest::Representation& representation) -> std::optional<std::string> {
        const auto found = inits.find(representation.id);
        if (found == inits.end()) return std::nullopt;
        return found->second;
    };
    // initOf is copied in, but it still refers to the inits map, as this lambda does to probes.
    DASHProbe probe = [&probes, initOf](const DASHManifest::Representation& representation,
                                        const DASHManifest::Period&) -> asio::awaitable<DASHProbedVideo> {
        DASHProbedVideo probed;
        probed.initSegment = initOf(representation);
        // The init segment is judged first, so an encrypted representation ignores a canned probe
        // given for the same ID.
        if (probed.initSegment && isEncrypted(*probed.initSegment)) {
            probed.encrypted = true;
            co_return probed;
        }
        const auto found = probes.find(representation.id);
        // A representation without a canned probe gives an empty result, without its init segment;
        // fetchInit can still supply that.
        if (found == probes.end()) co_return DASHProbedVideo{};
        // The real probe reads a file ending in ".mp4".
        probed.facts = videoFactsFromProbeJSON(nlohmann::json::parse(found->second), "dash-probe.mp4");
        co_return probed;
    };
    DASHFetchInit fetchInit = [initOf](const DASHManifest::Representation& representation,
                                       const DASHManifest::Period&) -> asio::awaitable<std::optional<std::string>> {
        co_return initOf(representation);
    };

    asio::io_context io;
    auto future =
        asio::co_spawn(io, decidePlan(manifest, referencePeriodIndex(manifest), probe, fetchInit), asio::use_future);
    // Runs the coroutine to its end on this thread, so the future below is ready and get does not
    // block; it rethrows what decidePlan threw.
    io.run();
    std::cout << nlohmann::json(future.get()).dump(2) << '\n';
    return 0;
}

const Registration dashPlanCommand{"dash-plan", "FILE URL [--probe ID=FFPROBE.json]... [--init ID=INIT.mp4]...",
                                   runDASHPlan};

}  // namespace
}  // namespace velmora::inspect
