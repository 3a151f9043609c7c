#include "ui/present/location_form.h"

#include <gtest/gtest.h>

namespace velmora::ui {
namespace {

using Phase = LocationsModel::Phase;
using TrustPrompt = LocationsModel::TrustPrompt;

LocationDraft draftOf(SourceKind kind) {
    LocationDraft draft;
    draft.kind = kind;
    return draft;
}

// The fields each kind shows; one row per kind the sheet offers, plus the two it never does.
TEST(LocationFormRules, FieldsLabelsAndPromptsPerKind) {
    using K = SourceKind;
    struct Row {
        K kind;
        std::string addressPrompt;
        std::optional<FieldTexts> path;
        std::optional<std::string> portPrompt;
        bool access;
        FieldTexts user;
        FieldTexts password;
    };
    const FieldTexts name{"User name", "Name"};
    const FieldTexts password{"Password", "Password"};
    const FieldTexts folder{"Folder", "Optional, e.g. /media/movies"};
    const Row rows[] = {
        {K::http, "http://server/media/", {}, {}, true, name, password},
        {K::webdav, "https://server/dav/", {}, {}, true, name, password},
        {K::smb,
         "smb://server",
         FieldTexts{"Share and folder", "Optional, e.g. Movies"},
         "Default 445",
         true,
         {"User name", "Name or DOMAIN\\name"},
         password},
        {K::nfs, "nfs://server", FieldTexts{"Export path", "Optional, e.g. /volume1/video"}, "Default 2049", false,
         name, password},
        {K::ftp, "ftp://server", folder, "Default 21", true, name, password},
        {K::ftps, "ftps://server", folder, "Default 21", true, name, password},
        {K::sftp, "sftp://server", folder, "Default 22", false, name, password},
        {K::s3,
         "s3.eu-central-003.example.com",
         FieldTexts{"Bucket and folder", "my-bucket/Movies"},
         {},
         true,
         {"Access key ID", "Key ID"},
         {"Secret access key", "Secret"}},
        {K::jellyfin, "http://server", {}, "Default 8096", false, name, {"Password", "Empty if the user has none"}},
        {K::emby, "http://server", {}, "Default 8096", false, name, {"Password", "Empty if the user has none"}},
        {K::plex, "http://server", {}, "Default 32400", false, name, {"Password", "Empty if the user has none"}},
        {K::nextcloud, "https://server", {}, "Default 443", false, name, password},
    };
    for (const auto& row : rows) {
        const auto form = locationForm(draftOf(row.kind));
        const auto kind = rawValue(row.kind);
        EXPECT_EQ(form.addressPrompt, row.addressPrompt) << kind;
        EXPECT_EQ(form.path, row.path) << kind;
        EXPECT_EQ(form.portPrompt, row.portPrompt) << kind;
        EXPECT_EQ(form.accessPicker, row.access) << kind;
        EXPECT_EQ(form.identity, row.kind == K::nfs) << kind << ": Identity in place of Sign In";
        EXPECT_EQ(form.credentials, row.kind != K::nfs) << kind;
        EXPECT_EQ(form.s3Fields, row.kind == K::s3) << kind;
        EXPECT_EQ(form.deviceKeySwitch, row.kind == K::sftp) << kind;
        if (form.credentials) {
            EXPECT_EQ(form.user, row.user) << kind;
            EXPECT_EQ(form.password, row.password) << kind;
        }
    }
}

TEST(LocationFormRules, GuestHidesCredentialsOnlyForGuestCapableKinds) {
    for (const auto kind : LocationDraft::offeredKinds()) {
        auto draft = draftOf(kind);
        draft.guest = true;
        draft.password = "pw";
        const auto form = locationForm(draft);
        const bool hidden = guestCapable(kind) || kind == SourceKind::nfs;
        EXPECT_EQ(form.credentials, !hidden) << rawValue(kind);
        if (hidden) {
            EXPECT_EQ(form.warning, std::nullopt) << rawValue(kind) << ": no warning for hidden fields";
        }
    }
}

TEST(LocationFormRules, SftpKeyBlockReplacesThePasswordOnlyWithTheDeviceKey) {
    auto draft = draftOf(SourceKind::sftp);
    EXPECT_FALSE(locationForm(draft).keyBlock);
    draft.deviceKey = true;
    EXPECT_TRUE(locationForm(draft).keyBlock);
    draft.kind = SourceKind::ftp;
    EXPECT_FALSE(locationForm(draft).keyBlock) << "the switch is SFTP's alone";
}

TEST(LocationFormRules, CredentialWarningNeedsAPasswordAndAPlainAddress) {
    const std::string http = "Over http:// nothing is encrypted. Use an https:// address if the server has one.";
    const std::string ftp = "FTP sends the password unencrypted. Choose FTPS if the server supports it.";
    struct Row {
        SourceKind kind;
        std::string address;
        std::string password;
        std::optional<std::string> warning;
        const char* why;
    };
    const Row rows[] = {
        {SourceKind::http, "HTTPS://nas/media", "pw", std::nullopt, "https in capitals"},
        {SourceKind::http, "https://nas/media", "pw", std::nullopt, "https"},
        {SourceKind::http, "http://nas/media", "pw", http, "http"},
        {SourceKind::http, "nas/media", "pw", http, "no scheme"},
        {SourceKind::webdav, " https://nas/dav", "pw", http, "a blank before https is no https address"},
        {SourceKind::webdav, "http://nas/dav", "", std::nullopt, "no password"},
        {SourceKind::ftp, "ftp://nas", "pw", ftp, "ftp"},
        {SourceKind::ftp, "ftp://nas", "", std::nullopt, "ftp without a password"},
        {SourceKind::ftps, "ftps://nas", "pw", std::nullopt, "ftps never"},
        {SourceKind::smb, "smb://nas", "pw", std::nullopt, "smb"},
    };
    for (const auto& row : rows) {
        auto draft = draftOf(row.kind);
        draft.address = row.address;
        draft.password = row.password;
        EXPECT_EQ(credentialWarning(draft), row.warning) << row.why;
    }
}

TEST(LocationFormRules, TypePickerEmptiesThePortAndAnAbsorbedAddressKeepsIt) {
    auto draft = draftOf(SourceKind::smb);
    draft.port = "4450";
    draft.username = "kept";
    const auto picked = draftWithKind(draft, SourceKind::ftp);
    EXPECT_EQ(picked.kind, SourceKind::ftp);
    EXPECT_EQ(picked.port, "");
    EXPECT_EQ(picked.username, "kept") << "other fields stay";

    auto typed = draftOf(SourceKind::sftp);
    typed.port = "2222";
    const auto before = typed;
    typed.address = "https://nas/media";
    const auto absorbed = draftAfterEdit(before, typed);
    EXPECT_EQ(absorbed.kind, SourceKind::http) << "an https address turns sftp into http";
    EXPECT_EQ(absorbed.port, "2222");

    auto smb = draftOf(SourceKind::webdav);
    const auto smbBefore = smb;
    smb.address = "smb://me:p%40ss@nas:445/Movies";
    const auto fromURL = draftAfterEdit(smbBefore, smb);
    EXPECT_EQ(fromURL.kind, SourceKind::smb);
    EXPECT_EQ(fromURL.username, "me");
    EXPECT_EQ(fromURL.password, "p@ss");
    EXPECT_EQ(fromURL.port, "") << "the default port stays out of the field";
    EXPECT_EQ(fromURL.address, "smb://nas/Movies");
}

TEST(LocationFormRules, AnEditOtherThanTheAddressIsKeptAsTyped) {
    auto before = draftOf(SourceKind::http);
    before.address = " smb://nas ";  // typed earlier, never absorbed since
    auto typed = before;
    typed.name = "NAS";
    EXPECT_EQ(draftAfterEdit(before, typed), typed);
}

TEST(LocationFormRules, ButtonsAndResultLine) {
    EXPECT_EQ(locationExplanation("Den"),
              "Velmora on Den connects to it, checks the sign-in and saves it, as if you had typed it there.");
    EXPECT_EQ(locationExplanation(std::nullopt),
              "Velmora on the Apple TV connects to it, checks the sign-in and saves it, as if you had typed it there.");
    EXPECT_EQ(addButtonTitle("Den"), "Add to Den");
    EXPECT_EQ(addButtonTitle(std::nullopt), "Add to Apple TV");

    EXPECT_TRUE(requestsEnabled(true, Phase::idle(), true));
    EXPECT_TRUE(requestsEnabled(true, Phase::failed("x"), true));
    EXPECT_FALSE(requestsEnabled(false, Phase::idle(), true)) << "no TV";
    EXPECT_FALSE(requestsEnabled(true, Phase::idle(), false)) << "an incomplete draft";
    EXPECT_FALSE(requestsEnabled(true, Phase::working(true), true)) << "under way";

    EXPECT_EQ(resultLine(Phase::tested("Connected.")), (ResultLine{"Connected.", true}));
    EXPECT_EQ(resultLine(Phase::failed("No such share.")), (ResultLine{"No such share.", false}));
    EXPECT_EQ(resultLine(Phase::working(false)), std::nullopt);
    EXPECT_EQ(resultLine(Phase::idle()), std::nullopt);

    EXPECT_EQ(phaseAfterEdit(Phase::tested("ok")), Phase::idle());
    EXPECT_EQ(phaseAfterEdit(Phase::failed("no")), Phase::idle());
    EXPECT_EQ(phaseAfterEdit(Phase::working(true)), Phase::working(true)) << "a request under way stays";
}

TEST(LocationFormRules, IncompleteDraftsDisableTheRequests) {
    struct Row {
        SourceKind kind;
        std::string address, username, password, path;
        bool complete;
        const char* why;
    };
    const Row rows[] = {
        {SourceKind::smb, "   ", "", "", "", false, "an address of spaces"},
        {SourceKind::smb, "nas", "", "", "", true, "an address alone"},
        {SourceKind::jellyfin, "http://jf", "", "", "", false, "a media server without a user"},
        {SourceKind::emby, "http://emby", "me", "", "", true, "a media server user without a password"},
        {SourceKind::s3, "s3.example.com", "AKID", "secret", " ", false, "a blank bucket"},
        {SourceKind::s3, "s3.example.com", "", "secret", "bucket", false, "no key id"},
        {SourceKind::s3, "s3.example.com", "AKID", "", "bucket", false, "no secret"},
        {SourceKind::s3, "s3.example.com", "AKID", "secret", "bucket", true, "all three"},
    };
    for (const auto& row : rows) {
        auto draft = draftOf(row.kind);
        draft.address = row.address;
        draft.username = row.username;
        draft.password = row.password;
        draft.path = row.path;
        EXPECT_EQ(requestsEnabled(true, Phase::idle(), draft.isComplete()), row.complete) << row.why;
    }
}

TEST(LocationFormRules, TrustAlertTextsAndAnEmptyFingerprintOffersNoTrust) {
    const std::string hint =
        " ssh-keygen -lf /etc/ssh/ssh_host_ed25519_key.pub on the server shows it. The Apple TV "
        "refuses the server if the key ever changes.";
    struct Row {
        TrustPrompt prompt;
        TrustAlert alert;
    };
    const Row rows[] = {
        {{TrustPrompt::Kind::certificate, "AB:CD", "The certificate of nas is self-signed."},
         {"Trust This Server?",
          "The certificate of nas is self-signed. Trust it only if this is your server.\n\nSHA-256: AB:CD", true}},
        {{TrustPrompt::Kind::hostKey, "SHA256:xyz", "nas has a new host key."},
         {"Trust This Server's Key?", "nas has a new host key." + hint + "\n\nSHA256:xyz", true}},
        {{TrustPrompt::Kind::certificate, "", "Unknown certificate."},
         {"Trust This Server?", "Unknown certificate. Trust it only if this is your server.", false}},
        {{TrustPrompt::Kind::hostKey, "", "Unknown key."}, {"Trust This Server's Key?", "Unknown key." + hint, false}},
    };
    for (const auto& row : rows) EXPECT_EQ(trustAlert(row.prompt), row.alert) << row.prompt.message;
}

TEST(LocationFormRules, KindChoicesListFileServersThenMediaServers) {
    const auto choices = kindChoices();
    ASSERT_EQ(choices.size(), 10u);
    EXPECT_EQ(choices.front().title, "Web Server (directory listing)");
    EXPECT_EQ(choices[7].title, "S3 (Amazon, Backblaze B2, Cloudflare R2, MinIO)");
    EXPECT_EQ(choices[7].symbol, "externaldrive.badge.icloud");
    EXPECT_FALSE(choices[7].mediaServer);
    EXPECT_EQ(choices[8].title, "Jellyfin");
    EXPECT_TRUE(choices[8].mediaServer);
}

}  // namespace
}  // namespace velmora::ui
