#pragma once

// The one table of wording written for another desktop and the text shown here, with
// why. Screens take such texts from here; a test keeps the other desktop's words out
// of every other file of ui/ and app/.
//
//   platformText("showInFileManager")   // "Show in File Manager"

#include <span>
#include <string>
#include <string_view>

namespace velmora::ui {

struct PlatformWord {
    std::string_view key;      // what the code asks for
    std::string_view written;  // as written for the other desktop
    std::string_view here;     // shown on Linux; empty: not shown at all
    std::string_view why;
};

std::span<const PlatformWord> platformWords();
// The text shown here for the row `key`; throws std::out_of_range for an unknown key.
std::string platformText(std::string_view key);

}  // namespace velmora::ui
