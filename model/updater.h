#pragma once

// The program's own updater: reads a signed feed over HTTPS, downloads the
// archive it names, checks it, unpacks it beside the program's folder and swaps
// the two folders in one step. Every function here blocks (network, disk,
// processes) unless it returns an awaitable; none runs on the main executor.
//
//   UpdateFeedEntry entry = readUpdateFeed(fetchUpdateFeed(setup));
//   if (isNewerVersion(entry.version, setup.version)) {
//       std::string archive = downloadUpdateArchive(setup, entry);   // size, SHA-256, Ed25519 checked
//       StagedUpdate staged = stageUpdate(setup, entry, archive);
//       swapInUpdate(staged);                                        // "<folder>.previous" keeps the old one
//   }
//
// Each refusal throws UpdateRefused with the sentence for the log:
//   "The update feed couldn't be read: …"             (no answer, not HTTPS, a bad certificate, bad JSON)
//   "The update archive couldn't be downloaded: …"
//   "The update's size doesn't match the feed."
//   "The update's SHA-256 doesn't match the feed."
//   "The update's signature doesn't match."
//   "The update holds an unsafe member: NAME"         (absolute, "..", or neither a file nor a folder)
//   "The update couldn't be unpacked: …"
//   "The update doesn't hold the program at PATH."
//   "The update couldn't be swapped in: …"
// Nothing is unpacked before the size, the hash and the signature match; a refused
// update leaves no staging folder behind and the program's folder as it was.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/user_error.h"

namespace velmora {

class UpdateRefused : public UserError {
public:
    using UserError::UserError;
};

struct UpdaterSetup {
    // HTTPS only.
    std::string feedURL;
    // Raw Ed25519 public key, 32 bytes.
    std::vector<std::uint8_t> publicKey;
    // Certificates to trust instead of the system's (tests).
    std::optional<std::filesystem::path> caFile;
    // The running program's version, dotted numbers.
    std::string version;
    // The folder that holds the running program, and the program in it.
    std::filesystem::path appFolder;
    std::filesystem::path executable;
};

// {"version", "build", "archive", "size", "sha256", "signature"}.
struct UpdateFeedEntry {
    std::string version;
    std::string build;
    std::string archive;
    std::int64_t size = 0;
    std::string sha256;
    std::string signature;
    bool operator==(const UpdateFeedEntry&) const = default;
};

// Throws UpdateRefused on anything but a feed object with all six fields of their types.
UpdateFeedEntry readUpdateFeed(std::string_view body);

// "1.10" is newer than "1.9", "1.2.0" is not newer than "1.2"; false when
// either is not dotted decimal numbers.
bool isNewerVersion(std::string_view candidate, std::string_view running);

// Why the folder can't take an update (not writable, nor its parent); none when it can.
std::optional<std::string> updateFolderProblem(const std::filesystem::path& appFolder);

std::string fetchUpdateFeed(const UpdaterSetup& setup);
std::string downloadUpdateArchive(const UpdaterSetup& setup, const UpdateFeedEntry& entry);
// The size, the hash and the signature against the feed; throws UpdateRefused.
void verifyUpdateArchive(std::string_view archive, const UpdateFeedEntry& entry,
                         const std::vector<std::uint8_t>& publicKey);

// One member of `tar --list --verbose`: refused when absolute, with a "..",
// or neither a regular file nor a folder. Answers the name.
std::string checkedTarMember(std::string_view listingLine);

struct StagedUpdate {
    std::string version;
    std::filesystem::path appFolder;
    std::filesystem::path staged;
    std::filesystem::path executable;
};

// Where an update is unpacked: beside the program's folder, on its file system.
std::filesystem::path stagingFolderFor(const std::filesystem::path& appFolder);

// Writes the checked archive into the staging folder, lists and checks its
// members with tar, unpacks them, and walks the result once more.
// GNU tar runs with options that never keep owners or follow names out of the folder.
StagedUpdate stageUpdate(const UpdaterSetup& setup, const UpdateFeedEntry& entry, std::string_view archive);

// Exchanges the staged folder with the program's folder in one rename, then
// keeps the old one as "<folder>.previous" (replacing an older one).
void swapInUpdate(const StagedUpdate& staged);

}  // namespace velmora
