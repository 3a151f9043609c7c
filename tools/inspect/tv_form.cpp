/*
 * Exposes the form logic for stream and subtitle sources as named operations, each a function from
 * JSON to JSON. runTVForm looks the name up in a table and passes the function to
 * answerStandardInput, which reads the input, prints the result and turns a JSONReadError into an
 * error line. The operations share no state, and one is run per command.
 */
#include <nlohmann/json.hpp>

#include <functional>
#include <iostream>
#include <map>

#include "base/json_fields.h"
#include "tools/inspect/command.h"
#include "tools/inspect/tv_input.h"
#include "tv/source_kind.h"
#include "tv/stream_records.h"

namespace velmora::inspect {
namespace {

// For operations whose input holds several values, each under its own key; `whole` below serves
// those whose input is itself the record.
template <typename T>
T field(const nlohmann::json& input, const char* key) {
    T value{};
    json_fields::required(input, key, value);
    return value;
}

template <typename T>
T whole(const nlohmann::json& input) {
    T value{};
    json_fields::readValue(input, value);
    return value;
}

// The input is ignored and there only to fit the signature of the table.
nlohmann::json sourceKinds(const nlohmann::json&) {
    nlohmann::json list = nlohmann::json::array();
    for (const SourceKind kind : allSourceKinds)
        list.push_back({{"rawValue", rawValue(kind)},
                        {"shortLabel", shortLabel(kind)},
                        {"title", title(kind)},
                        {"isMediaServer", isMediaServer(kind)}});
    return list;
}

// A missing scheme is passed on as an empty optional and not treated as an error; the answer is
// null when no kind matches.
nlohmann::json schemeKind(const nlohmann::json& input) {
    std::optional<std::string> scheme;
    json_fields::optional(input, "scheme", scheme);
    const auto kind = sourceKindForScheme(scheme);
    return kind ? nlohmann::json(rawValue(*kind)) : nlohmann::json(nullptr);
}

nlohmann::json takeCredentials(const nlohmann::json& input) {
    StreamDraft draft = whole<StreamDraft>(input);
    // Changes the draft in place, so the draft returned is the edited one.
    takeCredentialsFromURL(draft);
    return draft;
}

// The map keeps its names sorted, so the usage text lists them alphabetically, from scheme-kind to
// take-credentials, whatever their order here.
const std::map<std::string, std::function<nlohmann::json(const nlohmann::json&)>> operations = {
    {"stream-request",
     [](const nlohmann::json& input) {
         return nlohmann::json(makeStreamRequest(field<StreamDraft>(input, "draft"), field<bool>(input, "test")));
     }},
    {"take-credentials", takeCredentials},
    {"stream-complete",
     [](const nlohmann::json& input) { return nlohmann::json(isStreamDraftComplete(whole<StreamDraft>(input))); }},
    {"subtitles-request",
     [](const nlohmann::json& input) {
         return nlohmann::json(openSubtitlesRequest(whole<OpenSubtitlesDraft>(input)));
     }},
    {"subtitles-can-submit",
     [](const nlohmann::json& input) {
         return nlohmann::json(
             canSubmitOpenSubtitles(field<OpenSubtitlesDraft>(input, "draft"), field<bool>(input, "asksForAPIKey")));
     }},
    {"scheme-kind", schemeKind},
    {"source-kinds", sourceKinds},
};

// tv-form OP: one operation of the location forms on the JSON of standard input.
int runTVForm(const std::vector<std::string>& args) {
    // The count is tested first, so args[0] is read only when it exists.
    if (args.size() != 1 || !operations.contains(args[0])) {
        std::string names;
        for (const auto& [name, run] : operations) names += (names.empty() ? "" : ", ") + name;
        throw std::invalid_argument("usage: tv-form OP, OP one of " + names);
    }
    // source-kinds needs no input; skipping the read keeps it from waiting for standard input to
    // end.
    return answerStandardInput(operations.at(args[0]), args[0] != "source-kinds");
}

const Registration tvFormCommand{"tv-form", "OP < JSON", runTVForm};

}  // namespace
}  // namespace velmora::inspect
