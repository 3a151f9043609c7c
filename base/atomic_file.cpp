/*
 * Replaces a file's contents in one step, clears up after writes that were cut short, and reads a
 * whole file back. The writer and the cleanup share one naming scheme for temporaries, so a change
 * to the name in one must be made in the other. The cleanup can't tell a leftover from a temporary
 * still being written.
 */
#include "base/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>

#include "base/unique_fd.h"

namespace velmora {
namespace {

// ".NAME.XXXXXX" beside NAME, as mkostemp fills it in.
std::string temporaryPrefix(const std::filesystem::path& path) {
    // Appended rather than `"." + name`: GCC 12 warns falsely (-Wrestrict) on
    // a character array added before a temporary string in optimized builds.
    std::string prefix = ".";
    prefix += path.filename().string();
    prefix += '.';
    return prefix;
}
constexpr std::size_t temporarySuffixLength = 6;

}  // namespace

void writeFileAtomically(const std::filesystem::path& path, std::string_view contents) {
    // For "state.json" the template is ".state.json.XXXXXX". It lies in the target's folder
    // because rename can't cross file systems.
    std::string temporary = (path.parent_path() / (temporaryPrefix(path) + "XXXXXX")).string();
    UniqueFd fd(::mkostemp(temporary.data(), O_CLOEXEC));
    if (fd.get() < 0) throwErrno(errno, "create " + temporary);
    bool renamed = false;
    try {
        if (::fchmod(fd.get(), 0600) != 0) throwErrno(errno, "chmod " + temporary);
        const char* data = contents.data();
        size_t left = contents.size();
        while (left > 0) {
            // A write may take only part of the data, so the loop goes on from where it stopped.
            ssize_t written = ::write(fd.get(), data, left);
            if (written < 0) {
                if (errno == EINTR) continue;
                throwErrno(errno, "write " + temporary);
            }
            data += written;
            left -= static_cast<size_t>(written);
        }
        // The data must be on disk before the rename, or a crash could leave the new name on
        // incomplete content.
        if (::fsync(fd.get()) != 0) throwErrno(errno, "fsync " + temporary);
        if (::close(fd.release()) != 0) throwErrno(errno, "close " + temporary);
        if (::rename(temporary.c_str(), path.c_str()) != 0) throwErrno(errno, "rename " + temporary);
        renamed = true;
    } catch (...) {
        if (!renamed) ::unlink(temporary.c_str());
        throw;
    }
}

void removeLeftoverTemporaries(const std::filesystem::path& path) {
    const std::string prefix = temporaryPrefix(path);
    std::error_code error;
    std::filesystem::directory_iterator folder(path.parent_path(), error);
    for (const std::filesystem::directory_iterator end; !error && folder != end; folder.increment(error)) {
        const std::string name = folder->path().filename().string();
        // The exact length spares files that merely share the prefix: for "state.json" only names
        // of 12 + 6 = 18 characters match.
        if (name.size() == prefix.size() + temporarySuffixLength && name.starts_with(prefix)) {
            std::error_code ignored;
            std::filesystem::remove(folder->path(), ignored);
        }
    }
}

std::optional<std::string> readFile(const std::filesystem::path& path) {
    std::ifstream stream(path, std::ios::binary);
    if (!stream) return std::nullopt;
    std::ostringstream buffer;
    // For an empty file this sets the fail bit of `buffer`, not of `stream`, so the result is an
    // empty string rather than nothing.
    buffer << stream.rdbuf();
    if (stream.bad()) return std::nullopt;
    return std::move(buffer).str();
}

}  // namespace velmora
