#include "base/support_folders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <system_error>

namespace velmora {
namespace fs = std::filesystem;
namespace {

const char* const appFolderName = "Velmora Companion";

fs::path homeFolder() {
    const char* home = std::getenv("HOME");
    return home && *home ? fs::path(home) : fs::path("/");
}

fs::path xdgFolder(const char* variable, const char* fallbackUnderHome) {
    const char* value = std::getenv(variable);
    if (value && *value && fs::path(value).is_absolute()) return fs::path(value);
    return homeFolder() / fallbackUnderHome;
}

fs::path makeFolder(fs::path folder) {
    std::error_code ignored;
    fs::create_directories(folder, ignored);
    return folder;
}

}  // namespace

fs::path xdgDataHome() { return xdgFolder("XDG_DATA_HOME", ".local/share"); }
fs::path xdgCacheHome() { return xdgFolder("XDG_CACHE_HOME", ".cache"); }
fs::path xdgConfigHome() { return xdgFolder("XDG_CONFIG_HOME", ".config"); }

const fs::path& supportDirectory() {
    static const fs::path folder = [] {
        fs::path path = makeFolder(xdgDataHome() / appFolderName);
        ::chmod(path.c_str(), 0700);
        return path;
    }();
    return folder;
}

const fs::path& hlsCacheDirectory() {
    static const fs::path folder = makeFolder(xdgCacheHome() / appFolderName / "HLS");
    return folder;
}

const fs::path& configDirectory() {
    static const fs::path folder = [] {
        fs::path path = makeFolder(xdgConfigHome() / appFolderName);
        ::chmod(path.c_str(), 0700);
        return path;
    }();
    return folder;
}

std::optional<std::string> folderWriteProblem(const fs::path& folder) {
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) return error.message();
    std::string probe = (folder / ".write-test.XXXXXX").string();
    const int descriptor = ::mkstemp(probe.data());
    if (descriptor < 0) return std::string(std::strerror(errno));
    ::close(descriptor);
    ::unlink(probe.c_str());
    return std::nullopt;
}

std::int64_t directorySize(const fs::path& folder) {
    std::error_code error;
    fs::recursive_directory_iterator walk(folder, fs::directory_options::skip_permission_denied, error);
    if (error) return 0;
    std::int64_t total = 0;
    for (auto end = fs::recursive_directory_iterator(); walk != end; walk.increment(error)) {
        if (error) break;
        struct stat info {};
        if (::lstat(walk->path().c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
        total += static_cast<std::int64_t>(info.st_blocks) * 512;
    }
    return total;
}

}  // namespace velmora
