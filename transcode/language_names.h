#pragma once

// Language codes of audio and subtitle tracks as ffprobe reports them, made
// uniform, and the names the user reads for them. Names come from the
// locale database in the user's current locale. Nothing here fails.

#include <optional>
#include <string>
#include <string_view>

namespace velmora {

// The ISO 639-1 form of a track's language ("eng" and "en-US" give "en",
// "ger" gives "de"); a language without one keeps its own code ("haw").
// Nothing for an absent, empty or "und" code.
std::optional<std::string> normalizeLanguageCode(const std::optional<std::string>& language);

// The language's name in the user's locale with its first character
// upper-cased ("German", "Deutsch", "Allemand"); nothing for a code the
// locale database has no name for.
std::optional<std::string> languageDisplayName(std::string_view normalizedCode);

// A track's display name: its title when that is not blank (spaces and tabs),
// untrimmed; else the name of its language; else `fallback`.
std::string trackDisplayName(const std::optional<std::string>& title, const std::optional<std::string>& language,
                             std::string_view fallback);

// True when `text` holds something other than spaces and tabs.
bool isNonBlankTitle(std::string_view text);

}  // namespace velmora
