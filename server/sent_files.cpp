/*
 * Maps tokens to files or folders, so that a file can be requested without its path in the
 * address. Registrations run on the actor, change `files_`, publish a copy and then write the
 * store file. Requests resolve tokens against the published copy from any thread, so they never
 * touch `files_` itself.
 */
#include "server/sent_files.h"

#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <charconv>

#include "base/atomic_file.h"
#include "base/reference_date.h"
#include "base/file_names.h"
#include "base/stable_id.h"
#include "base/stored_file.h"
#include "server/share_registry.h"

namespace velmora {

namespace {

constexpr std::string_view folderPrefix = "dir:";

std::map<std::string, std::string> loadTable(const std::optional<std::filesystem::path>& storeFile) {
    if (!storeFile) return {};
    std::map<std::string, std::string> table;
    readStoredFile(*storeFile, [&](const std::string& text) {
        nlohmann::json json = parseStoredJSON(text);
        if (!json.is_object()) throw std::runtime_error("its top is not a JSON object");
        std::vector<std::string> skipped;
        for (const auto& [token, value] : json.items()) {
            if (value.is_string())
                table[token] = value.get<std::string>();
            else
                skipped.push_back(token);
        }
        // One bad token never costs the good ones; the file is kept whole for whoever looks.
        if (!skipped.empty())
            keepCopyOfStoredFile(*storeFile, text, "the value of token " + skipped.front() + " is not a text");
    });
    return table;
}

// A file token gives its path whatever components follow; a folder token needs at least one. With
// "dir:/media/show", the component "a.ts" gives "/media/show/a.ts".
std::optional<std::string> resolveInTable(const std::map<std::string, std::string>& files, const std::string& token,
                                          const std::vector<std::string>& components) {
    auto found = files.find(token);
    if (found == files.end()) return std::nullopt;
    std::string_view value = found->second;
    if (!value.starts_with(folderPrefix)) return found->second;

    std::filesystem::path folder = standardizedPath(value.substr(folderPrefix.size()));
    if (components.empty()) return std::nullopt;
    std::filesystem::path file = folder;
    for (const auto& component : components) {
        if (!isVisiblePathComponent(component)) return std::nullopt;
        file /= component;
    }
    std::string standardized = standardizedPath(file.string());
    // The root folder already ends with its "/".
    std::string prefix = folder.string() == "/" ? "/" : folder.string() + "/";
    // The prefix ends with "/", so "/media/show2" does not pass as lying inside "/media/show".
    if (!standardized.starts_with(prefix)) return std::nullopt;
    return standardized;
}

}  // namespace

std::string sentFileSeed(const std::filesystem::path& file) {
    struct stat status {};
    std::string size = "0";
    std::string modified = "0.0";
    // Size and time are part of the seed, so a file changed in place gets a new token. The old one
    // goes on resolving to the same path while the file exists.
    if (::stat(file.c_str(), &status) == 0) {
        size = std::to_string(static_cast<long long>(status.st_size));
        modified =
            secondsText(static_cast<double>(status.st_mtim.tv_sec) + static_cast<double>(status.st_mtim.tv_nsec) / 1e9);
    }
    return file.string() + "|" + size + "|" + modified;
}

// `storeFile` is read by loadTable before it is moved from. This relies on `files_` being declared
// before `published_`, which copies it, and `storeFile_`.
SentFiles::SentFiles(asio::any_io_executor executor, std::optional<std::filesystem::path> storeFile)
    : Actor(std::move(executor)), files_(loadTable(storeFile)),
      published_(std::make_shared<const std::map<std::string, std::string>>(files_)), storeFile_(std::move(storeFile)) {
}

asio::awaitable<std::string> SentFiles::registerSentFile(std::filesystem::path file) {
    // The seed, with its stat call, is made in the caller's thread; only the table change goes to
    // the actor.
    return onActor(registerOnActor(sentFileSeed(file), file.string()));
}

asio::awaitable<std::string> SentFiles::registerSentFolder(std::filesystem::path file) {
    // The seed holds only the folder, so files side by side share one token, and it stays the same
    // when they change.
    std::string folder = standardizedPath(file.parent_path().string());
    return onActor(registerOnActor("folder|" + folder, std::string(folderPrefix) + folder));
}

std::optional<std::string> SentFiles::resolveSentToken(const std::string& token,
                                                       const std::vector<std::string>& components) const {
    return resolveInTable(*published_.read(), token, components);
}

asio::awaitable<std::map<std::string, std::string>> SentFiles::files() { return onActor(filesOnActor()); }

asio::awaitable<std::map<std::string, std::string>> SentFiles::filesOnActor() { co_return files_; }

asio::awaitable<std::string> SentFiles::registerOnActor(std::string seed, std::string value) {
    std::string token = stableID(seed);
    auto found = files_.find(token);
    // Registering the same target again changes nothing and skips the write.
    if (found == files_.end() || found->second != value) {
        files_[token] = std::move(value);
        saveSentFiles();
    }
    co_return token;
}

void SentFiles::saveSentFiles() {
    // Each save also drops entries whose target is gone, so the table does not grow forever. The
    // error_code form keeps a failing check from throwing.
    std::erase_if(files_, [](const auto& entry) {
        std::string_view target = entry.second;
        if (target.starts_with(folderPrefix)) target.remove_prefix(folderPrefix.size());
        std::error_code error;
        return !std::filesystem::exists(std::filesystem::path(target), error);
    });
    // Published before the write, so requests see the new table even when there is no store file
    // or writing fails.
    published_.publish(std::make_shared<const std::map<std::string, std::string>>(files_));
    if (!storeFile_) return;
    try {
        writeFileAtomically(*storeFile_, nlohmann::json(files_).dump());
    } catch (const std::exception&) {
        // The table stays in memory; the next registration writes again.
    }
}

}  // namespace velmora
