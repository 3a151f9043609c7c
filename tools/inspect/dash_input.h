#pragma once

#include <nlohmann/json.hpp>

#include <charconv>
#include <iostream>
#include <stdexcept>
#include <string>

#include "base/atomic_file.h"

namespace velmora::inspect {

// The bytes of an input file named on the command line.
inline std::string readInputFile(const std::string& path) {
    auto contents = readFile(path);
    if (!contents) throw std::runtime_error("cannot read " + path);
    return std::move(*contents);
}

inline nlohmann::json readInputJSON(const std::string& path) { return nlohmann::json::parse(readInputFile(path)); }

// The relay's sentence as {"error": sentence}; the exit status 1.
inline int printDASHError(const std::string& sentence) {
    std::cout << nlohmann::json{{"error", sentence}}.dump(2) << '\n';
    return 1;
}

inline std::int64_t integerArgument(const std::string& text, const char* what) {
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size())
        throw std::invalid_argument(std::string(what) + " must be an integer: " + text);
    return value;
}

}  // namespace velmora::inspect
