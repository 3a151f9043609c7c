#pragma once

#include <cstdint>
#include <filesystem>
#include <set>
#include <string_view>

namespace velmora {

// The registry "running-ffmpeg.txt" in the support folder: the process
// numbers of the ffmpeg runs of transcodes, one a line, so that an ffmpeg left
// behind by a crash is killed at the next launch. Each operation is one
// read-modify-write under a process-wide lock that it takes itself; write
// failures are ignored, the registry is best effort.

void registerFFmpegPID(std::int32_t pid);
// A number that is not listed is no error.
void unregisterFFmpegPID(std::int32_t pid);
// Kills (SIGCONT, then SIGKILL) every listed process whose executable is
// still named "ffmpeg", leaves any other alone, and empties the registry.
void reapStaleFFmpeg();

std::filesystem::path ffmpegRegistryPath();
// The numbers of the registry text; lines that are not a decimal number are ignored.
std::set<std::int32_t> parseFFmpegRegistry(std::string_view text);

}  // namespace velmora
