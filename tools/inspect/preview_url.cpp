/*
 * Prints the address the preview player would use for a transcode, without starting one: a
 * snapshot holding just the given ID and title goes to previewURLFor with the port.
 */
#include <stdexcept>

#include "base/decimal_integer.h"
#include "model/app_model.h"
#include "tools/inspect/command.h"
#include "tools/inspect/send_tooling.h"

namespace velmora::inspect {
namespace {

// preview-url PORT|none ID TITLE: the preview player's address of a transcode.
int runPreviewURL(const std::vector<std::string>& args) {
    if (args.size() != 3) throw std::invalid_argument("usage: preview-url PORT|none ID TITLE");
    // Stays empty for "none", which is not the same as port 0: 0 passes the range check and is
    // handed on as a number.
    std::optional<std::uint16_t> port;
    if (args[0] != "none") {
        const auto number = parseDecimalInteger(args[0]);
        if (!number || *number < 0 || *number > 65535) throw std::invalid_argument("PORT: 0…65535 or none");
        port = static_cast<std::uint16_t>(*number);
    }
    TranscodeSnapshot session;
    session.id = args[1];
    session.title = args[2];
    const auto url = previewURLFor(port, session);
    // No address prints as null, and the exit status is still 0.
    printLine({{"url", url ? nlohmann::json(*url) : nlohmann::json(nullptr)}});
    return 0;
}

const Registration previewURLCommand{"preview-url", "PORT|none ID TITLE", runPreviewURL};

}  // namespace
}  // namespace velmora::inspect
