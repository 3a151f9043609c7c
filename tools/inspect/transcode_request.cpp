/*
 * Reads the JSON request file of the transcode subcommands and turns it into a plan. One file
 * serves two readers that each open it and pick their own keys, so a command that needs just the
 * plan never asks for the run's keys. planOrPrintRefusal then builds the plan, or prints why there
 * is none.
 */
#include "tools/inspect/transcode_request.h"

#include <boost/url/parse.hpp>
#include <nlohmann/json.hpp>

#include <iostream>
#include <stdexcept>

#include "base/json_fields.h"
#include "media/media_probe.h"
#include "tools/inspect/probe_json_arguments.h"
#include "transcode/transcode_service.h"

namespace velmora::inspect {

TranscodeRequest readTranscodeRequest(const std::filesystem::path& file) {
    const nlohmann::json object = readJSONFile(file.string());
    TranscodeRequest request;
    json_fields::required(object, "title", request.title);
    json_fields::required(object, "info", request.info);
    std::string quality;
    json_fields::required(object, "quality", quality);
    const auto known = qualityFromRawValue(quality);
    if (!known) throw std::invalid_argument("unknown quality \"" + quality + "\"");
    request.quality = *known;
    json_fields::required(object, "allowSoftwareDecode", request.allowSoftwareDecode);
    json_fields::required(object, "hardware", request.hardware);
    return request;
}

RunRequest readRunRequest(const std::filesystem::path& file) {
    const nlohmann::json object = readJSONFile(file.string());
    RunRequest request;
    std::string source;
    json_fields::required(object, "source", source);
    // A leading slash decides: "/v/a.mkv" becomes a file URL, other text is parsed as a URL, and a
    // relative "a.mkv" has no scheme and throws.
    if (source.starts_with('/')) {
        request.source = fileURL(source);
    } else {
        auto url = boost::urls::parse_absolute_uri(source);
        if (!url) throw std::invalid_argument("not an absolute path or URL: " + source);
        request.source = *url;
    }
    std::string folder;
    json_fields::required(object, "folder", folder);
    request.folder = folder;
    json_fields::required(object, "runID", request.runID);
    json_fields::required(object, "startSlot", request.startSlot);
    json_fields::required(object, "hardwareDecode", request.hardwareDecode);
    std::optional<std::string> renderNode;
    json_fields::optional(object, "renderNode", renderNode);
    // Without the key the field stays empty, which is different from an empty path.
    if (renderNode) request.renderNode = *renderNode;
    return request;
}

// Only a TranscodeRefusal becomes output and an empty result; other exceptions pass through to the
// caller.
std::optional<TranscodePlan> planOrPrintRefusal(const TranscodeRequest& request) {
    try {
        return makeTranscodePlan(request.title, request.info, request.quality, request.allowSoftwareDecode,
                                 request.hardware);
    } catch (const TranscodeRefusal& refusal) {
        std::cout << nlohmann::json{{"refusal", refusal.what()}}.dump() << '\n';
        return std::nullopt;
    }
}

}  // namespace velmora::inspect
