#include <stdexcept>

#include "model/send_routing.h"
#include "tools/inspect/command.h"
#include "tools/inspect/send_tooling.h"

namespace velmora::inspect {
namespace {

// hls-name TITLE...: the master playlist's file name of a transcode or relay of each title.
int runHLSName(const std::vector<std::string>& args) {
    if (args.empty()) throw std::invalid_argument("usage: hls-name TITLE...");
    for (const auto& title : args) printLine({{"title", title}, {"name", hlsPlaylistName(title)}});
    return 0;
}

const Registration hlsNameCommand{"hls-name", "TITLE...", runHLSName};

}  // namespace
}  // namespace velmora::inspect
