#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "base/stored_file.h"

namespace velmora::test_support {

inline void writeText(const std::filesystem::path& file, std::string_view text) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

// An executable /bin/sh script.
inline std::filesystem::path writeScript(const std::filesystem::path& file, std::string_view body) {
    writeText(file, "#!/bin/sh\n" + std::string(body) + "\n");
    ::chmod(file.c_str(), 0755);
    return file;
}

// The file's bytes; empty when it cannot be read.
inline std::string readText(const std::filesystem::path& file) {
    std::ifstream stream(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(stream), {});
}

// The file's lines, without their line ends; none when it cannot be read.
inline std::vector<std::string> readLines(const std::filesystem::path& file) {
    std::vector<std::string> lines;
    std::istringstream stream(readText(file));
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
}

// The bytes of the newest unreadable copy kept beside `file`; empty when there is none.
inline std::string newestUnreadableCopyText(const std::filesystem::path& file) {
    const auto copies = unreadableCopies(file);
    return copies.empty() ? std::string() : readText(copies.back());
}

inline void removeUnreadableCopies(const std::filesystem::path& file) {
    for (const auto& copy : unreadableCopies(file)) std::filesystem::remove(copy);
}

}  // namespace velmora::test_support
