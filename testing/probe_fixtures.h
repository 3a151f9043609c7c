#pragma once

#include <nlohmann/json.hpp>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

#include "base/atomic_file.h"
#include "media/video_facts.h"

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

// The facts of a captured answer for a file at `path`; throws when it has no video.
inline VideoFacts probeFixtureFacts(const std::string& name, std::string_view path) {
    const auto facts = videoFactsFromProbeJSON(probeFixture(name), path);
    if (!facts) throw std::runtime_error("no video in " + name);
    return *facts;
}

// An ffprobe that logs its runs and how many run at once, then answers as Debian's.
inline std::string countingProbe(const std::filesystem::path& log) {
    return "if [ \"$1\" = -v ]; then\n"
           "  for argument; do last=$argument; done\n"
           "  touch '" +
           log.string() +
           "/running.'$$\n"
           "  ls '" +
           log.string() + "' | grep -c '^running' >> '" + log.string() +
           "/at-once'\n"
           "  echo \"$last\" >> '" +
           log.string() +
           "/runs'\n"
           "  sleep 0.3\n"
           "  rm '" +
           log.string() +
           "/running.'$$\n"
           "fi\n"
           "exec /usr/bin/ffprobe \"$@\"\n";
}

}  // namespace velmora::test_support
