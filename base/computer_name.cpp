#include "base/computer_name.h"

#include <unicode/brkiter.h>
#include <unicode/unistr.h>

#include <unistd.h>

#include <memory>
#include <sstream>

#include "base/atomic_file.h"

namespace velmora {
namespace {

std::string unquoted(std::string value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
        std::string inner;
        for (size_t i = 1; i + 1 < value.size(); ++i) {
            if (value[i] == '\\' && i + 2 < value.size()) ++i;
            inner += value[i];
        }
        return inner;
    }
    return value;
}

std::optional<std::string> systemHostName() {
    char buffer[256] = {};
    if (::gethostname(buffer, sizeof buffer - 1) != 0 || buffer[0] == '\0') return std::nullopt;
    std::string name(buffer);
    if (name == "localhost" || name == "(none)") return std::nullopt;
    return name;
}

}  // namespace

std::optional<std::string> prettyHostName(std::string_view machineInfo) {
    std::istringstream lines{std::string(machineInfo)};
    for (std::string line; std::getline(lines, line);) {
        const std::string_view prefix = "PRETTY_HOSTNAME=";
        if (line.rfind(prefix, 0) != 0) continue;
        std::string value = unquoted(line.substr(prefix.size()));
        if (!value.empty()) return value;
    }
    return std::nullopt;
}

std::optional<std::string> computerName() {
    if (auto info = readFile("/etc/machine-info")) {
        if (auto pretty = prettyHostName(*info)) return pretty;
    }
    return systemHostName();
}

std::optional<std::string> localHostName() {
    auto name = systemHostName();
    if (!name) return std::nullopt;
    // A fully qualified host name announces only its first label on the local network.
    return name->substr(0, name->find('.'));
}

std::string prefixWithinBytes(std::string_view text, size_t maxBytes) {
    if (text.size() <= maxBytes) return std::string(text);
    size_t end = maxBytes;
    // Step back over continuation bytes so no character is split.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return std::string(text.substr(0, end));
}

std::string prefixCharacters(std::string_view text, size_t count) {
    const icu::UnicodeString unicode =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> characters(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) return std::string(text);
    characters->setText(unicode);
    int32_t end = characters->first();
    for (size_t taken = 0; taken < count; ++taken) {
        const int32_t next = characters->next();
        if (next == icu::BreakIterator::DONE) return std::string(text);
        end = next;
    }
    std::string prefix;
    unicode.tempSubString(0, end).toUTF8String(prefix);
    return prefix;
}

}  // namespace velmora
