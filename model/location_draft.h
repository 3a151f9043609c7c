#pragma once

// The add-location form: a network location the Velmora app on an Apple TV is to
// keep, as the user types it, and the request that adds (or tests) it.
//
//   LocationDraft draft;                 // kind smb, every text empty, every switch off
//   draft.address = pasted;
//   draft.absorbPastedAddress();         // "smb://me:pw@nas:4450/Movies" → kind, sign-in, port, address
//   if (draft.isComplete()) send(draft.makeServerRequest(std::nullopt, /*testOnly*/ false));
//
// Nothing here fails: an address that is no URL, or names no kind, is left exactly as
// typed, blanks included. A plain value; the screen and the locations model use it on
// the main executor.

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tv/server_records.h"
#include "tv/source_kind.h"

namespace velmora {

struct LocationDraft {
    SourceKind kind = SourceKind::smb;
    std::string name;
    std::string address;   // a host name, an IP address or a URL
    std::string path;      // share and folder, export, folder, or bucket and folder
    std::string port;      // as typed
    std::string username;  // S3: the access key ID
    std::string password;  // S3: the secret access key
    bool guest = false;
    std::string nfsUID;
    std::string nfsGID;
    bool deviceKey = false;  // SFTP: sign in with the Apple TV's own SSH key
    std::string region;      // S3
    bool pathStyle = false;  // S3: the bucket always as endpoint/bucket

    bool operator==(const LocationDraft&) const = default;

    // The kinds the form offers, in SourceKind's order: all but plex and nextcloud.
    static const std::vector<SourceKind>& offeredKinds();
    // The offered file servers, and the offered media servers.
    static const std::vector<SourceKind>& shareKinds();
    static const std::vector<SourceKind>& serverKinds();

    // Enough to send: an address, a user name for a media server, and for S3 the key
    // pair and a bucket.
    bool isComplete() const;

    // Takes kind, sign-in and port out of a URL pasted into `address`; the address
    // keeps what is left of the URL. user and password are percent-decoded once.
    void absorbPastedAddress();

    // The request that adds the location; `trust` answers a certificate or host-key
    // question, `testOnly` only tries the connection and sign-in.
    ServerRequest makeServerRequest(std::optional<std::string> trust, bool testOnly) const;
};

// The text without blanks at either end; none when nothing is left.
std::optional<std::string> trimmedOrNil(std::string_view text);

// Every field under its own name, the kind as its raw value. Reading takes every key
// and is strict; the developer command fills missing keys from a new draft first.
void to_json(nlohmann::json& json, const LocationDraft& draft);
void from_json(const nlohmann::json& json, LocationDraft& draft);

}  // namespace velmora
