/*
 * Pins the rules of the video list: which rows a filter lets through, the cap on how many are
 * shown, the texts for an empty list, the scan's summary, and each row's details and badge. The
 * item helper builds one library entry with or without a probe outcome, and a missing outcome
 * stands for a video not probed yet. Filtering yields indexes into the list it was given, not
 * copies, so tests look items up again by index and a list must keep its order while they are in
 * use.
 */
#include "ui/present/video_list.h"

#include <gtest/gtest.h>

namespace velmora::ui {
namespace {

using Item = LibraryModel::Item;
using Scan = LibraryModel::Scan;

Item item(const std::string& name, std::optional<Verdict> verdict, std::string folder = "") {
    Item made;
    // The folder is read here and moved from on the next line, so the two must stay in this order.
    made.file = "/films/" + (folder.empty() ? "" : folder + "/") + name;
    made.folder = std::move(folder);
    // Without a verdict the outcome stays empty. With one, the stream is always HEVC at 3840 by
    // 2160, even for an unreadable video, so only the verdict itself varies between items.
    if (verdict) {
        MediaInfo info;
        MediaInfo::Video video;
        video.codec = "hevc";
        video.width = 3840;
        video.height = 2160;
        info.video = video;
        made.outcome = ProbeOutcome{.info = info, .verdict = *verdict, .trace = std::nullopt};
    }
    return made;
}

// One of each kind, in a known order.
std::vector<Item> mixedItems() {
    // The filter test refers to these by position, 0 to 3, so adding or moving an item changes its
    // expected indexes.
    return {item("direct.mp4", Verdict::direct("HEVC plays as it is.")),
            item("convert.mkv", Verdict::transcode("VP9 needs a transcode.")),
            item("broken.avi", Verdict::unreadable("ffprobe read no stream.")), item("probing.mkv", std::nullopt)};
}

TEST(VideoList, FilterPlacesEachVerdict) {
    struct Row {
        VideoFilter filter;
        std::vector<std::size_t> shown;
        const char* why;
    };
    // An unreadable video sits with the direct ones, so it stays reachable under a filter. One
    // still being probed shows only under all, until its verdict arrives.
    const Row rows[] = {
        {VideoFilter::all, {0, 1, 2, 3}, "all: probed or not"},
        {VideoFilter::transcode, {1}, "transcoded: only the transcode verdict"},
        {VideoFilter::direct, {0, 2}, "direct: unreadable counts, no outcome does not"},
    };
    const auto items = mixedItems();
    for (const auto& row : rows) {
        // The second value is the number left out by the cap, which is zero for four items.
        EXPECT_EQ(filteredVideos(items, row.filter), (FilteredVideos{row.shown, 0})) << row.why;
    }
}

TEST(VideoList, CapAndClosingLineHoldForEveryFilter) {
    // 1000 videos: every other one needs a transcode, every fourth is unreadable.
    std::vector<Item> items;
    // Odd numbers give 500 transcodes. Of the even ones, those divisible by 4 give 250 unreadable
    // and the rest 250 direct. Direct and unreadable share a filter, so it also holds 500.
    for (int i = 0; i < 1000; ++i) {
        const auto name = std::to_string(i) + ".mkv";
        items.push_back(item(name, i % 2   ? Verdict::transcode("t")
                                   : i % 4 ? Verdict::direct("d")
                                           : Verdict::unreadable("u")));
    }
    struct Row {
        VideoFilter filter;
        std::size_t more;
        std::optional<std::string> line;
    };
    // What is left over is the match count less the cap of 400: 1000 - 400 = 600 for all, and 500
    // - 400 = 100 for each of the others. The cap therefore applies after filtering, not before.
    const Row rows[] = {
        {VideoFilter::all, 600, "And 600 more."},
        {VideoFilter::transcode, 100, "And 100 more."},
        {VideoFilter::direct, 100, "And 100 more."},
    };
    for (const auto& row : rows) {
        const auto filtered = filteredVideos(items, row.filter);
        EXPECT_EQ(filtered.shown.size(), videoRowCap);
        EXPECT_EQ(filtered.more, row.more);
        EXPECT_EQ(moreLine(filtered.more), row.line);
        for (auto index : filtered.shown) ASSERT_TRUE(passesFilter(items[index], row.filter));
        // Ascending indexes mean that filtering and capping never reorder the list.
        EXPECT_TRUE(std::is_sorted(filtered.shown.begin(), filtered.shown.end())) << "the scan's order";
    }
}

TEST(VideoList, CapCountsFromFourHundredAndOne) {
    // Exactly 400 fills the cap with nothing left over, so there is no closing line; the next item
    // is the first to be held back.
    std::vector<Item> items(400, item("a.mkv", std::nullopt));
    EXPECT_EQ(filteredVideos(items, VideoFilter::all).more, 0u);
    EXPECT_FALSE(moreLine(0));
    items.push_back(item("b.mkv", std::nullopt));
    const auto filtered = filteredVideos(items, VideoFilter::all);
    EXPECT_EQ(filtered.shown.size(), 400u) << "400 rows, not 401";
    EXPECT_EQ(moreLine(filtered.more), "And 1 more.");
}

TEST(VideoList, EmptyTextFollowsTheScan) {
    // The text changes with the finished flag, not with the counts: an unfinished scan says it is
    // checking, even with no items to show yet.
    const Scan running{.items = {}, .total = 40, .done = 8, .finished = false};
    const Scan finished{.items = {}, .total = 0, .done = 0, .finished = true};
    EXPECT_EQ(emptyListText(nullptr), "No videos here.") << "no scan yet";
    EXPECT_EQ(emptyListText(&running), "Checking\u2026");
    EXPECT_EQ(emptyListText(&finished), "No videos here.");
    // A missing folder is also finished and empty, so this flag must be looked at before the plain
    // empty text is chosen.
    const Scan gone{.items = {}, .total = 0, .done = 0, .finished = true, .missing = true};
    EXPECT_EQ(emptyListText(&gone),
              "This folder isn't there. It may have been moved, or be on a drive that isn't plugged in.");
}

TEST(VideoList, SummaryShowsProgressThenCounts) {
    // Makes a completed scan whose first items need a transcode and whose others play directly.
    // finishedWith(12, 3) gives 3 transcodes and 9 direct, with total and done both 12.
    const auto finishedWith = [](int videos, int transcodes) {
        Scan scan;
        scan.finished = true;
        for (int i = 0; i < videos; ++i) {
            scan.items.push_back(item("v.mkv", i < transcodes ? Verdict::transcode("t") : Verdict::direct("d")));
        }
        scan.total = scan.done = videos;
        return scan;
    };
    struct Row {
        std::optional<Scan> scan;
        ScanSummary expected;
        const char* why;
    };
    // A default scan is unfinished with nothing counted, so there is no fraction to show and a
    // spinner stands in; with a total of 40 and 8 done the bar is at 8 / 40 = 0.2. Once finished,
    // the transcode count is left empty when it is zero, while "0 videos" is still spelled out.
    const Row rows[] = {
        {std::nullopt, {}, "no scan: nothing"},
        {Scan{}, {.kind = ScanSummary::Kind::spinner}, "not counted yet: a spinner"},
        {Scan{.items = {}, .total = 40, .done = 8, .finished = false},
         {.kind = ScanSummary::Kind::progress,
          .fraction = 0.2,
          .progressText = "8/40",
          .tooltip = "Checking which videos the Apple TV plays directly"},
         "counted: a bar at one fifth and done/total"},
        {finishedWith(1, 0), {.kind = ScanSummary::Kind::counts, .videos = "1 video"}, "one video, no plural"},
        {finishedWith(0, 0), {.kind = ScanSummary::Kind::counts, .videos = "0 videos"}, "none found"},
        {Scan{.items = {}, .total = 0, .done = 0, .finished = true, .missing = true},
         {.kind = ScanSummary::Kind::missing, .videos = "Folder not found"},
         "the folder isn't there: not an empty one"},
        {finishedWith(12, 3),
         {.kind = ScanSummary::Kind::counts, .videos = "12 videos", .transcodes = "3 transcodes"},
         "twelve with three to transcode"},
        {finishedWith(2, 1),
         {.kind = ScanSummary::Kind::counts, .videos = "2 videos", .transcodes = "1 transcode"},
         "one transcode, no plural"},
    };
    for (const auto& row : rows) {
        // The pointer refers into the row itself, which outlives the call; null stands for no
        // scan.
        EXPECT_EQ(scanSummary(row.scan ? &*row.scan : nullptr), row.expected) << row.why;
    }
}

TEST(VideoList, DetailsLineLeavesEmptyPartsOut) {
    // The parts are folder, codec and size, joined by a separator only between those present. An
    // item without an outcome has no codec or size, so just its folder is left.
    EXPECT_EQ(videoDetailsLine(item("a.mkv", Verdict::direct("d"), "Season 1")),
              "Season 1 \u00b7 HEVC \u00b7 3840\u00d72160");
    EXPECT_EQ(videoDetailsLine(item("a.mkv", Verdict::direct("d"))), "HEVC \u00b7 3840\u00d72160")
        << "no leading separator";
    EXPECT_EQ(videoDetailsLine(item("a.mkv", std::nullopt, "Season 1")), "Season 1");
    EXPECT_EQ(videoDetailsLine(item("a.mkv", std::nullopt)), "");
    EXPECT_EQ(videoFileName(item("La Haine.mkv", std::nullopt, "Films")), "La Haine.mkv");
}

TEST(VideoList, VerdictBadgeCarriesTheVerdictsSentence) {
    struct Row {
        std::optional<Verdict> verdict;
        VerdictBadge expected;
    };
    // The badge and the play mark are chosen separately. A pending video has no badge text but
    // already a play mark, and an unreadable one warns in its badge while keeping the same mark as
    // a direct one. Only a transcode changes the mark.
    const Row rows[] = {
        {std::nullopt, {.pending = true, .mark = "play.circle", .markTint = "success"}},
        {Verdict::direct("HEVC plays as it is."),
         {.text = "Plays directly",
          .symbol = "checkmark",
          .tint = "success",
          .tooltip = "HEVC plays as it is.",
          .mark = "play.circle",
          .markTint = "success"}},
        {Verdict::transcode("VP9 needs a transcode."),
         {.text = "Transcoded",
          .symbol = "bolt.fill",
          .tint = "accent",
          .tooltip = "VP9 needs a transcode.",
          .mark = "bolt.horizontal.circle",
          .markTint = "accent"}},
        {Verdict::unreadable("ffprobe read no stream."),
         {.text = "Unreadable",
          .symbol = "exclamationmark.triangle",
          .tint = "warning",
          .tooltip = "ffprobe read no stream.",
          .mark = "play.circle",
          .markTint = "success"}},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(verdictBadge(item("a.mkv", row.verdict)), row.expected) << row.expected.text;
    }
}

}  // namespace
}  // namespace velmora::ui
