/*
 * Holds texts that differ between two desktops in one compile-time table and hands them out by
 * key. A screen calls platformText and gets the Linux text; platformWords gives the whole table,
 * with the other desktop's wording and the reasons, to code that has to go through the rows.
 * Nothing ties the keys to their callers at compile time: after a row is renamed the program still
 * builds, but a call with the old key throws when its text is needed.
 */
#include "ui/present/platform_words.h"

#include <array>
#include <stdexcept>
#include <string>

namespace velmora::ui {

namespace {

// Fields go by position: key, written, here, why. All four are string views, so swapped ones still
// compile. The count has to follow the rows: a 24th row doesn't build with a count of 23, while a
// count too high adds rows with an empty key. Keys are case-sensitive: thisComputer goes inside a
// sentence, ThisComputer at its start. An empty third field, as in dockSwitch and bundledLicences,
// means the screen leaves that element out. noHardwareDecoder starts with a colon, so it has to
// follow other text.
constexpr std::array<PlatformWord, 23> table{{
    {"thisComputer", "this Mac", "this computer", "the program runs on a Linux computer"},
    {"ThisComputer", "This Mac", "This computer", "the program runs on a Linux computer"},
    {"showInFileManager", "Show in Finder", "Show in File Manager", "the desktop's file manager shows the item"},
    {"keptSecret", "The companion keeps it in your Keychain.", "The companion keeps it on this computer, where only you can read it.",
     "secrets are files only the user can read"},
    {"decodeSwitch", "Decode in software when this Mac has no hardware decoder",
     "Decode in software when this computer has no hardware decoder", "the program runs on a Linux computer"},
    {"decodeExplanation", "Encoding always runs on VideoToolbox's hardware encoder. Some codecs, like AV1 on Macs before M3, have no "
     "hardware decoder: with this off, those videos aren't transcoded.",
     "Encoding runs in software (x264, x265); decoding goes through VA-API where the graphics chip offers it. Some "
     "codecs, like AV1 on older graphics chips, have no hardware decoder: with this off, those videos aren't "
     "transcoded.",
     "Linux encodes with x264 and x265 and decodes through VA-API"},
    {"dockSwitch", "Show in the Dock", "", "Linux has no activation policy: no switch"},
    {"keepsServing", "Velmora Companion keeps serving the Apple TV from the menu bar when its window is closed.",
     "Velmora Companion keeps serving the Apple TV when its window is closed. Open it again to show the window.",
     "without a tray icon, starting the program again shows its window"},
    {"networkRefused", "Velmora Companion isn't allowed on the local network: System Settings \u2192 Privacy & Security \u2192 Local "
     "Network.",
     "Velmora Companion can't search the local network: the system refused the search.",
     "Linux has no local network privacy setting to open"},
    {"panelNetworkRefused", "Local Network access is off for this app", "The system refused the search for Apple TVs",
     "Linux has no local network privacy setting"},
    {"bundledLicences", "Includes FFmpeg (LGPL 2.1) and dav1d (BSD).", "", "the system's ffmpeg is used, none is shipped"},
    {"ffmpegNote", "The companion uses its own ffmpeg, or the one in a folder you choose.",
     "The companion uses the system's ffmpeg, or the one in a folder you choose.", "the system's ffmpeg is used"},
    {"transcodingSubtitle",
     "Videos the Apple TV can't decode are converted on this Mac's VideoToolbox encoder, a few seconds ahead of "
     "playback. Everything else plays untouched.",
     "Videos the Apple TV can't decode are converted by ffmpeg on this computer, a few seconds ahead of playback. "
     "Everything else plays untouched.",
     "Linux encodes in software with x264 and x265"},
    {"encoderCaption", "VideoToolbox, hardware only", "x265 and x264, in software",
     "the encoders are the located ffmpeg's libx265 and libx264"},
    {"builtWithout", "Built without VideoToolbox", "Built without x265 and x264",
     "names whichever of libx265 and libx264 the located ffmpeg lacks"},
    {"noHardwareDecoder", ": no hardware support on this Mac", ": no hardware support on this computer",
     "the program runs on a Linux computer"},
    {"softwareDecodeOn",
     "Codecs without a hardware decoder on this Mac are decoded in software (dav1d, libvpx); encoding stays on "
     "VideoToolbox.",
     "Codecs without a hardware decoder on this computer are decoded in software; encoding runs in software too.",
     "Linux decodes through VA-API where it can and encodes with x264 and x265"},
    {"softwareDecodeOff", "Software decoding is off: codecs without a hardware decoder on this Mac aren't transcoded.",
     "Software decoding is off: codecs without a hardware decoder on this computer aren't transcoded.",
     "the program runs on a Linux computer"},
    {"ffmpegMissing", "Install Velmora Companion again, or choose a folder in Settings.",
     "Install the ffmpeg package, or choose a folder in Settings.", "the system's ffmpeg is used, none is shipped"},
    {"previewTooltip", "Watch the stream on this Mac", "Watch the stream on this computer",
     "the program runs on a Linux computer"},
    {"openShortcut", "Command-O", "Ctrl+O", "Linux desktops use the Control key"},
    {"browseNotRunning", "macOS didn't let the app search for Apple TVs", "Bonjour isn't running on this computer",
     "on Linux the search goes through avahi-daemon, and this code means it is not running"},
    {"browseNotRunningDetail", "Quit Velmora Companion and open it again. Apple TVs added by address still work.",
     "Install or start avahi-daemon, the system's Bonjour service, then look again. Apple TVs added by address "
     "still work.",
     "opening the program again does not start the daemon"},
}};

}  // namespace

// The span points into the table, which lives as long as the program, so a caller may keep it and
// the views in its rows without copying. Rows come in the order they are written above.
std::span<const PlatformWord> platformWords() {
    return table;
}

// Searches from the top, so of two rows with the same key only the first could be reached. A row
// with an empty Linux text counts as found: platformText("dockSwitch") returns "" and doesn't
// throw, and the caller has to leave the switch out itself.
std::string platformText(std::string_view key) {
    for (const auto& word : table) {
        if (word.key == key) return std::string(word.here);
    }
    // An empty string can't stand for an unknown key, because it already means a text that is not
    // shown on Linux. The message names the key.
    throw std::out_of_range("no platform word " + std::string(key));
}

}  // namespace velmora::ui
