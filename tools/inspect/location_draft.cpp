/*
 * Runs one operation of the add-location form on JSON from standard input. The word on the command
 * line picks a function from a table, and answerStandardInput is given that function to produce
 * the answer. The operations that need a draft build a fresh one through readInput, so nothing is
 * kept between runs.
 */
#include "model/location_draft.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <stdexcept>

#include "base/json_fields.h"
#include "tools/inspect/command.h"
#include "tools/inspect/tv_input.h"

namespace velmora::inspect {
namespace {

using nlohmann::json;

// A missing trust stays unset, while a missing test becomes false.
struct DraftInput {
    LocationDraft draft;
    std::optional<std::string> trust;
    bool test = false;
};

// {"draft": {…}, "trust", "test"}: every key may be left out; a draft's missing keys
// take a new draft's values.
DraftInput readInput(const json& input) {
    DraftInput read;
    if (const json* draft = json_fields::presentMember(input, "draft"))
        read.draft = withNewValues<LocationDraft>(*draft);
    json_fields::optional(input, "trust", read.trust);
    std::optional<bool> test;
    json_fields::optional(input, "test", test);
    read.test = test.value_or(false);
    return read;
}

// Each entry maps the parsed input to the JSON answer, and its key is the OP word.
const std::map<std::string, std::function<json(const json&)>> operations = {
    {"complete",
     [](const json& input) {
         return json{{"complete", readInput(input).draft.isComplete()}};
     }},
    {"absorb",
     [](const json& input) {
         // The draft is copied out because absorbPastedAddress changes it in place; the answer is
         // the changed draft.
         LocationDraft draft = readInput(input).draft;
         draft.absorbPastedAddress();
         return json{{"draft", draft}};
     }},
    {"request",
     [](const json& input) {
         const DraftInput read = readInput(input);
         return json{{"request", read.draft.makeServerRequest(read.trust, read.test)}};
     }},
    {"kinds",
     [](const json&) {
         return json{{"offeredKinds", LocationDraft::offeredKinds()},
                     {"shareKinds", LocationDraft::shareKinds()},
                     {"serverKinds", LocationDraft::serverKinds()}};
     }},
};

// location-draft OP < JSON: one operation of the add-location form.
int runLocationDraft(const std::vector<std::string>& args) {
    if (args.size() != 1 || !operations.contains(args[0]))
        throw std::invalid_argument("usage: location-draft complete|absorb|request|kinds < JSON");
    // The last argument is false for kinds alone, whose function ignores its input.
    return answerStandardInput(operations.at(args[0]), args[0] != "kinds");
}

const Registration locationDraftCommand{"location-draft", "complete|absorb|request|kinds < JSON", runLocationDraft};

}  // namespace
}  // namespace velmora::inspect
