#pragma once

#include <boost/uuid/uuid.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/actor.h"
#include "base/observation.h"
#include "media/probe_outcome.h"
#include "server/share_registry.h"

namespace velmora {

class ProbeCache;
class UserDefaults;

// One video file that the walk found, with its size in bytes.
struct VideoFile {
    std::filesystem::path file;
    std::int64_t size = 0;
    bool operator==(const VideoFile&) const = default;
};

// The video files below `folder`, hidden items left out, at most 5000 (the
// first found), sorted by path in the file browsers' order. A link, to a
// video or to a folder, is followed when what it leads to lies inside `roots`
// (the real paths of the shares' folders; without them, `folder`'s own), as
// the share routes serve it; videos are listed under the link's path. A
// folder reached twice (a loop) is walked once. Slow; run it off the model's
// executor.
std::vector<VideoFile> enumerateVideoFiles(const std::filesystem::path& folder,
                                           std::vector<std::filesystem::path> roots = {});

// The shared folders and a scan of the videos in each. Every operation and
// every state change runs on the model's executor; the walks run on another.
class LibraryModel {
public:
    struct Item {
        std::filesystem::path file;
        std::string folder;  // relative to the share's folder, no leading or trailing "/"
        std::optional<ProbeOutcome> outcome;
        std::int64_t size = 0;
        bool operator==(const Item&) const = default;
    };

    struct Scan {
        std::vector<Item> items;
        std::int64_t total = 0;  // 0 until the walk has ended
        std::int64_t done = 0;
        bool finished = false;
        // The folder wasn't there: moved, deleted, or on a drive that is not plugged in.
        bool missing = false;

        // Items whose outcome says they need a transcode.
        std::int64_t transcodeCount() const;
        bool operator==(const Scan&) const = default;
    };

    // `shares` follows every change of the list (after it is stored), `scans` every step of a scan.
    enum class Change { shares, scans };

    // Reads the shares from the user defaults key "shares"; scans nothing yet.
    LibraryModel(asio::any_io_executor executor, asio::any_io_executor walkExecutor, UserDefaults& defaults,
                 ProbeCache& probes);
    ~LibraryModel();
    LibraryModel(const LibraryModel&) = delete;
    LibraryModel& operator=(const LibraryModel&) = delete;

    const std::vector<Share>& shares() const;
    const std::map<boost::uuids::uuid, Scan>& scans() const;

    ObservationToken observe(std::function<void(Change)> callback);

    void addSharedFolders(const std::vector<std::filesystem::path>& folders);
    void startScan(const Share& share);
    void removeShare(const boost::uuids::uuid& id);
    void renameShare(const boost::uuids::uuid& id, const std::string& name);

private:
    struct State;

    static asio::awaitable<void> scan(std::weak_ptr<State> weakState, Share share,
                                      std::shared_ptr<const bool> cancelled);

    void saveShares();
    // Stores the list, then tells the observers.
    void sharesChanged();

    asio::any_io_executor executor_;
    UserDefaults& defaults_;
    std::shared_ptr<State> state_;
};

}  // namespace velmora
