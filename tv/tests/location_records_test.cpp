#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/json_fields.h"
#include "tv/server_records.h"
#include "tv/source_kind.h"
#include "tv/stream_records.h"

namespace velmora {
namespace {

using nlohmann::json;

template <typename Record>
Record decoded(const json& input) {
    Record record;
    json_fields::readValue(input, record);
    return record;
}

TEST(SourceKind, TableListsTwelveKindsHttpFirstNextcloudLast) {
    ASSERT_EQ(allSourceKinds.size(), 12u);
    EXPECT_EQ(rawValue(allSourceKinds.front()), "http");
    EXPECT_EQ(rawValue(allSourceKinds.back()), "nextcloud");
    EXPECT_TRUE(isMediaServer(SourceKind::plex));
    EXPECT_FALSE(isMediaServer(SourceKind::nextcloud));
    EXPECT_FALSE(isMediaServer(SourceKind::webdav));
    EXPECT_EQ(title(SourceKind::s3), "S3 (Amazon, Backblaze B2, Cloudflare R2, MinIO)");
    EXPECT_EQ(shortLabel(SourceKind::webdav), "WebDAV");
    EXPECT_EQ(sourceKindFromRawValue("dav"), std::nullopt);
    EXPECT_EQ(sourceKindFromRawValue("HTTP"), std::nullopt) << "raw values match case-sensitively";
    EXPECT_EQ(decoded<SourceKind>(json("smb")), SourceKind::smb);
    EXPECT_THROW(decoded<SourceKind>(json("SMB")), JSONReadError);
}

TEST(SourceKind, SchemesNameKindsInAnyCase) {
    const std::vector<std::pair<std::optional<std::string>, std::optional<SourceKind>>> cases = {
        {"CIFS", SourceKind::smb}, {"smb", SourceKind::smb}, {"FTPES", SourceKind::ftps}, {"SSH", SourceKind::sftp},
        {"S3", SourceKind::s3},    {"nfs", SourceKind::nfs}, {"https", std::nullopt},     {"webdav", std::nullopt},
        {"plex", std::nullopt},    {"afp", std::nullopt},    {"", std::nullopt},          {std::nullopt, std::nullopt},
    };
    for (const auto& [scheme, kind] : cases) EXPECT_EQ(sourceKindForScheme(scheme), kind) << scheme.value_or("none");
}

TEST(ServerRecords, RequestWritesOnlyFieldsThatHaveValues) {
    ServerRequest request{.kind = "smb", .address = "nas"};
    EXPECT_EQ(json(request), json({{"kind", "smb"}, {"address", "nas"}}));
    request.port = 445;
    request.testOnly = true;
    request.password = "";
    EXPECT_EQ(json(request),
              json({{"kind", "smb"}, {"address", "nas"}, {"port", 445}, {"testOnly", true}, {"password", ""}}));
    EXPECT_TRUE(json(request)["port"].is_number());
    EXPECT_EQ(decoded<ServerRequest>(json(request)), request);
}

struct DecodeCase {
    const char* what;
    const char* body;
    bool decodes;
};

template <typename Record>
void expectDecoding(const std::vector<DecodeCase>& cases) {
    for (const auto& entry : cases) {
        const json body = json::parse(entry.body);
        if (entry.decodes) {
            EXPECT_NO_THROW(decoded<Record>(body)) << entry.what;
            // What decodes writes back to the same record.
            if (entry.decodes) {
                EXPECT_EQ(decoded<Record>(json(decoded<Record>(body))), decoded<Record>(body));
            }
        } else {
            EXPECT_THROW(decoded<Record>(body), JSONReadError) << entry.what;
        }
    }
}

TEST(ServerRecords, DecodingIsAllOrNothing) {
    expectDecoding<ServerListing>({
        {"full entry",
         R"({"servers":[{"id":"1","name":"NAS","kind":"smb","address":"nas","username":"me","fromCompanion":true}]})",
         true},
        {"null user name and unknown key",
         R"({"servers":[{"id":"1","name":"n","kind":"dav","address":"a","username":null,"x":1,"fromCompanion":false}]})",
         true},
        {"entry without fromCompanion", R"({"servers":[{"id":"1","name":"n","kind":"smb","address":"a"}]})", false},
        {"fromCompanion as text",
         R"({"servers":[{"id":"1","name":"n","kind":"smb","address":"a","fromCompanion":"yes"}]})", false},
        {"servers null", R"({"servers":null})", false},
        {"not an object", R"([])", false},
    });
    expectDecoding<ServerReply>({
        {"status and message", R"({"status":"ok","message":"Saved."})", true},
        {"with fingerprint", R"({"status":"untrustedCertificate","message":"m","fingerprint":"ab"})", true},
        {"unknown status", R"({"status":"OK","message":"m"})", false},
        {"no message", R"({"status":"failed"})", false},
    });
    const auto reply = decoded<ServerReply>(json::parse(R"({"status":"ok","message":"Saved."})"));
    EXPECT_EQ(reply, (ServerReply{ServerReply::Status::ok, "Saved.", std::nullopt, std::nullopt, std::nullopt}));
    const auto listing = decoded<ServerListing>(json::parse(
        R"({"servers":[{"id":"1","name":"n","kind":"dav","address":"a","username":null,"fromCompanion":false}]})"));
    EXPECT_EQ(listing.servers.at(0).username, std::nullopt);
}

TEST(StreamRecords, DecodingIsAllOrNothing) {
    expectDecoding<StreamListing>({
        {"entry with detail", R"({"streams":[{"id":"1","name":"n","kind":"other","address":"a","detail":"d"}]})", true},
        {"entry without address", R"({"streams":[{"id":"1","name":"n","kind":"master"}]})", false},
    });
    expectDecoding<StreamReply>({
        {"needs sign-in", R"({"status":"needsSignIn","message":"m"})", true},
        {"unknown status", R"({"status":"needsPassword","message":"m"})", false},
    });
    expectDecoding<OpenSubtitlesState>({
        {"null user name", R"({"username":null,"needsAPIKey":true,"asksForAPIKey":false})", true},
        {"no asksForAPIKey", R"({"needsAPIKey":true})", false},
    });
    expectDecoding<OpenSubtitlesReply>({
        {"ok without state", R"({"status":"ok","message":"m"})", true},
        {"nested state", R"({"status":"rejectedKey","message":"m","state":{"needsAPIKey":true,"asksForAPIKey":true}})",
         true},
        {"state missing a field", R"({"status":"ok","message":"m","state":{"needsAPIKey":true}})", false},
    });
    EXPECT_EQ(decoded<OpenSubtitlesReply>(json::parse(R"({"status":"ok","message":"m"})")).state, std::nullopt);
}

struct StreamRequestCase {
    const char* what;
    StreamDraft draft;
    bool test;
    json expected;
};

TEST(StreamDraft, RequestCarriesCredentialsOnlyWhenSigningInOrForTvheadend) {
    const std::vector<StreamRequestCase> cases = {
        {"typed credentials without sign-in",
         {false, " http://a/x ", "", false, "me", "pw"},
         false,
         {{"address", "http://a/x"}}},
        {"tvheadend with user, empty password",
         {true, "tv:9981", "", false, "me", ""},
         false,
         {{"address", "tv:9981"}, {"username", "me"}}},
        {"name of spaces, test",
         {false, "http://a/x", " \u00a0 ", false, "", ""},
         true,
         {{"address", "http://a/x"}, {"testOnly", true}}},
        {"password keeps its spaces, user name does not",
         {false, "http://a/x", " News\t", true, "\tme ", " pw "},
         false,
         {{"address", "http://a/x"}, {"name", "News"}, {"username", "me"}, {"password", " pw "}}},
        {"empty address is sent", {false, "  ", "", false, "", ""}, false, {{"address", ""}}},
    };
    for (const auto& entry : cases)
        EXPECT_EQ(json(makeStreamRequest(entry.draft, entry.test)), entry.expected) << entry.what;
}

struct CredentialsCase {
    const char* what;
    std::string address;
    StreamDraft expected;  // from a draft with password "old" and sign-in off
};

TEST(StreamDraft, CredentialsMoveFromTheAddressIntoTheForm) {
    const std::vector<CredentialsCase> cases = {
        {"user and password, escaped",
         " https://J%C3%BCrgen:p%20w%40@tv.example/list.m3u8\n",
         {false, "https://tv.example/list.m3u8", "", true, "J\u00fcrgen", "p w@"}},
        {"percent sign decoded once", "http://a%2541:x@h/", {false, "http://h/", "", true, "a%41", "x"}},
        {"user without password keeps the form's",
         "http://me@h:8080/p",
         {false, "http://h:8080/p", "", true, "me", "old"}},
        {"empty user", " http://@h/ ", {false, " http://@h/ ", "", false, "", "old"}},
        {"other scheme", "ftp://me:pw@h/", {false, "ftp://me:pw@h/", "", false, "", "old"}},
        {"no URL", "not a url", {false, "not a url", "", false, "", "old"}},
    };
    for (const auto& entry : cases) {
        StreamDraft draft{false, entry.address, "", false, "", "old"};
        takeCredentialsFromURL(draft);
        EXPECT_EQ(draft, entry.expected) << entry.what;
    }
}

TEST(StreamDraft, CompletenessDependsOnKindAndTrimmedAddress) {
    const std::vector<std::tuple<const char*, bool, const char*, bool>> cases = {
        {"tvheadend host and port", true, "tvh.local:9981", true},
        {"tvheadend two words", true, "tvh box", false},
        {"tvheadend spaces only", true, "   ", false},
        {"stream without scheme", false, "example.com/a.m3u8", false},
        {"stream with empty host", false, "https:///a.m3u8", false},
        {"stream ftp", false, "ftp://h/a.m3u8", false},
        {"stream trimmed", false, "  HTTPS://h/a.m3u8\t", true},
    };
    for (const auto& [what, tvheadend, address, complete] : cases)
        EXPECT_EQ(isStreamDraftComplete({tvheadend, address, "", false, "", ""}), complete) << what;
}

TEST(OpenSubtitlesDraft, RequestAndSubmitRules) {
    EXPECT_EQ(json(openSubtitlesRequest({"   ", "ignored", " key "})), json({{"username", ""}, {"apiKey", "key"}}));
    EXPECT_EQ(json(openSubtitlesRequest({" me ", "", ""})), json({{"username", "me"}, {"password", ""}}));
    EXPECT_FALSE(canSubmitOpenSubtitles({"", "", "key"}, false));
    EXPECT_TRUE(canSubmitOpenSubtitles({"", "", " key"}, true));
    EXPECT_FALSE(canSubmitOpenSubtitles({"", "", " \t"}, true));
    EXPECT_FALSE(canSubmitOpenSubtitles({"me", "", "key"}, true));
    EXPECT_TRUE(canSubmitOpenSubtitles({"me", " ", ""}, false));
}

}  // namespace
}  // namespace velmora
