// location-draft: the add-location form's cases through the developer command.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "model/tests/location_draft_cases.h"
#include "testing/inspect_command.h"

namespace velmora {
namespace {

using nlohmann::json;

// The command's one JSON line, or its failure status.
std::pair<int, json> locationDraft(const std::string& operation, const json& input) {
    const auto run = test_support::runInspectWithInput({"location-draft", operation}, input.dump());
    return {run.status, json::parse(run.output, nullptr, false)};
}

TEST(InspectLocationDraft, AnswersEveryCaseOfTheForm) {
    for (const auto& testCase : test_support::draftCompleteCases)
        EXPECT_EQ(locationDraft("complete", {{"draft", testCase.draft}}),
                  std::pair(0, json{{"complete", testCase.complete}}))
            << testCase.why;
    for (const auto& testCase : test_support::draftAbsorbCases)
        EXPECT_EQ(locationDraft("absorb", {{"draft", testCase.draft}}),
                  std::pair(0, json{{"draft", test_support::draftWith(testCase.expected)}}))
            << testCase.why;
    for (const auto& testCase : test_support::draftRequestCases)
        EXPECT_EQ(locationDraft("request", {{"draft", testCase.draft}, {"trust", testCase.trust}, {"test", testCase.test}}),
                  std::pair(0, json{{"request", testCase.request}}))
            << testCase.why;
}

TEST(InspectLocationDraft, ListsTheKindsAndRefusesWhatIsNoDraft) {
    const auto kinds = test_support::runInspect({"location-draft", "kinds"});
    EXPECT_EQ(kinds.status, 0);
    EXPECT_EQ(json::parse(kinds.output),
              (json{{"offeredKinds", {"http", "webdav", "smb", "nfs", "ftp", "ftps", "sftp", "s3", "jellyfin", "emby"}},
                    {"shareKinds", {"http", "webdav", "smb", "nfs", "ftp", "ftps", "sftp", "s3"}},
                    {"serverKinds", {"jellyfin", "emby"}}}));

    EXPECT_EQ(locationDraft("complete", json::object()), std::pair(0, json{{"complete", false}}));
    EXPECT_EQ(locationDraft("request", {{"draft", {{"kind", "afp"}}}}).first, 1);
    EXPECT_EQ(locationDraft("request", {{"draft", {{"port", 445}}}}).first, 1);
    EXPECT_EQ(locationDraft("request", {{"test", "yes"}}).first, 1);
    EXPECT_EQ(test_support::runInspectWithInput({"location-draft", "complete"}, "{").status, 1);
    EXPECT_EQ(test_support::runInspectWithInput({"location-draft", "guess"}, "{}").status, 1);
}

}  // namespace
}  // namespace velmora
