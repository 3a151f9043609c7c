/*
 * Turns what the user typed or pasted into the add-location form into a server request. A table
 * with one row per kind says which fields count, and pasting, the path and guest sign-in all go by
 * it. A pasted URL is taken apart first, which can change the kind and fill the sign-in and port
 * fields; completeness is then judged and the request built from the fields as they stand. The
 * form's own values are changed by the paste step alone, so a request can be built repeatedly, for
 * a test and then for the real thing.
 */
#include "model/location_draft.h"

#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>

#include <algorithm>
#include <array>
#include <cstdint>

#include "base/ascii_case.h"
#include "base/decimal_integer.h"
#include "base/json_fields.h"
#include "tv/form_text.h"

namespace velmora {
namespace {

// What each kind of the form takes. A kind with a default port is a file protocol of
// its own: its URL's port moves into the port field, and a web address pasted into
// it means a web server instead.
struct KindRow {
    bool guestSignIn;  // the guest switch means anything
    bool sendsPath;
    // None when a port in the URL belongs to the address and stays there.
    std::optional<std::uint16_t> defaultPort;
};

// Indexed by the numeric value of SourceKind, so the rows must keep that enum's order; a kind
// added there needs its row at the same place.
constexpr std::array<KindRow, 12> kindRows{{
    {true, false, std::nullopt},   // http
    {true, false, std::nullopt},   // webdav
    {true, true, 445},             // smb
    {false, true, 2049},           // nfs
    {true, true, 21},              // ftp
    {true, true, 21},              // ftps: explicit TLS on the FTP port, not 990
    {false, true, 22},             // sftp
    {true, true, std::nullopt},    // s3
    {false, false, std::nullopt},  // jellyfin
    {false, false, std::nullopt},  // emby
    {false, false, std::nullopt},  // plex
    {false, false, std::nullopt},  // nextcloud
}};

// at() throws for a kind beyond the table instead of reading past it.
const KindRow& row(SourceKind kind) { return kindRows.at(static_cast<std::size_t>(kind)); }

// Takes a plain function pointer, which the lambdas below convert to because they capture nothing.
std::vector<SourceKind> offeredWhere(bool (*keep)(SourceKind)) {
    std::vector<SourceKind> kinds;
    for (const SourceKind kind : LocationDraft::offeredKinds())
        if (keep(kind)) kinds.push_back(kind);
    return kinds;
}

// A port's digits as a number's decimal text: "0445" is 445.
std::string decimalText(std::string_view digits) {
    // "0445" has its first other digit at 1 and gives "445"; "000" has none and gives "0", not an
    // empty text.
    const auto first = digits.find_first_not_of('0');
    return first == std::string_view::npos ? "0" : std::string(digits.substr(first));
}

}  // namespace

const std::vector<SourceKind>& LocationDraft::offeredKinds() {
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid.
    static const std::vector<SourceKind> kinds = [] {
        std::vector<SourceKind> offered;
        for (const SourceKind kind : allSourceKinds)
            if (kind != SourceKind::plex && kind != SourceKind::nextcloud) offered.push_back(kind);
        return offered;
    }();
    return kinds;
}

const std::vector<SourceKind>& LocationDraft::shareKinds() {
    static const std::vector<SourceKind> kinds = offeredWhere([](SourceKind kind) { return !isMediaServer(kind); });
    return kinds;
}

const std::vector<SourceKind>& LocationDraft::serverKinds() {
    static const std::vector<SourceKind> kinds = offeredWhere([](SourceKind kind) { return isMediaServer(kind); });
    return kinds;
}

// A password is not asked of a media server, since an account may have none; kinds without a case
// of their own need just the address.
bool LocationDraft::isComplete() const {
    if (trimmedWhiteSpace(address).empty()) return false;
    switch (kind) {
        case SourceKind::jellyfin:
        case SourceKind::emby:
            return !username.empty();
        case SourceKind::s3:
            return !username.empty() && !password.empty() && !trimmedWhiteSpace(path).empty();
        default:
            return true;
    }
}

void LocationDraft::absorbPastedAddress() {
    const std::string_view trimmed = trimmedWhiteSpaceAndLineBreaks(address);
    // A bare "nas:4450" would otherwise be read as a URL with the scheme "nas".
    if (trimmed.find("://") == std::string_view::npos) return;
    const auto parsed = boost::urls::parse_uri(trimmed);
    // Up to the scheme test below nothing has been assigned, so a paste turned down here leaves
    // the whole draft as it was.
    if (!parsed || !parsed->has_authority() || parsed->encoded_host().empty()) return;

    // A scheme that names a kind wins over the kind chosen in the form.
    std::optional<SourceKind> newKind = sourceKindForScheme(std::string(parsed->scheme()));
    if (!newKind) {
        const std::string scheme = asciiLowercased(parsed->scheme());
        if (scheme != "http" && scheme != "https") return;
        // A WebDAV or media server keeps the kind the user chose.
        newKind = row(kind).defaultPort ? SourceKind::http : kind;
    }
    // Set before the port is handled, because the default port must be that of the new kind.
    kind = *newKind;

    // user() and password() decode the escapes once: "%2541" stays "%41".
    if (parsed->has_userinfo()) {
        std::string user = parsed->user();
        // A URL without a user name leaves the sign-in fields and the guest switch alone, even if
        // it holds a password.
        if (!user.empty()) {
            username = std::move(user);
            if (parsed->has_password()) password = parsed->password();
            guest = false;
        }
    }
    // An own copy to edit: `parsed` and `trimmed` are views into `address`, which is therefore
    // assigned last.
    boost::urls::url url(*parsed);
    url.remove_userinfo();

    if (const auto defaultPort = row(kind).defaultPort) {
        if (url.has_port() && !url.port().empty()) {
            std::string text = decimalText(url.port());
            // Compared as decimal text without leading zeros, so ":0445" on an smb URL counts as
            // the default and is not copied into the port field.
            if (text != std::to_string(*defaultPort)) port = std::move(text);
        }
        url.remove_port();
    }

    // What remains must read back as the same kind of URL; else the trimmed paste stays.
    const std::string written(url.buffer());
    address = boost::urls::parse_uri(written) ? written : std::string(trimmed);
}

ServerRequest LocationDraft::makeServerRequest(std::optional<std::string> trust, bool testOnly) const {
    const KindRow& rules = row(kind);
    ServerRequest request;
    request.kind = std::string(rawValue(kind));
    request.name = trimmedOrNil(name);
    request.address = std::string(trimmedWhiteSpace(address));
    // Kinds that send no path have it in the address, so text left in the path field from another
    // kind is not sent.
    if (rules.sendsPath) request.path = trimmedOrNil(path);
    request.port = parseDecimalInteger(trimmedWhiteSpace(port));

    // The guest switch may still be on from another kind; where it means nothing, the typed
    // sign-in is sent. As a guest, a typed user name and password are left out.
    if (guest && rules.guestSignIn) {
        request.guest = true;
    } else if (kind == SourceKind::nfs) {
        // NFS signs in by user and group ID.
    } else if (kind == SourceKind::sftp && deviceKey) {
        // With the device's key a typed password is not sent, just the user name.
        request.username = trimmedOrNil(username);
    } else {
        request.username = trimmedOrNil(username);
        if (!password.empty()) request.password = password;  // exactly as typed
    }

    if (kind == SourceKind::nfs) {
        request.nfsUID = parseDecimalInteger(nfsUID);
        request.nfsGID = parseDecimalInteger(nfsGID);
    }
    if (kind == SourceKind::sftp && deviceKey) request.deviceKey = true;
    if (kind == SourceKind::s3) {
        // Region and addressing are sent for S3 alone, so values left over after a change of kind
        // do no harm.
        request.region = trimmedOrNil(region);
        if (pathStyle) request.addressing = "path";
    }
    request.trust = std::move(trust);
    if (testOnly) request.testOnly = true;
    return request;
}

std::optional<std::string> trimmedOrNil(std::string_view text) {
    const std::string_view trimmed = trimmedWhiteSpace(text);
    if (trimmed.empty()) return std::nullopt;
    // An own copy, so the result does not depend on how long the caller's text lives.
    return std::string(trimmed);
}

void to_json(nlohmann::json& json, const LocationDraft& draft) {
    json = {{"kind", draft.kind},          {"name", draft.name},           {"address", draft.address},
            {"path", draft.path},          {"port", draft.port},           {"username", draft.username},
            {"password", draft.password},  {"guest", draft.guest},         {"nfsUID", draft.nfsUID},
            {"nfsGID", draft.nfsGID},      {"deviceKey", draft.deviceKey}, {"region", draft.region},
            {"pathStyle", draft.pathStyle}};
}

// The keys must match those to_json writes. Fields are assigned one after another into the given
// draft, so a field added to the form belongs in both functions.
void from_json(const nlohmann::json& json, LocationDraft& draft) {
    using json_fields::required;
    required(json, "kind", draft.kind);
    required(json, "name", draft.name);
    required(json, "address", draft.address);
    required(json, "path", draft.path);
    required(json, "port", draft.port);
    required(json, "username", draft.username);
    required(json, "password", draft.password);
    required(json, "guest", draft.guest);
    required(json, "nfsUID", draft.nfsUID);
    required(json, "nfsGID", draft.nfsGID);
    required(json, "deviceKey", draft.deviceKey);
    required(json, "region", draft.region);
    required(json, "pathStyle", draft.pathStyle);
}

}  // namespace velmora
