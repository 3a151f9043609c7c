#include "http/file_body.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora {

std::optional<FileBody::Opened> FileBody::open(const std::filesystem::path& file) {
    // Non-blocking so that opening a FIFO never waits for a writer; the type
    // is read from the open descriptor so it cannot change in between.
    return adopt(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
}

std::optional<FileBody::Opened> FileBody::adopt(int descriptor) {
    if (descriptor < 0) return std::nullopt;
    auto owned = std::shared_ptr<const int>(new int(descriptor), [](const int* fd) {
        ::close(*fd);
        delete fd;
    });
    struct stat status {};
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    return Opened{std::move(owned), static_cast<std::int64_t>(status.st_size)};
}

}  // namespace velmora
