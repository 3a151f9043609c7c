#pragma once

// The settings window's rules: the port field, the busy-port note, the update footnote,
// the transcoding captions and the Apple TV notes.
//
//   wholeNumber("+8080")          // 8080; " 8080", "8080 ", "" and "12a" give none
//   applyEnabled("8080", 8790)    // true; the same number as stored gives false
//   portToApply("80")             // none: outside 1024…65535, ignored without a word

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "model/screen_values.h"
#include "model/settings_store.h"

namespace velmora::ui {

// One optional sign and decimal digits, nothing else, within a signed 64-bit integer.
std::optional<std::int64_t> wholeNumber(std::string_view text);
// "Apply" is enabled for a whole number other than the stored port, whatever its range.
bool applyEnabled(std::string_view text, std::int64_t storedPort);
// The port that applying the text stores and restarts the server on; none changes nothing.
std::optional<std::int64_t> portToApply(std::string_view text);
inline constexpr std::int64_t lowestPort = 1024;
inline constexpr std::int64_t highestPort = 65535;

// "Port 8790 was busy; the server uses 8791.", only while the server runs on another port.
std::optional<std::string> busyPortNote(std::optional<std::uint16_t> serverPort, std::int64_t storedPort);

// The caption under the General switches: the program keeps serving when its window closes.
std::string keepsServingCaption(bool trayIcon);

// "Last checked yesterday. A new version installs when nothing is playing, or when you quit."
std::string updatesFootnote(bool checksAutomatically, bool installsAutomatically,
                            std::optional<std::chrono::system_clock::time_point> lastCheck,
                            std::chrono::system_clock::time_point now);

std::string qualityCaption(TranscodeSettings::Quality quality);
std::string qualityExplanation(TranscodeSettings::Quality quality);

// The cache stepper: 2…500 GB in steps of 2.
inline constexpr std::int64_t cacheStepperMinimum = 2;
inline constexpr std::int64_t cacheStepperMaximum = 500;
inline constexpr std::int64_t cacheStepperStep = 2;
std::int64_t cacheStep(std::int64_t value, bool up);
std::string cacheLimitLabel(std::int64_t gigabytes);

// "6.1 — /usr/bin/ffmpeg", "6.1, built in"; none when no tools are in use ("Not found").
std::optional<std::string> toolsDescription(const std::optional<FFmpegTools>& tools);

std::string decodeSwitchTitle();
std::string decodeExplanation();
// Under the ffmpeg buttons: which ffmpeg the program uses.
std::string ffmpegNote();

// The note above the found Apple TVs: the refused search, the empty list, or none.
struct FoundNote {
    std::string text;
    bool warning = false;  // in the warning colour
    bool operator==(const FoundNote&) const = default;
};
std::optional<FoundNote> foundTVsNote(const std::optional<TVBrowser::Problem>& problem, bool noneFound);
std::optional<std::string> addedTVsNote(bool noneAdded);
// "den.local:8790" style: host, colon, port in plain digits.
std::string tvAddress(const AppleTV& tv);

}  // namespace velmora::ui
