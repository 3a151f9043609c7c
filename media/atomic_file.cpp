/*
 * Replaces a file in one step and reads one back whole. The new contents go to a temporary file in
 * the target's folder, are flushed and closed, and only then renamed over the target, so a reader
 * finds either the old file or the new one. A failure before the rename removes the temporary file
 * and reaches the caller as a system_error.
 */
#include "media/atomic_file.h"

#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace velmora {
namespace {

[[noreturn]] void throwErrno(const std::string& what) {
    throw std::system_error(errno, std::generic_category(), what);
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() { if (fd_ >= 0) ::close(fd_); }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }
    int release() { int fd = fd_; fd_ = -1; return fd; }
private:
    int fd_;
};

}  // namespace

void writeFileAtomically(const std::filesystem::path& path, std::string_view contents) {
    std::string temporary = (path.parent_path() / ("." + path.filename().string() + ".XXXXXX")).string();
    // mkostemp fills in the X's inside the string itself, so from here on temporary holds the real
    // name.
    FileDescriptor fd(::mkostemp(temporary.data(), O_CLOEXEC));
    if (fd.get() < 0) throwErrno("create " + temporary);
    bool renamed = false;
    try {
        if (::fchmod(fd.get(), 0600) != 0) throwErrno("chmod " + temporary);
        const char* data = contents.data();
        size_t left = contents.size();
        // write may take fewer bytes than asked: with 10 to go and 4 taken, the next pass offers
        // the last 6.
        while (left > 0) {
            ssize_t written = ::write(fd.get(), data, left);
            if (written < 0) {
                if (errno == EINTR) continue;
                throwErrno("write " + temporary);
            }
            data += written;
            left -= static_cast<size_t>(written);
        }
        // Flushed before the rename, or a crash could leave the target's name on unwritten data.
        if (::fsync(fd.get()) != 0) throwErrno("fsync " + temporary);
        // release comes first so that the destructor can't close the same number again.
        if (::close(fd.release()) != 0) throwErrno("close " + temporary);
        if (::rename(temporary.c_str(), path.c_str()) != 0) throwErrno("rename " + temporary);
        renamed = true;
    } catch (...) {
        if (!renamed) ::unlink(temporary.c_str());
        throw;
    }
}

std::optional<std::string> readFile(const std::filesystem::path& path) {
    std::ifstream stream(path, std::ios::binary);
    if (!stream) return std::nullopt;
    std::ostringstream buffer;
    // An empty file sets the fail bit on buffer, not on stream, so it comes back as an empty
    // string.
    buffer << stream.rdbuf();
    if (stream.bad()) return std::nullopt;
    return std::move(buffer).str();
}

}  // namespace velmora
