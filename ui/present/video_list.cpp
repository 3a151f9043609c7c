/*
 * Turns a folder's scan into what its row and list draw, keeping no state between calls. The list
 * side picks items by verdict and returns their indices, so a result holds only as long as the
 * scan's items stay in place. The summary and the badges branch on how far the scan, or the single
 * item, has come.
 */
#include "ui/present/video_list.h"

#include <algorithm>

#include "model/screen_values.h"
#include "ui/present/formats.h"

namespace velmora::ui {

bool passesFilter(const LibraryModel::Item& item, VideoFilter filter) {
    switch (filter) {
        case VideoFilter::all:
            return true;
        case VideoFilter::transcode:
            // An item still without an outcome fails both this test and the next, so it is listed
            // under All alone.
            return item.outcome && item.outcome->verdict.kind == Verdict::Kind::transcode;
        case VideoFilter::direct:
            return item.outcome && item.outcome->verdict.kind != Verdict::Kind::transcode;
    }
    return false;
}

FilteredVideos filteredVideos(std::span<const LibraryModel::Item> items, VideoFilter filter) {
    FilteredVideos result;
    result.shown.reserve(std::min(items.size(), videoRowCap));
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (!passesFilter(items[i], filter)) continue;
        // Past the cap the loop goes on just to count: 1000 matches give 400 indices and a count
        // of 600.
        if (result.shown.size() < videoRowCap) {
            result.shown.push_back(i);
        } else {
            ++result.more;
        }
    }
    return result;
}

std::optional<std::string> moreLine(std::size_t more) {
    if (more == 0) return std::nullopt;
    return "And " + std::to_string(more) + " more.";
}

std::string emptyListText(const LibraryModel::Scan* scan) {
    // Missing is believed only of a finished scan; a null scan falls through to the plain empty
    // text.
    if (scan && scan->finished && scan->missing)
        return "This folder isn't there. It may have been moved, or be on a drive that isn't plugged in.";
    return scan && !scan->finished ? "Checking\u2026" : "No videos here.";
}

ScanSummary scanSummary(const LibraryModel::Scan* scan) {
    ScanSummary summary;
    if (!scan) return summary;
    if (scan->finished && scan->missing) {
        summary.kind = ScanSummary::Kind::missing;
        summary.videos = "Folder not found";
        return summary;
    }
    if (scan->finished) {
        summary.kind = ScanSummary::Kind::counts;
        summary.videos = counted(static_cast<long long>(scan->items.size()), "video", "videos");
        // With no transcodes the optional stays unset, so a zero is never worded.
        if (const auto transcodes = scan->transcodeCount(); transcodes > 0) {
            summary.transcodes = counted(transcodes, "transcode", "transcodes");
        }
        return summary;
    }
    // This return also keeps a zero total out of the division below.
    if (scan->total < 1) {
        summary.kind = ScanSummary::Kind::spinner;
        return summary;
    }
    summary.kind = ScanSummary::Kind::progress;
    // The casts keep the fraction: 8 done of 40 gives 0.2 and "8/40".
    summary.fraction = static_cast<double>(scan->done) / static_cast<double>(scan->total);
    summary.progressText = std::to_string(scan->done) + "/" + std::to_string(scan->total);
    summary.tooltip = "Checking which videos the Apple TV plays directly";
    return summary;
}

std::string videoFileName(const LibraryModel::Item& item) { return item.file.filename().string(); }

std::string videoDetailsLine(const LibraryModel::Item& item) {
    std::string line = item.folder;
    if (item.outcome) {
        const std::string media = mediaSummaryLine(item.outcome->info);
        // The separator goes in only after a folder, so an item without one starts with its media
        // summary.
        if (!media.empty()) line += (line.empty() ? "" : " \u00b7 ") + media;
    }
    return line;
}

VerdictBadge verdictBadge(const LibraryModel::Item& item) {
    const bool transcode = item.outcome && item.outcome->verdict.kind == Verdict::Kind::transcode;
    VerdictBadge badge{
        .mark = transcode ? "bolt.horizontal.circle" : "play.circle",
        .markTint = transcode ? "accent" : "success",
    };
    // A pending item keeps the play mark set above, while its badge text, symbol, tint and tooltip
    // stay empty.
    if (!item.outcome) {
        badge.pending = true;
        return badge;
    }
    badge.tooltip = item.outcome->verdict.text;
    switch (item.outcome->verdict.kind) {
        case Verdict::Kind::direct:
            badge.text = "Plays directly";
            badge.symbol = "checkmark";
            badge.tint = "success";
            break;
        case Verdict::Kind::transcode:
            badge.text = "Transcoded";
            badge.symbol = "bolt.fill";
            badge.tint = "accent";
            break;
        case Verdict::Kind::unreadable:
            badge.text = "Unreadable";
            badge.symbol = "exclamationmark.triangle";
            badge.tint = "warning";
            break;
    }
    return badge;
}

}  // namespace velmora::ui
