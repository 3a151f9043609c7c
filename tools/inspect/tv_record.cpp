/*
 * Checks how the TV records survive JSON: the input is decoded into a typed record and that record
 * is encoded again. A table maps each record name to a function from JSON to JSON; the command
 * looks its argument up there and leaves reading and answering to answerStandardInput.
 */
#include <nlohmann/json.hpp>

#include <functional>
#include <iostream>
#include <map>

#include "base/json_fields.h"
#include "tools/inspect/command.h"
#include "tools/inspect/tv_input.h"
#include "tv/apple_tv.h"
#include "tv/server_records.h"
#include "tv/stream_records.h"

namespace velmora::inspect {
namespace {

template <typename Record>
nlohmann::json roundTrip(const nlohmann::json& input) {
    // The result is built from the decoded record alone, so input that Record does not take in
    // cannot reach the output.
    Record record;
    json_fields::readValue(input, record);
    return record;
}

nlohmann::json appleTV(const nlohmann::json& input) {
    AppleTV tv;
    json_fields::readValue(input, tv);
    // The URL is optional; without one the answer still has the key baseURL, set to null.
    const auto url = tv.baseURL();
    return {{"record", nlohmann::json(tv)},
            {"id", tv.id()},
            {"baseURL", url ? nlohmann::json(std::string(url->buffer())) : nlohmann::json(nullptr)}};
}

const std::map<std::string, std::function<nlohmann::json(const nlohmann::json&)>> records = {
    {"apple-tv", appleTV},
    {"server-listing", roundTrip<ServerListing>},
    {"server-request", roundTrip<ServerRequest>},
    {"server-reply", roundTrip<ServerReply>},
    {"stream-listing", roundTrip<StreamListing>},
    {"stream-request", roundTrip<StreamRequest>},
    {"stream-reply", roundTrip<StreamReply>},
    {"subtitles-state", roundTrip<OpenSubtitlesState>},
    {"subtitles-request", roundTrip<OpenSubtitlesRequest>},
    {"subtitles-reply", roundTrip<OpenSubtitlesReply>},
};

// tv-record NAME: standard input decoded as the record NAME and encoded again,
// or {"error": why it does not decode}.
int runTVRecord(const std::vector<std::string>& args) {
    if (args.size() != 1 || !records.contains(args[0])) {
        std::string names;
        // The map is sorted by name, so the usage message lists the names alphabetically and takes
        // in new entries by itself.
        for (const auto& [name, decode] : records) names += (names.empty() ? "" : ", ") + name;
        throw std::invalid_argument("usage: tv-record NAME, NAME one of " + names);
    }
    return answerStandardInput(records.at(args[0]));
}

const Registration tvRecordCommand{"tv-record", "NAME < JSON", runTVRecord};

}  // namespace
}  // namespace velmora::inspect
