#pragma once

// What a shared folder's row and its video list show of the folder's scan: the
// summary beside the folder's name, the filter, the rows (at most 400) with their
// details and verdict badges, and the closing and empty texts.
//
//   scanSummary(finishedScanOf12With3ToTranscode)   // badges "12 videos" and "3 transcodes"
//   filteredVideos(scan.items, VideoFilter::direct)  // the first 400 indices and how many more
//
// Never fails: an absent scan reads as an empty one that has not started.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/library_model.h"

namespace velmora::ui {

// The filter's segments, in this order.
enum class VideoFilter { all, transcode, direct };
struct VideoFilterRow {
    VideoFilter filter{};
    std::string_view label{};
};
inline constexpr VideoFilterRow videoFilters[] = {
    {VideoFilter::all, "All"},
    {VideoFilter::transcode, "Transcoded"},
    {VideoFilter::direct, "Direct"},
};

// All: every item. Transcoded: items whose verdict is transcode. Direct: items with an
// outcome whose verdict is not transcode (unreadable ones too). No outcome: all only.
bool passesFilter(const LibraryModel::Item& item, VideoFilter filter);

// A folder's list draws at most this many rows, whatever the filter.
inline constexpr std::size_t videoRowCap = 400;

struct FilteredVideos {
    std::vector<std::size_t> shown{};  // indices into the scan's items, in its order
    std::size_t more = 0;              // matching items beyond the cap
    bool operator==(const FilteredVideos&) const = default;
};
// One pass over the items.
FilteredVideos filteredVideos(std::span<const LibraryModel::Item> items, VideoFilter filter);

// "And 600 more."; none when nothing is left out.
std::optional<std::string> moreLine(std::size_t more);
// The text in place of an empty list: "Checking…" while the scan runs, else "No videos here.".
std::string emptyListText(const LibraryModel::Scan* scan);

struct ScanSummary {
    enum class Kind { none, spinner, progress, counts, missing };
    Kind kind = Kind::none;
    std::string videos{};                     // "12 videos" (counts), "Folder not found" (missing)
    std::optional<std::string> transcodes{};  // "3 transcodes" (counts, at least one)
    double fraction = 0;                      // done of total (progress)
    std::string progressText{};               // "8/40" (progress)
    std::string tooltip{};                    // (progress)
    bool operator==(const ScanSummary&) const = default;
};
ScanSummary scanSummary(const LibraryModel::Scan* scan);

// The file name; the folder and the media summary joined by " · ", empty parts left out.
std::string videoFileName(const LibraryModel::Item& item);
std::string videoDetailsLine(const LibraryModel::Item& item);

struct VerdictBadge {
    bool pending = false;  // no outcome: a small spinner instead
    std::string text{};
    std::string symbol{};
    std::string tint{};      // "success", "accent" or "warning"
    std::string tooltip{};   // the verdict's sentence
    std::string mark{};      // the row's leading symbol
    std::string markTint{};  // "accent" or "success"
    bool operator==(const VerdictBadge&) const = default;
};
VerdictBadge verdictBadge(const LibraryModel::Item& item);

}  // namespace velmora::ui
