#pragma once

#include <boost/uuid/uuid.hpp>
#include <nlohmann/json_fwd.hpp>

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/actor.h"
#include "base/published.h"
#include "base/unique_fd.h"

namespace velmora {

// A folder offered to Apple TVs under a short name: /<name>/<path inside>.
struct Share {
    boost::uuids::uuid id{};
    std::string name;
    std::string path;  // absolute, standardized, no trailing "/"

    bool operator==(const Share&) const = default;
};

// {"id": upper-case UUID text, "name", "path"}; all three keys are required.
void to_json(nlohmann::json& json, const Share& share);
void from_json(const nlohmann::json& json, Share& share);

boost::uuids::uuid makeShareID();

// The first path components the server answers itself ("api", "hls", ...):
// a share by such a name would be hidden or would hide a route.
bool isReservedShareName(std::string_view name);

// Name for a new share of `folder`: its last component ("/" becomes "-"), or
// "Folder" when that is not valid, numbered "Name 2", "Name 3"... while taken.
// Names the server itself uses as first path components count as taken.
std::string uniqueShareName(const std::filesystem::path& folder, const std::set<std::string>& taken);

// The share a request path names, and the file that the path names inside it.
struct ResolvedSharePath {
    Share share;
    std::filesystem::path file;

    bool operator==(const ResolvedSharePath&) const = default;
};

// Where a request path leads inside a share: the share's index and the
// components below its folder joined by "/" (empty for the folder itself).
struct SharePlace {
    std::size_t share = 0;
    std::string relative;

    bool operator==(const SharePlace&) const = default;
};

// Pure forms of the registry's lookups, over one consistent state.
std::optional<SharePlace> locateSharePath(const std::vector<Share>& shares, bool enabled,
                                          const std::vector<std::string>& components);
std::optional<ResolvedSharePath> resolveSharePath(const std::vector<Share>& shares, bool enabled,
                                                  const std::vector<std::string>& components);
std::optional<std::vector<std::string>> sharePathComponents(const std::vector<Share>& shares, bool enabled,
                                                            const std::filesystem::path& file);

// Translates between share addresses and files. The application model
// replaces the list and the sharing switch together with `update`, on the
// actor. Every request reads the registry, so reads take the state that the
// last update published instead of a turn on the strand.
class ShareRegistry : public Actor {
public:
    // What one update published. The real paths of the shares' folders are
    // resolved by the update, so that requests need not resolve them again.
    struct Snapshot {
        std::vector<Share> shares;
        bool enabled = true;
        // A share's folder as the update found it: its path with every link
        // resolved, and the folder itself held open, so that files are
        // opened below it without walking its path again.
        struct RealFolder {
            std::string path;
            UniqueFd descriptor;
        };
        // Per share; none when its folder did not resolve (it was missing).
        std::vector<std::optional<RealFolder>> realFolders;
        // Those that resolved: where links inside a share may lead.
        std::vector<std::filesystem::path> roots;
    };

    explicit ShareRegistry(asio::any_io_executor executor) : Actor(std::move(executor)) {}

    // The state the last update published; any thread, never waits.
    std::shared_ptr<const Snapshot> snapshot() const { return state_.read(); }

    asio::awaitable<void> update(std::vector<Share> shares, bool enabled);
    asio::awaitable<std::vector<Share>> shares() const;
    // From any thread, without waiting.
    bool enabled() const { return enabled_.load(std::memory_order_acquire); }

    // `components` are the decoded request path components, share name first.
    asio::awaitable<std::optional<ResolvedSharePath>> resolveSharePath(std::vector<std::string> components) const;
    // Components of a file's address (not percent-encoded), share name first.
    asio::awaitable<std::optional<std::vector<std::string>>> sharePathComponents(std::filesystem::path file) const;

private:
    asio::awaitable<void> updateOnStrand(std::vector<Share> shares, bool enabled);
    std::shared_ptr<const Snapshot> state() const { return snapshot(); }

    // Replaced whole on the strand, never changed in place.
    Published<Snapshot> state_{std::make_shared<const Snapshot>()};
    // The switch alone, asked by every /api/info: a plain flag costs the
    // request threads no shared write, where loading `state_` takes a lock.
    std::atomic<bool> enabled_{true};
};

}  // namespace velmora
