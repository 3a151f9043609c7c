// location-draft: the add-location form's cases through the developer command.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <future>
#include <string>
#include <vector>

#include "testing/location_draft_cases.h"
#include "testing/inspect_command.h"

namespace velmora {
namespace {

using nlohmann::json;

// The command's one JSON line, or its failure status.
std::pair<int, json> locationDraft(const std::string& operation, const json& input) {
    // With exceptions off, output that isn't JSON becomes a discarded value, so callers can still
    // look at the status of a failed run.
    const auto run = test_support::runInspectWithInput({"location-draft", operation}, input.dump());
    return {run.status, json::parse(run.output, nullptr, false)};
}

// Turns the shared case tables into runs of the command, then compares status and output for each.
// A case added to one of those tables is picked up here without further work.
TEST(InspectLocationDraft, AnswersEveryCaseOfTheForm) {
    // One command run, with the three kinds of case brought to the same shape.
    struct Run {
        std::string why;
        std::string operation;
        json input;
        json expected;
    };
    std::vector<Run> runs;
    for (const auto& testCase : test_support::draftCompleteCases)
        runs.push_back({testCase.why, "complete", {{"draft", testCase.draft}}, {{"complete", testCase.complete}}});
    // The answer holds the entire draft, so draftWith builds a full one from the expected value.
    for (const auto& testCase : test_support::draftAbsorbCases)
        runs.push_back({testCase.why,
                        "absorb",
                        {{"draft", testCase.draft}},
                        {{"draft", test_support::draftWith(testCase.expected)}}});
    for (const auto& testCase : test_support::draftRequestCases)
        runs.push_back({testCase.why,
                        "request",
                        {{"draft", testCase.draft}, {"trust", testCase.trust}, {"test", testCase.test}},
                        {{"request", testCase.request}}});

    // One process per case, eight at a time.
    for (std::size_t first = 0; first < runs.size(); first += 8) {
        // With 20 runs, for example, the batches start at 0, 8 and 16, and min ends the last one
        // at 20.
        std::vector<std::future<std::pair<int, json>>> answers;
        for (std::size_t index = first; index < std::min(first + 8, runs.size()); ++index)
            answers.push_back(std::async(std::launch::async, locationDraft, runs[index].operation, runs[index].input));
        // get waits for each answer, so a new batch starts only after the present one is done.
        // answers counts from 0 in every batch, hence index - first.
        for (std::size_t index = first; index < first + answers.size(); ++index)
            EXPECT_EQ(answers[index - first].get(), std::pair(0, runs[index].expected)) << runs[index].why;
    }
}

TEST(InspectLocationDraft, ListsTheKindsAndRefusesWhatIsNoDraft) {
    const auto kinds = test_support::runInspect({"location-draft", "kinds"});
    EXPECT_EQ(kinds.status, 0);
    // The offered kinds are the eight share kinds followed by the two server kinds, and the order
    // counts in the comparison.
    EXPECT_EQ(json::parse(kinds.output),
              (json{{"offeredKinds", {"http", "webdav", "smb", "nfs", "ftp", "ftps", "sftp", "s3", "jellyfin", "emby"}},
                    {"shareKinds", {"http", "webdav", "smb", "nfs", "ftp", "ftps", "sftp", "s3"}},
                    {"serverKinds", {"jellyfin", "emby"}}}));

    // An empty object is accepted as a draft that isn't filled in yet: the answer is false, but
    // the run succeeds.
    EXPECT_EQ(locationDraft("complete", json::object()), std::pair(0, json{{"complete", false}}));
    // Values of the wrong sort fail the run instead of being ignored: an unknown kind, a port
    // given as a number, and a text for test.
    EXPECT_EQ(locationDraft("request", {{"draft", {{"kind", "afp"}}}}).first, 1);
    EXPECT_EQ(locationDraft("request", {{"draft", {{"port", 445}}}}).first, 1);
    EXPECT_EQ(locationDraft("request", {{"test", "yes"}}).first, 1);
    // locationDraft can only send valid JSON, so the broken input is passed directly.
    EXPECT_EQ(test_support::runInspectWithInput({"location-draft", "complete"}, "{").status, 1);
    // The input is a valid empty object here, so it is the operation's name that fails.
    EXPECT_EQ(test_support::runInspectWithInput({"location-draft", "guess"}, "{}").status, 1);
}

}  // namespace
}  // namespace velmora
