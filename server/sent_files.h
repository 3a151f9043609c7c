#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/actor.h"
#include "base/published.h"

namespace velmora {

// Stable addresses for files sent to an Apple TV from outside the shared
// folders: "/s/<token>/<name>". Kept across runs in "sent-files.json".
class SentFiles : public Actor {
public:
    // Loads the table at once; without a store file it lives in memory only. A
    // file that does not read is kept as an unreadable copy; a bad entry is
    // skipped and the file kept aside the same way.
    SentFiles(asio::any_io_executor executor, std::optional<std::filesystem::path> storeFile);

    // A token for the file itself; a changed size or date gives a new one.
    asio::awaitable<std::string> registerSentFile(std::filesystem::path file);
    // A token for the folder that holds the file (playlists and manifests,
    // whose relative references resolve beside them).
    asio::awaitable<std::string> registerSentFolder(std::filesystem::path file);
    // The file a token and the decoded components after it name, or nothing.
    // Whether the file exists is not tested. Reads the table as the last
    // registration left it, without a turn on the actor: from any thread.
    std::optional<std::string> resolveSentToken(const std::string& token,
                                                const std::vector<std::string>& components) const;

    // token → file path, or "dir:" + folder path.
    asio::awaitable<std::map<std::string, std::string>> files();

private:
    asio::awaitable<std::string> registerOnActor(std::string seed, std::string value);
    asio::awaitable<std::map<std::string, std::string>> filesOnActor();
    void saveSentFiles();

    std::map<std::string, std::string> files_;
    // A copy of `files_` for the requests, which read it without a turn on
    // the strand; replaced whole after each change there.
    Published<std::map<std::string, std::string>> published_;
    std::optional<std::filesystem::path> storeFile_;
};

// The seed of a file token: path|size|modification seconds since 1970
// ("0" and "0.0" when the file cannot be read).
std::string sentFileSeed(const std::filesystem::path& file);

}  // namespace velmora
