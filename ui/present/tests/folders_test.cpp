#include "ui/present/folders.h"

#include <gtest/gtest.h>

namespace velmora::ui {
namespace {

TEST(Folders, SwitchTooltipSaysWhatFlippingItDoes) {
    EXPECT_EQ(sharingSwitchTooltip(true), "Stop sharing folders");
    EXPECT_EQ(sharingSwitchTooltip(false), "Share folders");
}

TEST(Folders, DropKeepsFoldersInOrderAndLeavesFilesOut) {
    struct Row {
        std::vector<DroppedItem> dropped;
        std::vector<std::string> kept;
        const char* why;
    };
    const Row rows[] = {
        {{{"/films", true}, {"/films/a.mkv", false}}, {"/films"}, "a folder and a file: the folder alone"},
        {{{"/a.mkv", false}, {"/b.mp4", false}}, {}, "files alone: nothing, and the drop is refused"},
        {{{"/shows/", false}}, {"/shows/"}, "a trailing slash counts without asking the file system"},
        {{{"/b", true}, {"/a", true}}, {"/b", "/a"}, "drop order, not sorted"},
        {{{"", true}}, {}, "an empty path is no folder"},
        {{}, {}, "nothing dropped"},
    };
    for (const auto& row : rows) EXPECT_EQ(droppedFolders(row.dropped), row.kept) << row.why;
}

TEST(Folders, RowControlsAndRenameAlertUseThisDesktopsWords) {
    EXPECT_EQ(chevronTooltip(true), "Hide videos");
    EXPECT_EQ(chevronTooltip(false), "Show videos");
    EXPECT_EQ(folderMenuTexts().reveal, "Show in File Manager");
    const auto alert = renameAlertTexts();
    EXPECT_EQ(alert.title, "Rename Shared Folder");
    EXPECT_EQ(alert.message, "The name is the folder's address on the Apple TV.");
    EXPECT_EQ(alert.confirm, "Rename");
    EXPECT_EQ(alert.cancel, "Cancel");
}

}  // namespace
}  // namespace velmora::ui
