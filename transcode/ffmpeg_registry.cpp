#include "transcode/ffmpeg_registry.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <charconv>
#include <csignal>
#include <mutex>
#include <span>
#include <string>
#include <system_error>

#include "base/atomic_file.h"
#include "base/child_process.h"
#include "base/log.h"
#include "base/stored_file.h"
#include "base/support_folders.h"
#include "base/utf8_text.h"

namespace velmora {
namespace {

std::mutex& registryLock() {
    static std::mutex lock;
    return lock;
}

struct RegistryText {
    std::set<std::int32_t> pids;
    bool onlyNumbers = true;  // empty lines aside
};

RegistryText readRegistryText(std::string_view text) {
    RegistryText read;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (line.empty()) continue;
        if (line.starts_with('+') && !line.starts_with("+-")) line.remove_prefix(1);
        std::int32_t pid = 0;
        const auto [rest, error] = std::from_chars(line.data(), line.data() + line.size(), pid);
        if (!line.empty() && error == std::errc() && rest == line.data() + line.size())
            read.pids.insert(pid);
        else
            read.onlyNumbers = false;
    }
    return read;
}

// The listed numbers are still reaped when other lines are bad; the file is kept whole beside it.
std::set<std::int32_t> readRegistry() {
    const std::filesystem::path file = ffmpegRegistryPath();
    RegistryText read;
    readStoredFile(
        file,
        [&](const std::string& text) {
            read = readRegistryText(text);
            if (!read.onlyNumbers) keepCopyOfStoredFile(file, text, "a line is not a process number", transcodeLog());
        },
        transcodeLog());
    return read.pids;
}

void writeRegistry(const std::set<std::int32_t>& pids) {
    std::string text;
    for (std::int32_t pid : pids) {
        if (!text.empty()) text += '\n';
        text += std::to_string(pid);
    }
    try {
        writeFileAtomically(ffmpegRegistryPath(), text);
    } catch (const std::exception& error) {
        transcodeLog().error("Couldn't write the ffmpeg registry: %{public}s", error.what());
    }
}

// The file name of the program that process `pid` runs, when we may see it.
// An executable replaced on disk (a package upgrade) reads as "PATH (deleted)".
std::optional<std::string> executableName(pid_t pid) {
    std::array<char, 4096> buffer{};
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    const ssize_t length = ::readlink(link.c_str(), buffer.data(), buffer.size() - 1);
    if (length <= 0) return std::nullopt;
    std::string path = decodeCString(std::span<const char>(buffer.data(), static_cast<size_t>(length)));
    constexpr std::string_view deleted = " (deleted)";
    if (path.ends_with(deleted)) path.resize(path.size() - deleted.size());
    return std::filesystem::path(path).filename().string();
}

void killIfFFmpeg(std::int32_t pid) {
    // Pinning the process first means a number reused after the name check
    // can't redirect the signals to another program.
    if (pid <= 0) return;
    UniqueFd pinned;
    try {
        pinned = openPidfd(pid);
    } catch (const std::system_error&) {
        return;  // Gone already, or not ours to see.
    }
    if (executableName(pid) != "ffmpeg") return;
    ::syscall(SYS_pidfd_send_signal, pinned.get(), SIGCONT, nullptr, 0);
    ::syscall(SYS_pidfd_send_signal, pinned.get(), SIGKILL, nullptr, 0);
}

}  // namespace

std::filesystem::path ffmpegRegistryPath() { return supportDirectory() / "running-ffmpeg.txt"; }

std::set<std::int32_t> parseFFmpegRegistry(std::string_view text) { return readRegistryText(text).pids; }

void registerFFmpegPID(std::int32_t pid) {
    std::lock_guard guard(registryLock());
    auto pids = readRegistry();
    pids.insert(pid);
    writeRegistry(pids);
}

void unregisterFFmpegPID(std::int32_t pid) {
    std::lock_guard guard(registryLock());
    auto pids = readRegistry();
    pids.erase(pid);
    writeRegistry(pids);
}

void reapStaleFFmpeg() {
    std::lock_guard guard(registryLock());
    for (std::int32_t pid : readRegistry()) killIfFFmpeg(pid);
    writeRegistry({});
}

}  // namespace velmora
