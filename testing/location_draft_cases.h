#pragma once

// The add-location form's cases, as JSON: the model's tests run them on LocationDraft,
// the developer command's tests through `velmora-inspect location-draft`. A draft
// names only the keys that differ from a new draft's.

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "model/location_draft.h"
#include "tv/stream_records.h"

namespace velmora::test_support {

using nlohmann::json;

// A draft (or stream draft) from the keys given, a new draft's values for the others.
inline LocationDraft draftWith(const json& keys) {
    json whole = LocationDraft{};
    whole.update(keys);
    return whole.get<LocationDraft>();
}

inline StreamDraft streamDraftWith(const json& keys) {
    json whole = StreamDraft{};
    whole.update(keys);
    return whole.get<StreamDraft>();
}

struct DraftCompleteCase {
    const char* why;
    json draft;
    bool complete;
};

inline const std::vector<DraftCompleteCase> draftCompleteCases = {
    {"a new draft has no address", json::object(), false},
    {"a host name typed for smb is enough", {{"address", "nas.local"}}, true},
    {"an address of blanks is none", {{"address", " \t\u00a0"}}, false},
    {"a trailing line break is no blank", {{"address", "nas\n"}}, true},
    {"jellyfin needs a user name", {{"kind", "jellyfin"}, {"address", "jf.local"}}, false},
    {"a user name of one space counts (not trimmed)",
     {{"kind", "emby"}, {"address", "emby.local"}, {"username", " "}},
     true},
    {"s3 needs a bucket that is not blanks",
     {{"kind", "s3"}, {"address", "s3.example"}, {"username", "AKID"}, {"password", "secret"}, {"path", "  "}},
     false},
    {"s3 needs the secret",
     {{"kind", "s3"}, {"address", "s3.example"}, {"username", "AKID"}, {"path", "bucket"}},
     false},
    {"s3 with key pair and bucket",
     {{"kind", "s3"}, {"address", "s3.example"}, {"username", "AKID"}, {"password", "secret"}, {"path", "bucket"}},
     true},
    {"nfs needs nothing but an address", {{"kind", "nfs"}, {"address", "filer"}}, true},
};

struct DraftAbsorbCase {
    const char* why;
    json draft;
    json expected;  // the whole draft after, as keys that differ from a new draft's
};

inline const std::vector<DraftAbsorbCase> draftAbsorbCases = {
    {"an smb URL with sign-in and port 4450 turns an http draft into smb",
     {{"kind", "http"}, {"guest", true}, {"address", "smb://anna:p%40ss@nas.local:4450/Movies"}},
     {{"kind", "smb"},
      {"username", "anna"},
      {"password", "p@ss"},
      {"port", "4450"},
      {"address", "smb://nas.local/Movies"}}},
    {"sftp's default port 22 leaves the port field and leaves the address",
     {{"kind", "smb"}, {"port", "2222"}, {"address", "sftp://host:22/home"}},
     {{"kind", "sftp"}, {"port", "2222"}, {"address", "sftp://host/home"}}},
    {"https with a user into webdav keeps webdav, the password and the port",
     {{"kind", "webdav"}, {"password", "kept"}, {"address", "https://bob@dav.example:8443/files"}},
     {{"kind", "webdav"}, {"username", "bob"}, {"password", "kept"}, {"address", "https://dav.example:8443/files"}}},
    {"https into an smb draft makes a web server and keeps the port in the address",
     {{"kind", "smb"}, {"port", "1"}, {"address", "https://bob@dav.example:8443/files"}},
     {{"kind", "http"}, {"port", "1"}, {"username", "bob"}, {"address", "https://dav.example:8443/files"}}},
    {"http into jellyfin keeps jellyfin",
     {{"kind", "jellyfin"}, {"address", "http://jf:8096"}},
     {{"kind", "jellyfin"}, {"address", "http://jf:8096"}}},
    {"a scheme that names no kind changes nothing, blanks included",
     {{"address", "  afp://nas/share \n"}},
     {{"address", "  afp://nas/share \n"}}},
    {"text without :// changes nothing", {{"address", " nas.local "}}, {{"address", " nas.local "}}},
    {"a URL without a host changes nothing",
     {{"kind", "http"}, {"address", " smb:///share"}},
     {{"kind", "http"}, {"address", " smb:///share"}}},
    {"a user name's %25 is one percent sign and a password's %2F a slash, decoded once",
     {{"address", "ftp://a%25b%2541:x%2Fy@ftp.example/pub"}},
     {{"kind", "ftp"}, {"username", "a%b%41"}, {"password", "x/y"}, {"address", "ftp://ftp.example/pub"}}},
    {"an empty user part keeps the sign-in but leaves the address",
     {{"username", "u"}, {"password", "p"}, {"guest", true}, {"address", "smb://:secret@nas/share"}},
     {{"username", "u"}, {"password", "p"}, {"guest", true}, {"address", "smb://nas/share"}}},
    {"a user without a password keeps the password typed",
     {{"password", "typed"}, {"address", "cifs://carl@nas/share"}},
     {{"username", "carl"}, {"password", "typed"}, {"address", "cifs://nas/share"}}},
    {"an empty password part empties the password",
     {{"password", "typed"}, {"address", "smb://carl:@nas/share"}},
     {{"username", "carl"}, {"address", "smb://nas/share"}}},
    {"blanks and line breaks around a URL go",
     {{"address", "\u2028 nfs://filer:2049/export\r\n"}},
     {{"kind", "nfs"}, {"address", "nfs://filer/export"}}},
    {"ftps's default is 21, so 990 is kept as a port",
     {{"address", "FTPES://ftp.example:990/"}},
     {{"kind", "ftps"}, {"port", "990"}, {"address", "FTPES://ftp.example/"}}},
    {"a port's leading zeros go", {{"address", "smb://nas:04450/a"}}, {{"port", "4450"}, {"address", "smb://nas/a"}}},
    {"an empty port is removed and sets nothing",
     {{"port", "9"}, {"address", "sftp://h:/x"}},
     {{"kind", "sftp"}, {"port", "9"}, {"address", "sftp://h/x"}}},
    {"an IPv6 host stays in brackets",
     {{"address", "smb://[fe80::1]:4450/share"}},
     {{"port", "4450"}, {"address", "smb://[fe80::1]/share"}}},
    {"s3 keeps its port in the address",
     {{"address", "s3://minio.local:9000/bucket"}},
     {{"kind", "s3"}, {"address", "s3://minio.local:9000/bucket"}}},
};

struct DraftRequestCase {
    const char* why;
    json draft;
    json trust;  // null: none
    bool test;
    json request;  // the whole JSON body
};

inline const std::vector<DraftRequestCase> draftRequestCases = {
    {"only kind and address for a bare smb draft",
     {{"address", "nas"}},
     nullptr,
     false,
     {{"kind", "smb"}, {"address", "nas"}}},
    {"blanks are trimmed, the password is sent as typed",
     {{"name", " Home "},
      {"address", " nas "},
      {"path", " Movies "},
      {"port", " 4450 "},
      {"username", " anna "},
      {"password", " pw "}},
     nullptr,
     false,
     {{"kind", "smb"},
      {"name", "Home"},
      {"address", "nas"},
      {"path", "Movies"},
      {"port", 4450},
      {"username", "anna"},
      {"password", " pw "}}},
    {"the address keeps a line break", {{"address", "nas\n"}}, nullptr, false, {{"kind", "smb"}, {"address", "nas\n"}}},
    {"a name of blanks and an empty password are absent",
     {{"name", "  "}, {"address", "nas"}, {"username", "u"}},
     nullptr,
     false,
     {{"kind", "smb"}, {"address", "nas"}, {"username", "u"}}},
    {"sftp with the device key sends the user name and no password",
     {{"kind", "sftp"}, {"address", "host"}, {"username", "me"}, {"password", "typed"}, {"deviceKey", true}},
     nullptr,
     false,
     {{"kind", "sftp"}, {"address", "host"}, {"username", "me"}, {"deviceKey", true}}},
    {"nfs ignores guest and sign-in; an ID with a leading blank is none",
     {{"kind", "nfs"},
      {"address", "filer"},
      {"guest", true},
      {"username", "u"},
      {"password", "p"},
      {"nfsUID", " 1000"},
      {"nfsGID", "100"},
      {"path", "/export"}},
     nullptr,
     false,
     {{"kind", "nfs"}, {"address", "filer"}, {"path", "/export"}, {"nfsGID", 100}}},
    {"s3 as guest keeps its region and addressing",
     {{"kind", "s3"},
      {"address", "s3.example"},
      {"guest", true},
      {"username", "AKID"},
      {"password", "secret"},
      {"region", " eu-west-1 "},
      {"pathStyle", true},
      {"path", "bucket"}},
     nullptr,
     false,
     {{"kind", "s3"},
      {"address", "s3.example"},
      {"path", "bucket"},
      {"guest", true},
      {"region", "eu-west-1"},
      {"addressing", "path"}}},
    {"jellyfin sends no path and ignores guest",
     {{"kind", "jellyfin"}, {"address", "jf"}, {"path", "x"}, {"guest", true}, {"username", "u"}, {"password", "p"}},
     nullptr,
     false,
     {{"kind", "jellyfin"}, {"address", "jf"}, {"username", "u"}, {"password", "p"}}},
    {"a port with a plus sign is that number",
     {{"address", "nas"}, {"port", "+8080"}},
     nullptr,
     false,
     {{"kind", "smb"}, {"address", "nas"}, {"port", 8080}}},
    {"a port with a trailing letter is none",
     {{"address", "nas"}, {"port", "80a"}},
     nullptr,
     false,
     {{"kind", "smb"}, {"address", "nas"}}},
    {"sftp's NFS IDs, region and addressing are not sent",
     {{"kind", "sftp"}, {"address", "h"}, {"nfsUID", "1"}, {"region", "r"}, {"pathStyle", true}},
     nullptr,
     false,
     {{"kind", "sftp"}, {"address", "h"}}},
    {"an empty trust answer is sent, and a test says so",
     {{"kind", "webdav"}, {"address", "dav"}},
     "",
     true,
     {{"kind", "webdav"}, {"address", "dav"}, {"trust", ""}, {"testOnly", true}}},
    {"guest on a web server",
     {{"kind", "http"}, {"address", "web"}, {"guest", true}},
     "ab12",
     false,
     {{"kind", "http"}, {"address", "web"}, {"guest", true}, {"trust", "ab12"}}},
};

}  // namespace velmora::test_support
