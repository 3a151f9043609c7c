/*
 * Translates between request paths and files in the shared folders, and keeps the current shares
 * for requests. The free functions work on a list of shares passed in; the ShareRegistry methods
 * run them on the published state. An update builds a whole new Snapshot on the strand and
 * publishes it in one step, so a reader works with either the old shares or the new ones, never a
 * mix.
 */
#include "server/share_registry.h"

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/string_generator.hpp>
#include <boost/uuid/uuid_io.hpp>
#include <nlohmann/json.hpp>

#include <fcntl.h>

#include <algorithm>
#include <cctype>

#include "base/ascii_case.h"
#include "base/file_names.h"
#include "base/split_text.h"
#include "base/unicode_text.h"
#include "server/share_links.h"

namespace velmora {
namespace {

bool isTaken(const std::string& candidate, const std::set<std::string>& canonicalTaken) {
    // `canonicalTaken` must already hold canonical forms, since only the candidate is converted
    // here.
    return canonicalTaken.contains(canonicalForm(candidate)) || isReservedShareName(candidate);
}

boost::uuids::uuid parseUUID(const std::string& text) {
    // Checks for the 8-4-4-4-12 form first, because Boost's string_generator also takes other
    // spellings, such as braces or no hyphens.
    bool shaped = text.size() == 36;
    for (std::size_t i = 0; shaped && i < text.size(); ++i) {
        const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        shaped = hyphen ? text[i] == '-' : std::isxdigit(static_cast<unsigned char>(text[i])) != 0;
    }
    if (!shaped) throw nlohmann::json::other_error::create(501, "share id is not a UUID: " + text, nullptr);
    return boost::uuids::string_generator()(text);
}

}  // namespace

void to_json(nlohmann::json& json, const Share& share) {
    json = nlohmann::json{
        {"id", asciiUppercased(boost::uuids::to_string(share.id))}, {"name", share.name}, {"path", share.path}};
}

void from_json(const nlohmann::json& json, Share& share) {
    // at() throws on a missing key, so a share without an id, name or path is refused rather than
    // half filled and used.
    share.id = parseUUID(json.at("id").get<std::string>());
    json.at("name").get_to(share.name);
    json.at("path").get_to(share.path);
}

boost::uuids::uuid makeShareID() {
    // One generator per thread, as a random_generator must not be shared between threads without a
    // lock.
    thread_local boost::uuids::random_generator generator;
    return generator();
}

bool isReservedShareName(std::string_view name) {
    static const std::set<std::string, std::less<>> names{"api", "favicon.ico", "hls", "dash", "s"};
    return names.contains(name);
}

std::string uniqueShareName(const std::filesystem::path& folder, const std::set<std::string>& taken) {
    std::string base = lastPathComponent(folder.string());
    // Only the root folder still has a "/" here, since lastPathComponent returns "/" for it; its
    // base becomes "-".
    std::replace(base.begin(), base.end(), '/', '-');
    if (!isVisiblePathComponent(base)) base = "Folder";

    std::set<std::string> canonicalTaken;
    for (const auto& name : taken) canonicalTaken.insert(canonicalForm(name));

    std::string candidate = base;
    // Numbers start at 2: with "Movies" and "Movies 2" taken, a third such folder becomes "Movies
    // 3". A folder named "api" becomes "api 2", as the plain name is reserved.
    for (int n = 2; isTaken(candidate, canonicalTaken); ++n) candidate = base + " " + std::to_string(n);
    return candidate;
}

// The first component picks the share and the rest is joined with "/": {"Movies", "Show", "a.mkv"}
// gives the index of "Movies" and "Show/a.mkv". The share's name alone gives an empty `relative`.
// One component that is not visible refuses the whole path.
std::optional<SharePlace> locateSharePath(const std::vector<Share>& shares, bool enabled,
                                          const std::vector<std::string>& components) {
    if (!enabled || components.empty()) return std::nullopt;
    const auto share = std::find_if(shares.begin(), shares.end(),
                                    [&](const Share& s) { return canonicallyEqual(s.name, components.front()); });
    if (share == shares.end()) return std::nullopt;

    SharePlace place{static_cast<std::size_t>(share - shares.begin()), {}};
    for (auto component = components.begin() + 1; component != components.end(); ++component) {
        if (!isVisiblePathComponent(*component)) return std::nullopt;
        if (!place.relative.empty()) place.relative += '/';
        place.relative += *component;
    }
    return place;
}

std::optional<ResolvedSharePath> resolveSharePath(const std::vector<Share>& shares, bool enabled,
                                                  const std::vector<std::string>& components) {
    const auto place = locateSharePath(shares, enabled, components);
    if (!place) return std::nullopt;
    const Share& share = shares[place->share];
    std::filesystem::path file(share.path);
    // Appending an empty path would leave a "/" at the end, so the share's folder itself is
    // returned untouched.
    if (!place->relative.empty()) file /= place->relative;
    return ResolvedSharePath{share, file};
}

// The reverse of resolveSharePath: with "Movies" at /media/Movies, the file
// /media/Movies/Show/a.mkv gives {"Movies", "Show", "a.mkv"}. The first share in the list that
// holds the file wins, even if a later one lies closer to it.
std::optional<std::vector<std::string>> sharePathComponents(const std::vector<Share>& shares, bool enabled,
                                                            const std::filesystem::path& file) {
    if (!enabled) return std::nullopt;
    const std::vector<std::string> filePieces = splitDroppingEmpty(standardizedPath(file.string()), '/');
    for (const auto& share : shares) {
        const std::vector<std::string> folderPieces = splitDroppingEmpty(standardizedPath(share.path), '/');
        // Inside means strictly below: the folder's pieces, then at least one more.
        if (filePieces.size() <= folderPieces.size()) continue;
        // Reads as many pieces of the file as the folder has, which the size check above makes
        // sure exist. A share of "/" has no pieces and so matches every file below it.
        if (!std::equal(folderPieces.begin(), folderPieces.end(), filePieces.begin(),
                        [](const std::string& a, const std::string& b) { return canonicallyEqual(a, b); }))
            continue;
        std::vector<std::string> result{share.name};
        for (auto piece = filePieces.begin() + folderPieces.size(); piece != filePieces.end(); ++piece) {
            // A hidden piece ends the search; later shares are not tried.
            if (!isVisiblePathComponent(*piece)) return std::nullopt;
            result.push_back(*piece);
        }
        return result;
    }
    return std::nullopt;
}

asio::awaitable<void> ShareRegistry::update(std::vector<Share> shares, bool enabled) {
    return onActor(updateOnStrand(std::move(shares), enabled));
}

asio::awaitable<std::vector<Share>> ShareRegistry::shares() const { co_return state()->shares; }

asio::awaitable<std::optional<ResolvedSharePath>> ShareRegistry::resolveSharePath(
    std::vector<std::string> components) const {
    // Holding one snapshot keeps the shares and the enabled flag from the same update, even if
    // another is published meanwhile.
    const auto current = state();
    co_return velmora::resolveSharePath(current->shares, current->enabled, components);
}

asio::awaitable<std::optional<std::vector<std::string>>> ShareRegistry::sharePathComponents(
    std::filesystem::path file) const {
    const auto current = state();
    co_return velmora::sharePathComponents(current->shares, current->enabled, file);
}

asio::awaitable<void> ShareRegistry::updateOnStrand(std::vector<Share> shares, bool enabled) {
    // A few folders resolved here once, on the registry's own strand, which
    // no request waits on: requests read the published state.
    auto next = std::make_shared<Snapshot>();
    next->enabled = enabled;
    for (const auto& share : shares) {
        // The real path is read from the opened folder, so path and descriptor
        // name the same folder even when a link in the path changes meanwhile.
        UniqueFd folder(::open(share.path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        const auto real = folder.get() >= 0 ? realPathOf(folder.get()) : std::nullopt;
        if (!real) {
            // The empty entry keeps `realFolders` in step with `shares`, so one index fits both.
            // `roots` has no such match: it lists only the folders that opened.
            next->realFolders.emplace_back();
            continue;
        }
        next->realFolders.emplace_back(Snapshot::RealFolder{real->native(), std::move(folder)});
        next->roots.push_back(*real);
    }
    // Moved only now, as the loop above still reads the shares.
    next->shares = std::move(shares);
    state_.publish(std::move(next));
    // Stored after the publish with release order, so a thread that reads this value with acquire
    // also sees the state published before it.
    enabled_.store(enabled, std::memory_order_release);
    co_return;
}

}  // namespace velmora
