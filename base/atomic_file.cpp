#include "base/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>

#include "base/unique_fd.h"

namespace velmora {
void writeFileAtomically(const std::filesystem::path& path, std::string_view contents) {
    std::string temporary = (path.parent_path() / ("." + path.filename().string() + ".XXXXXX")).string();
    UniqueFd fd(::mkostemp(temporary.data(), O_CLOEXEC));
    if (fd.get() < 0) throwErrno(errno, "create " + temporary);
    bool renamed = false;
    try {
        if (::fchmod(fd.get(), 0600) != 0) throwErrno(errno, "chmod " + temporary);
        const char* data = contents.data();
        size_t left = contents.size();
        while (left > 0) {
            ssize_t written = ::write(fd.get(), data, left);
            if (written < 0) {
                if (errno == EINTR) continue;
                throwErrno(errno, "write " + temporary);
            }
            data += written;
            left -= static_cast<size_t>(written);
        }
        if (::fsync(fd.get()) != 0) throwErrno(errno, "fsync " + temporary);
        if (::close(fd.release()) != 0) throwErrno(errno, "close " + temporary);
        if (::rename(temporary.c_str(), path.c_str()) != 0) throwErrno(errno, "rename " + temporary);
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
    buffer << stream.rdbuf();
    if (stream.bad()) return std::nullopt;
    return std::move(buffer).str();
}

}  // namespace velmora
