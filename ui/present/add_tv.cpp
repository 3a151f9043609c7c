/*
 * Judges the sheet's two text fields and turns the port text into a number, both by way of
 * wholeNumber().
 */
#include "ui/present/add_tv.h"

#include "ui/present/settings.h"

namespace velmora::ui {

bool addTVEnabled(std::string_view host, std::string_view port) {
    const auto first = host.find_first_not_of(" \t");
    if (first == std::string_view::npos) return false;
    const auto number = wholeNumber(port);
    return number && *number >= 1 && *number <= 65535;
}

std::int64_t addTVPort(std::string_view port) {
    // Checks no range, so a parsed 70000 passes through; addTVEnabled() is what rejects it.
    return wholeNumber(port).value_or(8080);
}

}  // namespace velmora::ui
