#pragma once

// The main window's four sections and what their sidebar rows show.
//
//   sectionFromRaw("folders")  // SidebarSection::folders; "Folders" or "" give none
//   sidebarBadgeCount(SidebarSection::play, {.playing = true})  // 1

#include <array>
#include <optional>
#include <string_view>

namespace velmora::ui {

enum class SidebarSection { play, folders, locations, transcoding };

struct SidebarRow {
    SidebarSection section;
    std::string_view raw;     // the stored text of the "section" setting
    std::string_view title;
    std::string_view symbol;  // a name of ui/symbols.tsv
};

inline constexpr std::array<SidebarRow, 4> sidebarRows{{
    {SidebarSection::play, "play", "Play on Apple TV", "play.tv"},
    {SidebarSection::folders, "folders", "Shared Folders", "folder"},
    {SidebarSection::locations, "locations", "Locations", "externaldrive.badge.plus"},
    {SidebarSection::transcoding, "transcoding", "Transcoding", "bolt.horizontal"},
}};

const SidebarRow& sidebarRow(SidebarSection section);
// Exactly one of the four raw texts; anything else gives none.
std::optional<SidebarSection> sectionFromRaw(std::string_view raw);
// The stored section, `play` when nothing or an unknown text is stored.
SidebarSection restoredSection(const std::optional<std::string_view>& stored);

struct BadgeInputs {
    bool playing = false;           // the send controller's phase is `playing`
    long long activeTranscodes = 0;  // sessions encoding or paused
};
// 0 means no badge.
long long sidebarBadgeCount(SidebarSection section, const BadgeInputs& inputs);

}  // namespace velmora::ui
