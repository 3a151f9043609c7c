/*
 * Provides the fixed wording of the shared folders screen, its menu and its rename alert, and
 * filters a drop down to its folders. The functions share no state and each result depends on the
 * arguments, except that one menu label is looked up through platformText.
 */
#include "ui/present/folders.h"

#include "ui/present/platform_words.h"

namespace velmora::ui {

FoldersScreenTexts foldersScreenTexts() {
    return {
        .title = "Shared Folders",
        .subtitle =
            "Shared folders show up in Velmora on Apple TV as a web server while this app runs. Videos the TV "
            "can't decode appear as streams it can play.",
        .switchLabel = "Sharing",
        .section = "Folders",
        .addFolder = "Add Folder\u2026",
        .emptyTitle = "No folders shared yet",
        .emptyMessage =
            "Add the folders that hold your movies and shows, or drop them here. Velmora lists them on the "
            "Apple TV with their folders and files as they are.",
    };
}

std::string sharingSwitchTooltip(bool sharingEnabled) {
    return sharingEnabled ? "Stop sharing folders" : "Share folders";
}

std::vector<std::string> droppedFolders(std::span<const DroppedItem> items) {
    std::vector<std::string> folders;
    for (const auto& item : items) {
        // back() on an empty string is undefined, so empty paths leave before the next test.
        if (item.path.empty()) continue;
        // Either sign is enough: "/films/" passes with isDirectory false, and "/films" passes only
        // with it true. The path is kept as dropped, trailing slash included, and duplicates stay.
        if (item.path.back() == '/' || item.isDirectory) folders.push_back(item.path);
    }
    return folders;
}

std::string chevronTooltip(bool expanded) { return expanded ? "Hide videos" : "Show videos"; }

FolderMenuTexts folderMenuTexts() {
    return {
        .reveal = platformText("showInFileManager"),
        .checkAgain = "Check Again",
        .rename = "Rename\u2026",
        .stopSharing = "Stop Sharing",
        .menuLabel = "More actions",
    };
}

RenameAlertTexts renameAlertTexts() {
    return {
        .title = "Rename Shared Folder",
        .message = "The name is the folder's address on the Apple TV.",
        .field = "Name",
        .confirm = "Rename",
        .cancel = "Cancel",
    };
}

}  // namespace velmora::ui
