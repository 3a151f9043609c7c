#pragma once

// What the Shared Folders screen says and decides besides its lists: the sharing
// switch, a drop of files and folders, the folder rows' controls and the rename alert.
//
//   sharingSwitchTooltip(true)   // "Stop sharing folders"
//   droppedFolders({{"/films/", false}, {"/films/a.mkv", false}})   // {"/films/"}
//
// Nothing here fails: a drop without a folder gives an empty list, which the screen refuses.

#include <span>
#include <string>
#include <vector>

namespace velmora::ui {

struct FoldersScreenTexts {
    std::string title{};
    std::string subtitle{};
    std::string switchLabel{};  // the switch's hidden label, read by screen readers
    std::string section{};
    std::string addFolder{};
    std::string emptyTitle{};
    std::string emptyMessage{};
    bool operator==(const FoldersScreenTexts&) const = default;
};
FoldersScreenTexts foldersScreenTexts();

// "Stop sharing folders" while sharing is on, "Share folders" while it is off.
std::string sharingSwitchTooltip(bool sharingEnabled);

// One dropped item: its local path as dropped, and whether the file system says it is a
// folder (false also when that could not be read).
struct DroppedItem {
    std::string path{};
    bool isDirectory = false;
};
// The folders of a drop, in drop order: a path ending in "/" counts without asking the
// file system; files, and paths whose kind could not be read, are left out.
std::vector<std::string> droppedFolders(std::span<const DroppedItem> items);

// "Hide videos" or "Show videos".
std::string chevronTooltip(bool expanded);

struct FolderMenuTexts {
    std::string reveal{};  // "Show in File Manager"
    std::string checkAgain{};
    std::string rename{};
    std::string stopSharing{};  // destructive, after a separator
    std::string menuLabel{};
    bool operator==(const FolderMenuTexts&) const = default;
};
FolderMenuTexts folderMenuTexts();

struct RenameAlertTexts {
    std::string title{};
    std::string message{};
    std::string field{};
    std::string confirm{};
    std::string cancel{};
    bool operator==(const RenameAlertTexts&) const = default;
};
RenameAlertTexts renameAlertTexts();

}  // namespace velmora::ui
