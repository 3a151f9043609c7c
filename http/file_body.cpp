#include "http/file_body.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora {

std::optional<FileBody::Opened> FileBody::open(const std::string& file) {
    // Non-blocking so that opening a FIFO never waits for a writer; the type
    // is read from the open descriptor so it cannot change in between.
    return adopt(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
}

std::optional<FileBody::Opened> FileBody::adopt(int descriptor) {
    struct stat status {};
    if (descriptor >= 0 && ::fstat(descriptor, &status) != 0) status.st_mode = 0;
    return adopt(descriptor, status);
}

std::optional<FileBody::Opened> FileBody::adopt(int descriptor, const struct stat& status) {
    if (descriptor < 0) return std::nullopt;
    // One allocation holds the descriptor and its count.
    struct Owned {
        explicit Owned(int fd) : descriptor(fd) {}
        Owned(const Owned&) = delete;
        Owned& operator=(const Owned&) = delete;
        ~Owned() { ::close(descriptor); }
        int descriptor;
    };
    const auto owned = std::make_shared<const Owned>(descriptor);
    if (!S_ISREG(status.st_mode)) return std::nullopt;
    return Opened{std::shared_ptr<const int>(owned, &owned->descriptor), static_cast<std::int64_t>(status.st_size)};
}

}  // namespace velmora
