/*
 * Answers questions about a source kind from constant tables, and finds the kind for a raw value
 * or a URL scheme. The enumerator's number is the index into the table of labels, so that table
 * must follow the order of SourceKind. Schemes have a table of their own because several may name
 * one kind.
 */
#include "tv/source_kind.h"

#include "base/ascii_case.h"
#include "base/raw_value_table.h"

namespace velmora {
namespace {

struct KindRow {
    std::string_view shortLabel;
    std::string_view title;
    bool isMediaServer;
};

constexpr RawValueTable<SourceKind, 12> rawValues{{
    "http",
    "webdav",
    "smb",
    "nfs",
    "ftp",
    "ftps",
    "sftp",
    "s3",
    "jellyfin",
    "emby",
    "plex",
    "nextcloud",
}};

// One row per enumerator, in the same order: SourceKind::smb has the value 2 and finds the third
// row. If the array is enlarged without a new row, the code still compiles and the last kind gets
// empty labels.
constexpr std::array<KindRow, 12> rows{{
    {"HTTP", "Web Server (directory listing)", false},
    {"WebDAV", "WebDAV", false},
    {"SMB", "SMB (Windows / NAS share)", false},
    {"NFS", "NFS", false},
    {"FTP", "FTP", false},
    {"FTPS", "FTPS (FTP over TLS)", false},
    {"SFTP", "SFTP (SSH)", false},
    {"S3", "S3 (Amazon, Backblaze B2, Cloudflare R2, MinIO)", false},
    {"Jellyfin", "Jellyfin", true},
    {"Emby", "Emby", true},
    {"Plex", "Plex", true},
    {"Nextcloud", "Nextcloud", false},
}};

struct SchemeRow {
    std::string_view scheme;
    SourceKind kind;
};

// Entries must be in lower case, since the lookup lowers its input first.
constexpr std::array<SchemeRow, 9> schemes{{
    {"smb", SourceKind::smb},
    {"cifs", SourceKind::smb},
    {"nfs", SourceKind::nfs},
    {"ftp", SourceKind::ftp},
    {"ftps", SourceKind::ftps},
    {"ftpes", SourceKind::ftps},
    {"sftp", SourceKind::sftp},
    {"ssh", SourceKind::sftp},
    {"s3", SourceKind::s3},
}};

// at() throws std::out_of_range for a number outside the table, such as one cast from a bad
// integer.
const KindRow& row(SourceKind kind) { return rows.at(static_cast<std::size_t>(kind)); }

}  // namespace

std::string_view rawValue(SourceKind kind) { return rawValues.name(kind); }
std::optional<SourceKind> sourceKindFromRawValue(std::string_view raw) { return rawValues.find(raw); }
std::string_view shortLabel(SourceKind kind) { return row(kind).shortLabel; }
std::string_view title(SourceKind kind) { return row(kind).title; }
bool isMediaServer(SourceKind kind) { return row(kind).isMediaServer; }

// "CIFS" is lowered to "cifs" and gives smb. "https" is not in the table and gives nothing, as
// does an absent scheme.
std::optional<SourceKind> sourceKindForScheme(const std::optional<std::string>& scheme) {
    if (!scheme) return std::nullopt;
    const std::string lowered = asciiLowercased(*scheme);
    for (const auto& entry : schemes)
        if (entry.scheme == lowered) return entry.kind;
    return std::nullopt;
}

void to_json(nlohmann::json& json, SourceKind kind) { rawValues.write(json, kind); }
void from_json(const nlohmann::json& json, SourceKind& kind) { rawValues.read(json, kind); }

}  // namespace velmora
