#include "streams/dash_manifest.h"

#include <nlohmann/json.hpp>

#include <iostream>
#include <stdexcept>

#include "tools/inspect/command.h"
#include "tools/inspect/dash_input.h"

namespace velmora::inspect {
namespace {

// dash-manifest FILE URL: the parsed manifest of FILE read from URL, as JSON.
int runDASHManifest(const std::vector<std::string>& args) {
    if (args.size() != 2) throw std::invalid_argument("usage: dash-manifest FILE URL");
    try {
        const auto manifest = parseManifest(readInputFile(args[0]), args[1]);
        std::cout << nlohmann::json(manifest).dump(2) << '\n';
        return 0;
    } catch (const DASHManifest::Failure& failure) {
        return printDASHError(failure.sentence());
    }
}

const Registration dashManifestCommand{"dash-manifest", "FILE URL", runDASHManifest};

}  // namespace
}  // namespace velmora::inspect
