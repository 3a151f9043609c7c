#pragma once

// Small text readers shared by the manifest parser and the relay's naming rules.

#include <optional>
#include <string>
#include <string_view>

namespace velmora {

std::string_view trimSpacesAndTabs(std::string_view text);
// Spaces, tabs, line breaks, vertical tabs and form feeds.
std::string_view trimWhiteSpace(std::string_view text);

// The whole text as a finite decimal number (C locale); nothing otherwise.
std::optional<double> wholeDouble(std::string_view text);

// The first non-empty piece of `text` between `separator`s; empty when there is none.
std::string firstNonEmptyPiece(std::string_view text, char separator);

}  // namespace velmora
