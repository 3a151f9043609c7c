#include "base/stored_file.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "base/atomic_file.h"

namespace velmora {
namespace {

void keepAside(const std::filesystem::path& file, const std::string& reason, const Logger& log) {
    const std::filesystem::path aside = unreadableFile(file);
    if (std::rename(file.c_str(), aside.c_str()) != 0) {
        log.error("Couldn't read %{public}s (%{public}s), nor keep it as %{public}s: %{public}s", file.string(), reason,
                  aside.string(), std::string(std::strerror(errno)));
        return;
    }
    log.error("Couldn't read %{public}s (%{public}s); kept it as %{public}s and started without it.", file.string(),
              reason, aside.string());
}

}  // namespace

std::filesystem::path unreadableFile(const std::filesystem::path& file) {
    std::filesystem::path aside = file;
    aside += ".unreadable";
    return aside;
}

bool readStoredFile(const std::filesystem::path& file, const std::function<void(const std::string&)>& parse,
                    const Logger& log) {
    std::ifstream stream(file, std::ios::binary);
    if (!stream) {
        const int error = errno;
        std::error_code ignored;
        if (!std::filesystem::exists(file, ignored)) return false;
        keepAside(file, error ? std::strerror(error) : "it cannot be opened", log);
        return false;
    }
    std::ostringstream buffer;
    buffer << stream.rdbuf();
    if (stream.bad()) {
        keepAside(file, "it cannot be read", log);
        return false;
    }
    try {
        parse(buffer.str());
        return true;
    } catch (const std::exception& error) {
        keepAside(file, error.what(), log);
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

void keepCopyOfStoredFile(const std::filesystem::path& file, std::string_view bytes, std::string_view reason,
                          const Logger& log) {
    const std::filesystem::path aside = unreadableFile(file);
    try {
        writeFileAtomically(aside, bytes);
    } catch (const std::exception& error) {
        log.error("Couldn't keep a copy of %{public}s as %{public}s: %{public}s", file.string(), aside.string(),
                  error.what());
        return;
    }
    log.error("Skipped what does not read in %{public}s (%{public}s); kept the whole file as %{public}s.",
              file.string(), std::string(reason), aside.string());
}

}  // namespace velmora
