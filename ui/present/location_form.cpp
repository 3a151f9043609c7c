/*
 * Works out what the form for adding a location shows and permits, from the draft, request phase
 * or trust prompt passed in. locationForm is the centre: it combines the lookups by kind with
 * credentialWarning and derives its later flags from earlier ones. The functions that react to an
 * edit return a new phase or draft, which the caller has to store. Nothing is kept between calls.
 */
#include "ui/present/location_form.h"

#include <algorithm>
#include <cctype>

namespace velmora::ui {

namespace {

bool startsWithHTTPS(const std::string& address) {
    static constexpr std::string_view https = "https://";
    // std::equal reads as many characters from the address as the prefix has, so a shorter address
    // must be turned away first.
    if (address.size() < https.size()) return false;
    return std::equal(https.begin(), https.end(), address.begin(), [](char wanted, char given) {
        return wanted == std::tolower(static_cast<unsigned char>(given));
    });
}

// No value means the form has no path field, as for http, webdav and the media server kinds.
std::optional<FieldTexts> pathTexts(SourceKind kind) {
    switch (kind) {
        case SourceKind::smb:
            return FieldTexts{"Share and folder", "Optional, e.g. Movies"};
        case SourceKind::nfs:
            return FieldTexts{"Export path", "Optional, e.g. /volume1/video"};
        case SourceKind::ftp:
        case SourceKind::ftps:
        case SourceKind::sftp:
            return FieldTexts{"Folder", "Optional, e.g. /media/movies"};
        case SourceKind::s3:
            return FieldTexts{"Bucket and folder", "my-bucket/Movies"};
        default:
            return std::nullopt;
    }
}

}  // namespace

std::string addressPrompt(SourceKind kind) {
    switch (kind) {
        case SourceKind::http:
            return "http://server/media/";
        case SourceKind::webdav:
            return "https://server/dav/";
        case SourceKind::smb:
            return "smb://server";
        case SourceKind::nfs:
            return "nfs://server";
        case SourceKind::ftp:
            return "ftp://server";
        case SourceKind::ftps:
            return "ftps://server";
        case SourceKind::sftp:
            return "sftp://server";
        case SourceKind::s3:
            return "s3.eu-central-003.example.com";
        case SourceKind::jellyfin:
        case SourceKind::emby:
        case SourceKind::plex:
            return "http://server";
        case SourceKind::nextcloud:
            return "https://server";
    }
    // Reached only by a kind that no case above names.
    return "server";
}

// locationForm turns this into the port prompt, so a kind without a value here, such as s3, also
// gets no port field.
std::optional<int> defaultPort(SourceKind kind) {
    switch (kind) {
        case SourceKind::smb:
            return 445;
        case SourceKind::nfs:
            return 2049;
        case SourceKind::ftp:
        case SourceKind::ftps:
            return 21;
        case SourceKind::sftp:
            return 22;
        case SourceKind::jellyfin:
        case SourceKind::emby:
            return 8096;
        case SourceKind::plex:
            return 32400;
        case SourceKind::nextcloud:
            return 443;
        case SourceKind::http:
        case SourceKind::webdav:
        case SourceKind::s3:
            return std::nullopt;
    }
    return std::nullopt;
}

// Used twice by locationForm: to offer the access picker, and to decide whether the draft's guest
// flag counts at all. A kind added here gains both.
bool guestCapable(SourceKind kind) {
    switch (kind) {
        case SourceKind::http:
        case SourceKind::webdav:
        case SourceKind::smb:
        case SourceKind::ftp:
        case SourceKind::ftps:
        case SourceKind::s3:
            return true;
        default:
            return false;
    }
}

std::optional<std::string> credentialWarning(const LocationDraft& draft) {
    if (draft.password.empty()) return std::nullopt;
    if ((draft.kind == SourceKind::http || draft.kind == SourceKind::webdav) && !startsWithHTTPS(draft.address)) {
        return "Over http:// nothing is encrypted. Use an https:// address if the server has one.";
    }
    if (draft.kind == SourceKind::ftp)
        return "FTP sends the password unencrypted. Choose FTPS if the server supports it.";
    return std::nullopt;
}

// The order of assignments matters: identity feeds accessPicker and credentials, credentials feeds
// deviceKeySwitch and the warning, and deviceKeySwitch feeds keyBlock.
LocationForm locationForm(const LocationDraft& draft) {
    const auto kind = draft.kind;
    LocationForm form;
    form.addressPrompt = addressPrompt(kind);
    form.path = pathTexts(kind);
    form.s3Fields = kind == SourceKind::s3;
    if (const auto port = defaultPort(kind)) form.portPrompt = "Default " + std::to_string(*port);
    form.identity = kind == SourceKind::nfs;
    form.accessPicker = !form.identity && guestCapable(kind);
    // The guest flag hides the credentials only for a kind that allows guests. draftWithKind
    // leaves the flag as it was, so a draft switched from smb as guest to sftp still shows its
    // sign-in fields.
    form.credentials = !form.identity && !(guestCapable(kind) && draft.guest);
    form.user = {"User name", "Name"};
    form.password = {"Password", "Password"};
    // Replaces just the prompt and keeps the "User name" label; s3 below replaces both, since it
    // signs in with a key pair.
    if (kind == SourceKind::smb) form.user.prompt = "Name or DOMAIN\\name";
    if (kind == SourceKind::s3) {
        form.user = {"Access key ID", "Key ID"};
        form.password = {"Secret access key", "Secret"};
    }
    if (isMediaServer(kind)) form.password.prompt = "Empty if the user has none";
    form.deviceKeySwitch = form.credentials && kind == SourceKind::sftp;
    // A deviceKey flag left over from sftp has no effect on other kinds, because the switch itself
    // is off for them.
    form.keyBlock = form.deviceKeySwitch && draft.deviceKey;
    // Without credential fields there is no warning, even if the draft still holds a password from
    // before guest access was picked.
    if (form.credentials) form.warning = credentialWarning(draft);
    return form;
}

std::vector<KindChoice> kindChoices() {
    std::vector<KindChoice> choices;
    for (const auto kind : LocationDraft::shareKinds())
        choices.push_back({kind, std::string(title(kind)), kindIcon(kind), false});
    for (const auto kind : LocationDraft::serverKinds())
        choices.push_back({kind, std::string(title(kind)), kindIcon(kind), true});
    return choices;
}

// The fallback has its own article because it stands mid-sentence; addButtonTitle uses the bare
// "Apple TV".
std::string locationExplanation(const std::optional<std::string>& tvName) {
    return "Velmora on " + tvName.value_or("the Apple TV") +
           " connects to it, checks the sign-in and saves it, as if you had typed it there.";
}

std::string addButtonTitle(const std::optional<std::string>& tvName) { return "Add to " + tvName.value_or("Apple TV"); }

// The phase blocks only while a request is working. After a tested or failed result the same form
// can be sent again.
bool requestsEnabled(bool hasTV, const LocationsModel::Phase& phase, bool complete) {
    return hasTV && complete && phase.which != LocationsModel::Phase::Case::working;
}

std::optional<ResultLine> resultLine(const LocationsModel::Phase& phase) {
    using Case = LocationsModel::Phase::Case;
    if (phase.which == Case::tested) return ResultLine{phase.message, true};
    if (phase.which == Case::failed) return ResultLine{phase.message, false};
    return std::nullopt;
}

// A working phase passes through unchanged: dropping it to idle on an edit would make
// requestsEnabled allow a second request while the first is under way.
LocationsModel::Phase phaseAfterEdit(const LocationsModel::Phase& phase) {
    using Case = LocationsModel::Phase::Case;
    if (phase.which == Case::tested || phase.which == Case::failed) return LocationsModel::Phase::idle();
    return phase;
}

LocationDraft draftAfterEdit(const LocationDraft& before, LocationDraft typed) {
    // Compared with the previous draft so that an edit elsewhere, such as in the password, does
    // not run the absorbing step again on an address the user left alone.
    if (typed.address != before.address) typed.absorbPastedAddress();
    return typed;
}

LocationDraft draftWithKind(LocationDraft draft, SourceKind kind) {
    draft.kind = kind;
    // A port typed for the old kind would otherwise override the new default: 445 kept from smb
    // would stand where sftp offers 22. The other fields are carried over.
    draft.port.clear();
    return draft;
}

TrustAlert trustAlert(const LocationsModel::TrustPrompt& prompt) {
    using Kind = LocationsModel::TrustPrompt::Kind;
    TrustAlert alert;
    // Both branches append the fingerprint only when this is true, so an alert without one has no
    // dangling "SHA-256:" label.
    alert.canTrust = !prompt.fingerprint.empty();
    if (prompt.kind == Kind::hostKey) {
        alert.title = "Trust This Server's Key?";
        // ssh-keygen -l prints a key file's fingerprint, which gives the user something to compare
        // with the one shown below.
        alert.message = prompt.message +
                        " ssh-keygen -lf /etc/ssh/ssh_host_ed25519_key.pub on the server shows it. The Apple TV "
                        "refuses the server if the key ever changes.";
        if (alert.canTrust) alert.message += "\n\n" + prompt.fingerprint;
    } else {
        alert.title = "Trust This Server?";
        alert.message = prompt.message + " Trust it only if this is your server.";
        if (alert.canTrust) alert.message += "\n\nSHA-256: " + prompt.fingerprint;
    }
    return alert;
}

}  // namespace velmora::ui
