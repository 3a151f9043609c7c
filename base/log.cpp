/*
 * Turns printf-style messages with typed arguments into log lines and hands them to a capture
 * sink, the systemd journal or standard error. A Logger's call arrives in emit, which has
 * formatLogMessage build the text, private values already masked, before a destination is chosen.
 * An active capture takes the line and nothing else sees it. Otherwise it goes to the journal if
 * its socket exists and, unless it is a debug line, to standard error when there is no journal or
 * a terminal is watching. The capture is shared by the whole process under one mutex.
 */
#include "base/log.h"

#include <systemd/sd-journal.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <syslog.h>

namespace velmora {
namespace {

const char* const logSubsystem = "eu.vexo.VelmoraCompanion";

// Guards the pointer below and is held while the sink runs, so a sink must not log: the mutex is
// not recursive.
std::mutex captureMutex;
LogCapture::Sink* activeCapture = nullptr;

bool journalReachable() {
    // Looked up once, for the first line that no capture takes, and the result is kept for the
    // life of the process.
    static const bool reachable = [] {
        struct stat info {};
        return ::stat("/run/systemd/journal/socket", &info) == 0;
    }();
    return reachable;
}

bool stderrIsTerminal() {
    static const bool terminal = ::isatty(STDERR_FILENO) == 1;
    return terminal;
}

// Such letters are skipped in a format because integer arguments arrive widened to long long;
// formatOne puts in its own "ll" instead.
bool isLengthModifier(char c) {
    return c == 'h' || c == 'l' || c == 'z' || c == 'j' || c == 't' || c == 'q' || c == 'L';
}

// The stored type of the argument decides how it is printed, not the conversion alone, so text
// given to %d never reaches snprintf and is returned as it is. `spec` holds the percent sign,
// flags, width and precision.
std::string formatOne(std::string spec, char conversion, const LogArgument& argument) {
    char buffer[128];
    std::string text;
    auto print = [&](const std::string& fullSpec, auto value) {
        int length = std::snprintf(buffer, sizeof buffer, fullSpec.c_str(), value);
        // snprintf returns the length the full text would have had, so it is capped at the 127
        // characters the buffer holds; a negative result, an error, gives empty text.
        text.assign(buffer, static_cast<size_t>(std::max(0, std::min<int>(length, sizeof buffer - 1))));
    };
    switch (conversion) {
        case 'd':
        case 'i':
            if (auto* value = std::get_if<long long>(&argument))
                print(spec + "lld", *value);
            else if (auto* unsignedValue = std::get_if<unsigned long long>(&argument))
                print(spec + "llu", *unsignedValue);
            else if (auto* real = std::get_if<double>(&argument))
                print(spec + "lld", static_cast<long long>(*real));
            else
                text = std::get<std::string>(argument);
            return text;
        case 'u':
        case 'x':
        case 'X':
        case 'o': {
            unsigned long long value = 0;
            if (auto* signedValue = std::get_if<long long>(&argument))
                value = static_cast<unsigned long long>(*signedValue);
            else if (auto* unsignedValue = std::get_if<unsigned long long>(&argument))
                value = *unsignedValue;
            else if (auto* real = std::get_if<double>(&argument))
                value = static_cast<unsigned long long>(*real);
            else
                return std::get<std::string>(argument);
            print(spec + "ll" + conversion, value);
            return text;
        }
        case 'f':
        case 'F':
        case 'e':
        case 'E':
        case 'g':
        case 'G': {
            double value = 0;
            if (auto* real = std::get_if<double>(&argument))
                value = *real;
            else if (auto* signedValue = std::get_if<long long>(&argument))
                value = static_cast<double>(*signedValue);
            else if (auto* unsignedValue = std::get_if<unsigned long long>(&argument))
                value = static_cast<double>(*unsignedValue);
            else
                return std::get<std::string>(argument);
            print(spec + conversion, value);
            return text;
        }
        default:
            if (auto* string = std::get_if<std::string>(&argument)) return *string;
            if (auto* signedValue = std::get_if<long long>(&argument)) return std::to_string(*signedValue);
            if (auto* unsignedValue = std::get_if<unsigned long long>(&argument)) return std::to_string(*unsignedValue);
            return std::to_string(std::get<double>(argument));
    }
}

}  // namespace

// Copies plain characters and replaces each specifier with the next argument in order. "%{public}s
// took %dms" with "scan" and 12 gives "scan took 12ms"; without the public mark it gives
// "<private> took 12ms".
std::string formatLogMessage(std::string_view format, const std::vector<LogArgument>& arguments) {
    std::string out;
    size_t next = 0;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%') {
            out += format[i];
            continue;
        }
        if (i + 1 < format.size() && format[i + 1] == '%') {
            out += '%';
            ++i;
            continue;
        }
        size_t j = i + 1;
        bool isPublic = false;
        bool isPrivate = false;
        if (j < format.size() && format[j] == '{') {
            size_t close = format.find('}', j);
            if (close == std::string_view::npos) break;
            std::string_view privacy = format.substr(j + 1, close - j - 1);
            // Just these exact words count; with another mark, text stays hidden and numbers stay
            // shown.
            isPublic = privacy == "public";
            isPrivate = privacy == "private";
            j = close + 1;
        }
        std::string spec = "%";
        while (j < format.size() && std::string_view("-+ #0123456789.").find(format[j]) != std::string_view::npos)
            spec += format[j++];
        while (j < format.size() && isLengthModifier(format[j])) ++j;
        if (j >= format.size()) break;
        char conversion = format[j];
        i = j;
        if (next >= arguments.size()) {
            out += "<missing>";
            continue;
        }
        // Taken before the privacy test, so that a masked value still uses up its argument and
        // later specifiers keep theirs.
        const LogArgument& argument = arguments[next++];
        bool isText = conversion == 's' || conversion == '@';
        if (isPrivate || (isText && !isPublic)) {
            out += "<private>";
            continue;
        }
        out += formatOne(spec, conversion == '@' ? 's' : conversion, argument);
    }
    return out;
}

void Logger::emit(LogLevel level, std::string_view format, const std::vector<LogArgument>& arguments) const {
    const std::string message = formatLogMessage(format, arguments);
    {
        std::lock_guard lock(captureMutex);
        if (activeCapture) {
            (*activeCapture)(category_, message);
            return;
        }
    }
    const int priority = level == LogLevel::error ? LOG_ERR : level == LogLevel::debug ? LOG_DEBUG : LOG_INFO;
    const bool journal = journalReachable();
    if (journal) {
        sd_journal_send("MESSAGE=%s", message.c_str(), "PRIORITY=%i", priority, "SYSLOG_IDENTIFIER=velmora-companion",
                        "VELMORA_SUBSYSTEM=%s", logSubsystem, "VELMORA_CATEGORY=%s", category_.c_str(), nullptr);
    }
    // A person who started the program in a terminal sees what it does there too.
    if (level == LogLevel::debug || (journal && !stderrIsTerminal())) return;
    std::fprintf(stderr, "%s: %s\n", category_.c_str(), message.c_str());
}

const Logger& serverLog() {
    static const Logger logger("server");
    return logger;
}
const Logger& transcodeLog() {
    static const Logger logger("transcode");
    return logger;
}
const Logger& remoteLog() {
    static const Logger logger("remote");
    return logger;
}
const Logger& updatesLog() {
    static const Logger logger("updates");
    return logger;
}

LogCapture::LogCapture(Sink sink) {
    std::lock_guard lock(captureMutex);
    activeCapture = new Sink(std::move(sink));
}

LogCapture::~LogCapture() {
    // Waits for an emit that is inside the sink, so the sink is not destroyed while it runs.
    std::lock_guard lock(captureMutex);
    delete activeCapture;
    activeCapture = nullptr;
}

}  // namespace velmora
