#pragma once

// The add-by-address sheet's rules.
//
//   addTVEnabled(" 10.0.0.5 ", "8080")   // true
//   addTVEnabled("10.0.0.5", "70000")    // false: no TV listens there

#include <cstdint>
#include <string_view>

namespace velmora::ui {

inline constexpr const char* addTVTitle = "Add an Apple TV";
inline constexpr const char* addTVExplanation =
    "Use the address shown in Velmora on the Apple TV, under Remote. Useful when the network hides Bonjour.";
inline constexpr const char* addTVDefaultPort = "8080";

// An address that is not only spaces and tabs, and a port that is a whole number of 1 to 65535.
bool addTVEnabled(std::string_view host, std::string_view port);
// The port "Add" passes on: 8080 when the text does not parse.
std::int64_t addTVPort(std::string_view port);

}  // namespace velmora::ui
