/*
 * Checks how the video list turns a remembered video into a row after a filter or a new scan has
 * changed the rows. One scan of ten videos is filtered first to the transcoded ones and then to
 * the direct ones, and rowFor is asked for videos that are listed, filtered out or gone.
 */
#include "ui/shared_folders_view_model.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ui/fakes/fake_desktop.h"

namespace velmora::ui {
namespace {

// Videos 0 to 9 of /f; 0, 1, 5 and 9 transcode, so Transcoded lists them as rows 0 to 3.
std::shared_ptr<const LibraryModel::Scan> tenVideos() {
    auto scan = std::make_shared<LibraryModel::Scan>(LibraryModel::Scan{.total = 10, .done = 10, .finished = true});
    for (int i = 0; i < 10; ++i) {
        const bool transcodes = i == 0 || i == 1 || i == 5 || i == 9;
        scan->items.push_back(
            {.file = "/f/" + std::to_string(i) + ".mkv",
             .folder = "",
             .outcome = ProbeOutcome{.info = {},
                                     .verdict = transcodes ? Verdict::transcode("VP9.") : Verdict::direct("Plays."),
                                     .trace = std::nullopt}});
    }
    return scan;
}

TEST(VideoListModel, TheFocusFindsItsVideoOrTheNearestRowWhenTheRowsChange) {
    struct Row {
        const char* key;
        // The row the focus had before. It decides only for a key the scan doesn't hold; a known
        // video is placed by its position in the folder.
        int previous;
        int row;
        const char* why;
    };
    // Distances are counted in the whole folder, not in rows. Video 2 is 1 away from 1 and 3 away
    // from 5, so it gives row 1; video 3 is 2 away from both, and the tie goes to the later row,
    // 2.
    const Row rows[] = {
        {"/f/5.mkv", 0, 2, "a listed video: its own row"},
        {"/f/2.mkv", 0, 1, "between 1 and 5, nearer 1: the row before"},
        {"/f/4.mkv", 0, 2, "between 1 and 5, nearer 5: the row after"},
        {"/f/3.mkv", 0, 2, "halfway between 1 and 5: the row after"},
        {"/f/8.mkv", 0, 3, "nearer 9"},
        {"/f/gone.mkv", 1, 1, "a video no longer in the folder: the row where it was"},
        {"/f/gone.mkv", 7, 3, "where it was, kept within the rows"},
        {"", -1, 0, "no video yet: the first row"},
    };
    FakeRevealer revealer;
    VideoListModel videos(revealer);
    videos.setScan(tenVideos());
    videos.setFilter(1);
    ASSERT_EQ(videos.count(), 4);
    for (const auto& row : rows) {
        EXPECT_EQ(videos.rowFor(QString::fromUtf8(row.key), row.previous), row.row) << row.why;
    }
    EXPECT_EQ(videos.rowKey(2), "/f/5.mkv");
    EXPECT_EQ(videos.rowKey(4), "") << "outside the rows";

    // The direct videos are 2, 3, 4, 6, 7 and 8, as rows 0 to 5. Videos 1 and 9 lie outside them
    // on either side, so there is a neighbour on one side only.
    videos.setFilter(2);
    EXPECT_EQ(videos.rowFor("/f/1.mkv", 0), 0) << "before every direct video: the first of them";
    EXPECT_EQ(videos.rowFor("/f/9.mkv", 0), 5) << "after every direct video: the last of them";
    videos.setScan(nullptr);
    EXPECT_EQ(videos.rowFor("/f/2.mkv", 3), -1) << "no rows";
}

}  // namespace
}  // namespace velmora::ui
