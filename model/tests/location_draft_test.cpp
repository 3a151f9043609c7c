/*
 * Checks the form state behind adding a location, mostly through its JSON form. Tables shared with
 * other tests give partial drafts, which draftWith turns into whole ones, along with the expected
 * result and the reason for the case. Since whole objects are compared, a field that changed
 * without cause fails a case just as a wrong one does.
 */
#include "model/location_draft.h"

#include <gtest/gtest.h>

#include "testing/location_draft_cases.h"

namespace velmora {
namespace {

using nlohmann::json;
using test_support::draftWith;

// Port and the NFS ids are text, as typed into the form, so empty means not given. A field added
// to the JSON must be added here too.
TEST(LocationDraft, ANewDraftIsSMBWithEverythingEmptyAndOff) {
    EXPECT_EQ(json(LocationDraft{}), (json{{"kind", "smb"},
                                           {"name", ""},
                                           {"address", ""},
                                           {"path", ""},
                                           {"port", ""},
                                           {"username", ""},
                                           {"password", ""},
                                           {"guest", false},
                                           {"nfsUID", ""},
                                           {"nfsGID", ""},
                                           {"deviceKey", false},
                                           {"region", ""},
                                           {"pathStyle", false}}));
}

// Order counts in these comparisons. The eight share kinds and two server kinds together make up
// the ten offered.
TEST(LocationDraft, OffersEveryKindButPlexAndNextcloudSplitIntoFileAndMediaServers) {
    using enum SourceKind;
    EXPECT_EQ(LocationDraft::offeredKinds(),
              (std::vector<SourceKind>{http, webdav, smb, nfs, ftp, ftps, sftp, s3, jellyfin, emby}));
    EXPECT_EQ(LocationDraft::shareKinds(), (std::vector<SourceKind>{http, webdav, smb, nfs, ftp, ftps, sftp, s3}));
    EXPECT_EQ(LocationDraft::serverKinds(), (std::vector<SourceKind>{jellyfin, emby}));
}

TEST(LocationDraft, IsCompleteWithAnAddressAndWhatItsKindNeeds) {
    for (const auto& testCase : test_support::draftCompleteCases)
        EXPECT_EQ(draftWith(testCase.draft).isComplete(), testCase.complete) << testCase.why;
}

TEST(LocationDraft, AbsorbsSchemeSignInAndPortOfAPastedURL) {
    for (const auto& testCase : test_support::draftAbsorbCases) {
        LocationDraft draft = draftWith(testCase.draft);
        draft.absorbPastedAddress();
        EXPECT_EQ(json(draft), json(draftWith(testCase.expected))) << testCase.why;
    }
}

TEST(LocationDraft, MakesTheRequestWithOnlyTheFieldsItsKindSends) {
    for (const auto& testCase : test_support::draftRequestCases) {
        // JSON null stands for no trust at all, which differs from an empty fingerprint.
        const std::optional<std::string> trust =
            testCase.trust.is_null() ? std::nullopt : std::optional(testCase.trust.get<std::string>());
        EXPECT_EQ(json(draftWith(testCase.draft).makeServerRequest(trust, testCase.test)), testCase.request)
            << testCase.why;
    }
}

TEST(LocationDraft, TrimmedOrNilTrimsBlanksButNotLineBreaks) {
    // Trims the ideographic space and the no-break space too, not just ASCII blanks.
    EXPECT_EQ(trimmedOrNil(" \t\u3000name\u00a0"), "name");
    EXPECT_EQ(trimmedOrNil(" \t "), std::nullopt);
    EXPECT_EQ(trimmedOrNil("\nname"), "\nname");
}

TEST(LocationDraft, ReadsBackWhatItWritesAndRefusesAnUnknownKind) {
    // nfsGID means nothing to S3 but must survive the round trip: fields are dropped when making a
    // request, not when storing the draft.
    const LocationDraft draft = draftWith({{"kind", "s3"}, {"address", "a"}, {"pathStyle", true}, {"nfsGID", "7"}});
    EXPECT_EQ(json(draft).get<LocationDraft>(), draft);
    json unknown = json(draft);
    unknown["kind"] = "afp";
    // An unknown kind must throw rather than fall back to the default, SMB.
    EXPECT_THROW(unknown.get<LocationDraft>(), std::exception);
}

}  // namespace
}  // namespace velmora
