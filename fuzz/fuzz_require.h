#pragma once

#include <cstdlib>

// Stops the run on a broken property, so libFuzzer keeps the input.
inline void require(bool condition) {
    if (!condition) std::abort();
}
