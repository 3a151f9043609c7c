/*
 * Loads a named JSON capture from the VELMORA_TEST_DATA directory for tests; a missing file throws
 * std::runtime_error with its name, and malformed JSON throws from nlohmann's parse.
 */
#pragma once

#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>

#include "base/atomic_file.h"

namespace velmora::test_support {

// Captured ffprobe answers in tests/data/ffprobe.
inline std::string probeFixturePath(const std::string& name) {
    return std::string(VELMORA_TEST_DATA) + "/ffprobe/" + name;
}

inline nlohmann::json probeFixture(const std::string& name) {
    const auto text = readFile(probeFixturePath(name));
    if (!text) throw std::runtime_error("missing fixture " + name);
    return nlohmann::json::parse(*text);
}

}  // namespace velmora::test_support
