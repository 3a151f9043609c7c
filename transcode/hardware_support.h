#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace velmora {

// What this machine's media hardware can do for transcoding, found once per
// process through VA-API on the first DRM render node that answers. No render
// node means no hardware at all.
struct HardwareSupport {
    bool hevcEncoder = false;
    bool h264Encoder = false;
    // ffprobe codec names of decoderFourCCs() that are decoded in hardware.
    std::set<std::string> hardwareDecoders;

    bool operator==(const HardwareSupport&) const = default;
};

NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(HardwareSupport, hevcEncoder, h264Encoder, hardwareDecoders)

// Four characters read as a big-endian number, as in "hvc1".
constexpr std::uint32_t fourCC(const char (&code)[5]) {
    return (std::uint32_t(std::uint8_t(code[0])) << 24) | (std::uint32_t(std::uint8_t(code[1])) << 16) |
           (std::uint32_t(std::uint8_t(code[2])) << 8) | std::uint32_t(std::uint8_t(code[3]));
}

// ffprobe codec name to the codec type asked for.
const std::map<std::string, std::uint32_t>& decoderFourCCs();

// One encoder the platform offers. Either value may be missing.
struct EncoderListEntry {
    std::optional<std::uint32_t> codecType;
    std::optional<bool> isHardwareAccelerated;
};

// Some entry has `codecType` and is hardware accelerated.
bool hasHardwareEncoder(std::uint32_t codecType, const std::vector<EncoderListEntry>& encoders);

// The support that an encoder list and a hardware decode test describe.
HardwareSupport assembleHardwareSupport(const std::vector<EncoderListEntry>& encoders,
                                        const std::function<bool(std::uint32_t codecType)>& decodesInHardware);

// Asks the hardware now.
HardwareSupport detectHardware();
// The value of the first detectHardware() of this process.
const HardwareSupport& sharedHardwareSupport();
// The render node whose driver gave sharedHardwareSupport(), which is where
// hardware decoding runs; nothing when none answered.
const std::optional<std::filesystem::path>& sharedRenderNode();

}  // namespace velmora
