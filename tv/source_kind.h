#pragma once

#include <nlohmann/json.hpp>

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

// The kinds of network location the TV app keeps, in the order the add-location
// form offers them. Raw values are matched case-sensitively.
enum class SourceKind { http, webdav, smb, nfs, ftp, ftps, sftp, s3, jellyfin, emby, plex, nextcloud };

inline constexpr std::array<SourceKind, 12> allSourceKinds = {
    SourceKind::http,     SourceKind::webdav, SourceKind::smb,  SourceKind::nfs,
    SourceKind::ftp,      SourceKind::ftps,   SourceKind::sftp, SourceKind::s3,
    SourceKind::jellyfin, SourceKind::emby,   SourceKind::plex, SourceKind::nextcloud,
};

std::string_view rawValue(SourceKind kind);
std::optional<SourceKind> sourceKindFromRawValue(std::string_view raw);
std::string_view shortLabel(SourceKind kind);
std::string_view title(SourceKind kind);
bool isMediaServer(SourceKind kind);

// The kind a pasted address's scheme names (any letter case): smb/cifs, nfs,
// ftp, ftps/ftpes, sftp/ssh, s3; nothing for web schemes and the rest.
std::optional<SourceKind> sourceKindForScheme(const std::optional<std::string>& scheme);

// A kind is written as its raw value; any other text fails to read.
void to_json(nlohmann::json& json, SourceKind kind);
void from_json(const nlohmann::json& json, SourceKind& kind);

}  // namespace velmora
