/*
 * Declares the fixed style and script lines of the listing page.
 */
#pragma once

#include <array>
#include <string_view>

namespace velmora {

const std::array<std::string_view, 26>& listingStyleSheet();
const std::array<std::string_view, 2>& listingScript();

}  // namespace velmora
