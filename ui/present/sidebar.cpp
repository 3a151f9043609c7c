/*
 * Maps sidebar sections to their rows, stored texts and badge counts, with `sidebarRows` as the
 * one table behind the lookups.
 */
#include "ui/present/sidebar.h"

#include <algorithm>

namespace velmora::ui {

const SidebarRow& sidebarRow(SidebarSection section) {
    // The result is dereferenced unchecked, which holds because each of the four sections has a
    // row; a new section needs one too. The reference points into the constant table and stays
    // valid.
    return *std::find_if(sidebarRows.begin(), sidebarRows.end(),
                         [section](const SidebarRow& row) { return row.section == section; });
}

std::optional<SidebarSection> sectionFromRaw(std::string_view raw) {
    for (const auto& row : sidebarRows) {
        if (row.raw == raw) return row.section;
    }
    return std::nullopt;
}

SidebarSection restoredSection(const std::optional<std::string_view>& stored) {
    if (!stored) return SidebarSection::play;
    return sectionFromRaw(*stored).value_or(SidebarSection::play);
}

long long sidebarBadgeCount(SidebarSection section, const BadgeInputs& inputs) {
    switch (section) {
        case SidebarSection::play:
            return inputs.playing ? 1 : 0;
        case SidebarSection::transcoding:
            // A negative count becomes 0, which means no badge.
            return std::max(inputs.activeTranscodes, 0LL);
        case SidebarSection::folders:
        case SidebarSection::locations:
            return 0;
    }
    return 0;
}

}  // namespace velmora::ui
