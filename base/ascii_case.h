#pragma once

#include <algorithm>
#include <string>
#include <string_view>

namespace velmora {

// Case mapping of ASCII letters only, independent of the locale; codec and
// format names are ASCII.
inline char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

inline std::string asciiLowercased(std::string_view text) {
    std::string result(text);
    for (char& c : result) c = asciiLower(c);
    return result;
}

// Equal but for the case of ASCII letters. Unlike the locale-aware
// comparisons it takes no lock and looks up no facet, which counted for
// requests that compare header names many times each.
inline bool asciiEqualsIgnoringCase(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, {}, asciiLower, asciiLower);
}

inline bool asciiStartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && asciiEqualsIgnoringCase(text.substr(0, prefix.size()), prefix);
}

inline std::string asciiUppercased(std::string_view text) {
    std::string result(text);
    for (char& c : result)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return result;
}

}  // namespace velmora
