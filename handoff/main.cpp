// velmora-companion-share: a file manager's "Play on Apple TV". Each argument,
// in order, becomes one play link that the system's opener hands to the
// running program (or starts it): a path or "file:" URL as "path", made
// absolute against the working folder; an http or https link (scheme in any
// case) as "url", its text unchanged; anything else is skipped. It prints
// nothing and exits 0, also when nothing was usable: the file manager has no
// place to show a word.
//
// The opener is `gio open`, else `xdg-open` (outside a desktop session
// xdg-open gives unknown schemes to a text browser). VELMORA_SHARE_OPENER names
// another program, for tests.

#include <boost/url/parse.hpp>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "base/ascii_case.h"
#include "media/play_link.h"

extern char** environ;

namespace {

using velmora::PlayLinkItem;

std::optional<PlayLinkItem> itemFor(const std::string& argument) {
    if (argument.empty()) return std::nullopt;
    if (argument.starts_with('/')) return PlayLinkItem{PlayLinkItem::Kind::path, argument};
    if (const auto parsed = boost::urls::parse_absolute_uri(argument)) {
        const std::string scheme = velmora::asciiLowercased(parsed->scheme());
        if (scheme == "http" || scheme == "https") return PlayLinkItem{PlayLinkItem::Kind::url, argument};
        auto path = velmora::localFilePath(argument);
        if (!path) return std::nullopt;
        return PlayLinkItem{PlayLinkItem::Kind::path, std::move(*path)};
    }
    std::error_code error;
    const auto absolute = std::filesystem::absolute(argument, error);
    if (error) return std::nullopt;
    return PlayLinkItem{PlayLinkItem::Kind::path, absolute.lexically_normal().string()};
}

// Runs the program with its arguments, its output dropped, and waits for it.
// False when it could not be started.
bool runAndWait(std::vector<std::string> command) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (int descriptor : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
        posix_spawn_file_actions_addopen(&actions, descriptor, "/dev/null", descriptor == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
    std::vector<char*> argv;
    for (auto& part : command) argv.push_back(part.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    const int failure = ::posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failure != 0) return false;
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return true;
}

void open(const std::string& link) {
    if (const char* opener = std::getenv("VELMORA_SHARE_OPENER"); opener && *opener) {
        runAndWait({opener, link});
        return;
    }
    if (runAndWait({"gio", "open", link})) return;
    runAndWait({"xdg-open", link});
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> links;
    for (int i = 1; i < argc; ++i) {
        if (const auto item = itemFor(argv[i])) links.push_back(velmora::playLinkFor(*item));
    }
    // One at a time: the running program takes them in this order.
    for (const auto& link : links) open(link);
    return 0;
}
