#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace velmora {

enum class LogLevel { debug, info, error };

// One value for a printf-style log message.
using LogArgument = std::variant<long long, unsigned long long, double, std::string>;

// Formats a printf-style message as the program's log shows it: "%{public}s"
// shows the text, a plain "%s" (or "%{private}d") shows "<private>", numbers
// are shown unless marked private. "%@" is taken as "%s".
std::string formatLogMessage(std::string_view format, const std::vector<LogArgument>& arguments);

class Logger {
public:
    explicit Logger(std::string category) : category_(std::move(category)) {}

    const std::string& category() const { return category_; }

    template <typename... Args>
    void log(std::string_view format, const Args&... args) const {
        emit(LogLevel::info, format, {toArgument(args)...});
    }
    template <typename... Args>
    void error(std::string_view format, const Args&... args) const {
        emit(LogLevel::error, format, {toArgument(args)...});
    }
    template <typename... Args>
    void debug(std::string_view format, const Args&... args) const {
        emit(LogLevel::debug, format, {toArgument(args)...});
    }

private:
    template <typename T>
    static LogArgument toArgument(const T& value) {
        if constexpr (std::is_same_v<T, bool>) {
            return static_cast<long long>(value);
        } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
            return static_cast<long long>(value);
        } else if constexpr (std::is_integral_v<T>) {
            return static_cast<unsigned long long>(value);
        } else if constexpr (std::is_floating_point_v<T>) {
            return static_cast<double>(value);
        } else {
            return std::string(std::string_view(value));
        }
    }

    void emit(LogLevel level, std::string_view format, const std::vector<LogArgument>& arguments) const;

    std::string category_;
};

const Logger& serverLog();
const Logger& transcodeLog();
const Logger& remoteLog();
const Logger& updatesLog();

// Sends every log line of this process to `sink` (category, message) while it
// lives, instead of the journal; for tests.
class LogCapture {
public:
    using Sink = std::function<void(const std::string& category, const std::string& message)>;
    explicit LogCapture(Sink sink);
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;
};

}  // namespace velmora
