#pragma once

#include <string>
#include <string_view>

namespace velmora {

// The readable name of an ffprobe codec name ("vc1" → "VC-1"), for sentences and
// summaries. Case is ignored; an unknown name comes back upper-cased, the empty
// name as "an unknown codec".
std::string codecDisplayName(std::string_view codecName);

}  // namespace velmora
