/*
 * Closes owned descriptors on destruction and before a move assignment takes over another, and
 * turns errno values into exceptions.
 */
#include "base/unique_fd.h"

#include <unistd.h>

#include <string>
#include <system_error>

namespace velmora {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    // Without this check, moving an object to itself would close its descriptor and then keep the
    // dead number.
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.release();
    }
    return *this;
}

UniqueFd::~UniqueFd() {
    if (fd_ >= 0) ::close(fd_);
}

void throwErrno(int code, std::string_view what) {
    throw std::system_error(code, std::generic_category(), std::string(what));
}

}  // namespace velmora
