/*
 * Turns the settings window's raw inputs into the texts it shows and the values it may store. The
 * port field's text goes through `wholeNumber` on two paths: `applyEnabled` asks whether it is a
 * different number, and `portToApply` adds the range check before giving a port. The other
 * functions mostly build captions from their arguments, some with sentences from `platformText`.
 * Nothing is stored here, so the caller has to act on the returned values.
 */
#include "ui/present/settings.h"

#include <algorithm>
#include <charconv>

#include "ui/present/formats.h"
#include "ui/present/platform_words.h"

namespace velmora::ui {

// One sign at most is stripped, so "+-5" still has a "-" among its digits and gives none, as do a
// lone sign and an empty text.
std::optional<std::int64_t> wholeNumber(std::string_view text) {
    std::string_view digits = text;
    const bool negative = !digits.empty() && digits.front() == '-';
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    // Parsed with its sign so that the lowest 64-bit number fits too.
    std::string signedDigits = (negative ? "-" : "") + std::string(digits);
    std::int64_t value = 0;
    // `from_chars` accepts a leading minus but no plus, which is why "+8080" reaches it as "8080".
    const auto [end, error] = std::from_chars(signedDigits.data(), signedDigits.data() + signedDigits.size(), value);
    // The text is all digits after its sign by now, so a failure here means overflow:
    // 9223372036854775808 gives none.
    if (error != std::errc() || end != signedDigits.data() + signedDigits.size()) return std::nullopt;
    return value;
}

bool applyEnabled(std::string_view text, std::int64_t storedPort) {
    const auto number = wholeNumber(text);
    // Numbers are compared, not texts: with 8790 stored, "+8790" and "08790" leave the button
    // disabled.
    return number && *number != storedPort;
}

std::optional<std::int64_t> portToApply(std::string_view text) {
    const auto number = wholeNumber(text);
    // Both bounds are included: 1024 and 65535 pass, 1023 and 65536 give none.
    if (!number || *number < lowestPort || *number > highestPort) return std::nullopt;
    return number;
}

std::optional<std::string> busyPortNote(std::optional<std::uint16_t> serverPort, std::int64_t storedPort) {
    if (!serverPort || *serverPort == storedPort) return std::nullopt;
    return "Port " + std::to_string(storedPort) + " was busy; the server uses " + std::to_string(*serverPort) + ".";
}

std::string keepsServingCaption(bool trayIcon) {
    if (trayIcon) return "Velmora Companion keeps serving the Apple TV from its tray icon when its window is closed.";
    return platformText("keepsServing");
}

std::string updatesFootnote(bool checksAutomatically, bool installsAutomatically,
                            std::optional<std::chrono::system_clock::time_point> lastCheck,
                            std::chrono::system_clock::time_point now) {
    // The automatic sentence needs both switches; installing without checking still gives the
    // manual one.
    const std::string policy = checksAutomatically && installsAutomatically
                                   ? "A new version installs when nothing is playing, or when you quit."
                                   : "A new version is installed only when you choose Install.";
    if (!lastCheck) return policy;
    return "Last checked " + relativeDate(*lastCheck, now) + ". " + policy;
}

std::string qualityCaption(TranscodeSettings::Quality quality) {
    switch (quality) {
        case TranscodeSettings::Quality::efficient: return "Efficient";
        case TranscodeSettings::Quality::balanced: return "Balanced";
        case TranscodeSettings::Quality::high: return "High";
    }
    // Reached only by a value outside the enumeration.
    return "Balanced";
}

std::string qualityExplanation(TranscodeSettings::Quality quality) {
    switch (quality) {
        case TranscodeSettings::Quality::efficient: return "Smaller streams for busy Wi\u2011Fi.";
        case TranscodeSettings::Quality::balanced: return "Close to the source on a good network.";
        case TranscodeSettings::Quality::high: return "The most bits; best on Ethernet.";
    }
    return "";
}

std::int64_t cacheStep(std::int64_t value, bool up) {
    const std::int64_t next = value + (up ? cacheStepperStep : -cacheStepperStep);
    // Clamping comes after the step: 500 up becomes 502 and returns to 500, 2 down becomes 0 and
    // returns to 2. An odd value is not rounded, so 7 up gives 9.
    return std::clamp(next, cacheStepperMinimum, cacheStepperMaximum);
}

std::string cacheLimitLabel(std::int64_t gigabytes) {
    return "Keep up to " + std::to_string(gigabytes) + " GB of segments";
}

std::optional<std::string> toolsDescription(const std::optional<FFmpegTools>& tools) {
    if (!tools) return std::nullopt;
    if (tools->isBundled()) return tools->version + ", built in";
    return tools->version + " \u2014 " + tools->ffmpeg.string();
}

std::optional<FoundNote> foundTVsNote(const std::optional<TVBrowser::Problem>& problem, bool noneFound) {
    // A refused search wins over the empty list; other problems fall through and give at most the
    // "None yet" note.
    if (problem && problem->type == TVBrowser::Problem::Type::localNetworkDenied) {
        return FoundNote{platformText("networkRefused"),
                         true};
    }
    if (noneFound) return FoundNote{"None yet. Open Velmora on the Apple TV with Web Remote on.", false};
    return std::nullopt;
}

std::optional<std::string> addedTVsNote(bool noneAdded) {
    if (!noneAdded) return std::nullopt;
    return "Add one from Play on Apple TV \u2192 Add by Address.";
}

std::string tvAddress(const AppleTV& tv) {
    return tv.host + ":" + std::to_string(tv.port);
}

}  // namespace velmora::ui

namespace velmora::ui {

std::string decodeSwitchTitle() {
    return platformText("decodeSwitch");
}

std::string decodeExplanation() {
    return platformText("decodeExplanation");
}

std::string ffmpegNote() {
    return platformText("ffmpegNote");
}

}  // namespace velmora::ui
