#include "base/stored_file.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <stdio.h>
#include <system_error>
#include <tuple>

#include "base/atomic_file.h"
#include "base/unique_fd.h"

namespace velmora {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view unreadableMark = ".unreadable-";
// A second a program writes many copies in is one gone wrong: past this, give up.
constexpr int attemptLimit = 100;

std::chrono::system_clock::time_point nowOf(const WallClock& clock) {
    return clock ? clock() : std::chrono::system_clock::now();
}

bool isDigits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The attempt number of a copy's name ("YYYYMMDD-HHMMSS" or "YYYYMMDD-HHMMSS-N"), 0 when it is no copy.
int attemptOf(std::string_view stamp) {
    if (stamp.size() < 15 || !isDigits(stamp.substr(0, 8)) || stamp[8] != '-' || !isDigits(stamp.substr(9, 6)))
        return 0;
    if (stamp.size() == 15) return 1;
    const std::string_view attempt = stamp.substr(15);
    if (attempt.size() < 2 || attempt.size() > 4 || attempt[0] != '-' || attempt[1] == '0' ||
        !isDigits(attempt.substr(1)))
        return 0;
    return std::stoi(std::string(attempt.substr(1)));
}

std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    for (const fs::directory_iterator end; !error && entries != end; entries.increment(error))
        names.push_back(entries->path().filename().string());
    return names;
}

void removeSurplusCopies(const fs::path& file) {
    const fs::path folder = file.parent_path();
    for (const auto& name : surplusUnreadableCopies(file.filename().string(), namesIn(folder))) {
        std::error_code ignored;
        fs::remove(folder / name, ignored);
    }
}

// Renames `from` to `to` unless `to` exists; false when it does.
bool renameWithoutReplacing(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno == EEXIST) return false;
    if (errno != EINVAL && errno != ENOSYS) throwErrno(errno, "rename " + from.string());
    // A file system without the flag: a hard link fails just as well on a taken name.
    if (::link(from.c_str(), to.c_str()) != 0) {
        if (errno == EEXIST) return false;
        throwErrno(errno, "link " + from.string());
    }
    ::unlink(from.c_str());
    return true;
}

// Moves `from` to the first free copy name of `file`.
fs::path moveToFreeCopyName(const fs::path& from, const fs::path& file, std::chrono::system_clock::time_point now) {
    const std::string name = file.filename().string();
    for (int attempt = 1; attempt <= attemptLimit; ++attempt) {
        const fs::path copy = file.parent_path() / unreadableCopyName(name, now, attempt);
        if (renameWithoutReplacing(from, copy)) return copy;
    }
    throwErrno(EEXIST, "rename " + from.string());
}

void keepAside(const fs::path& file, const std::string& reason, const Logger& log, const WallClock& clock) {
    fs::path aside;
    try {
        aside = moveToUnreadableCopy(file, nowOf(clock));
    } catch (const std::exception& error) {
        log.error("Couldn't read %{public}s (%{public}s), nor keep it aside: %{public}s", file.string(), reason,
                  std::string(error.what()));
        return;
    }
    log.error("Couldn't read %{public}s (%{public}s); kept it as %{public}s and started without it.", file.string(),
              reason, aside.string());
}

}  // namespace

std::string unreadableCopyName(std::string_view name, std::chrono::system_clock::time_point now, int attempt) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm utc{};
    ::gmtime_r(&seconds, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &utc);
    std::string copy(name);
    copy += unreadableMark;
    copy += stamp;
    if (attempt > 1) copy += "-" + std::to_string(attempt);
    return copy;
}

std::string freeUnreadableCopyName(std::string_view name, const std::vector<std::string>& taken,
                                   std::chrono::system_clock::time_point now) {
    for (int attempt = 1;; ++attempt) {
        std::string copy = unreadableCopyName(name, now, attempt);
        if (std::find(taken.begin(), taken.end(), copy) == taken.end()) return copy;
    }
}

std::vector<std::string> unreadableCopyNames(std::string_view name, const std::vector<std::string>& names) {
    const std::string prefix = std::string(name) + std::string(unreadableMark);
    std::vector<std::tuple<std::string, int, std::string>> copies;
    for (const auto& candidate : names) {
        if (!candidate.starts_with(prefix)) continue;
        const std::string_view stamp = std::string_view(candidate).substr(prefix.size());
        if (const int attempt = attemptOf(stamp))
            copies.emplace_back(std::string(stamp.substr(0, 15)), attempt, candidate);
    }
    std::sort(copies.begin(), copies.end());
    std::vector<std::string> ordered;
    for (auto& copy : copies) ordered.push_back(std::move(std::get<2>(copy)));
    return ordered;
}

std::vector<std::string> surplusUnreadableCopies(std::string_view name, const std::vector<std::string>& names) {
    std::vector<std::string> copies = unreadableCopyNames(name, names);
    if (copies.size() <= keptUnreadableCopies) return {};
    copies.resize(copies.size() - keptUnreadableCopies);
    return copies;
}

std::vector<fs::path> unreadableCopies(const fs::path& file) {
    std::vector<fs::path> copies;
    for (const auto& name : unreadableCopyNames(file.filename().string(), namesIn(file.parent_path())))
        copies.push_back(file.parent_path() / name);
    return copies;
}

fs::path moveToUnreadableCopy(const fs::path& file, std::chrono::system_clock::time_point now) {
    const fs::path copy = moveToFreeCopyName(file, file, now);
    removeSurplusCopies(file);
    return copy;
}

fs::path writeUnreadableCopy(const fs::path& file, std::string_view bytes, std::chrono::system_clock::time_point now) {
    // Written whole under a name no copy has, then moved to a free copy name.
    fs::path staging = file.parent_path() / ("." + file.filename().string() + ".unreadable-staging");
    writeFileAtomically(staging, bytes);
    try {
        const fs::path copy = moveToFreeCopyName(staging, file, now);
        removeSurplusCopies(file);
        return copy;
    } catch (...) {
        ::unlink(staging.c_str());
        throw;
    }
}

bool readStoredFile(const fs::path& file, const std::function<void(const std::string&)>& parse, const Logger& log,
                    const WallClock& clock) {
    std::ifstream stream(file, std::ios::binary);
    if (!stream) {
        const int error = errno;
        std::error_code ignored;
        if (!fs::exists(file, ignored)) return false;
        keepAside(file, error ? std::strerror(error) : "it cannot be opened", log, clock);
        return false;
    }
    std::ostringstream buffer;
    buffer << stream.rdbuf();
    if (stream.bad()) {
        keepAside(file, "it cannot be read", log, clock);
        return false;
    }
    try {
        parse(buffer.str());
        return true;
    } catch (const std::exception& error) {
        keepAside(file, error.what(), log, clock);
        return false;
    }
}

std::string jsonErrorReason(const std::exception& error) {
    // The library's own prefix ("[json.exception.parse_error.101] ") means nothing to a reader of the log.
    std::string_view reason = error.what();
    if (const auto end = reason.find("] "); reason.starts_with("[json.exception") && end != reason.npos)
        reason.remove_prefix(end + 2);
    return std::string(reason);
}

nlohmann::json parseStoredJSON(const std::string& text) {
    try {
        return nlohmann::json::parse(text);
    } catch (const nlohmann::json::parse_error& error) {
        throw std::runtime_error(jsonErrorReason(error));
    }
}

void keepCopyOfStoredFile(const fs::path& file, std::string_view bytes, std::string_view reason, const Logger& log,
                          const WallClock& clock) {
    fs::path copy;
    try {
        copy = writeUnreadableCopy(file, bytes, nowOf(clock));
    } catch (const std::exception& error) {
        log.error("Couldn't keep a copy of %{public}s: %{public}s", file.string(), std::string(error.what()));
        return;
    }
    log.error("Skipped what does not read in %{public}s (%{public}s); kept the whole file as %{public}s.",
              file.string(), std::string(reason), copy.string());
}

}  // namespace velmora
