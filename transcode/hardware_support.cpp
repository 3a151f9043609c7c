/*
 * Asks VA-API what the graphics driver can encode and decode, and condenses the answer into a
 * HardwareSupport. queryRenderNode reads the profile and entry point pairs of one DRM node;
 * hardwareEncoders and offers reduce them to codec types, which assembleHardwareSupport turns into
 * the result. The first node whose driver initializes decides, even when it offers nothing of use.
 * The shared accessors keep one detection for the life of the process, while detectHardware probes
 * again on each call.
 */
#include "transcode/hardware_support.h"

#include <va/va.h>
#include <va/va_drm.h>

#include <fcntl.h>

#include <algorithm>
#include <filesystem>
#include <utility>

#include "base/unique_fd.h"

namespace velmora {
namespace {

using ProfileEntry = std::pair<VAProfile, VAEntrypoint>;

// The VA-API profiles that stand for each codec type.
const std::map<std::uint32_t, std::vector<VAProfile>>& profilesByCodecType() {
    static const std::map<std::uint32_t, std::vector<VAProfile>> profiles{
        {fourCC("avc1"), {VAProfileH264ConstrainedBaseline, VAProfileH264Main, VAProfileH264High}},
        {fourCC("hvc1"), {VAProfileHEVCMain, VAProfileHEVCMain10}},
        {fourCC("vp09"), {VAProfileVP9Profile0, VAProfileVP9Profile1, VAProfileVP9Profile2, VAProfileVP9Profile3}},
        {fourCC("av01"), {VAProfileAV1Profile0, VAProfileAV1Profile1}},
        {fourCC("mp2v"), {VAProfileMPEG2Simple, VAProfileMPEG2Main}},
        {fourCC("mp4v"), {VAProfileMPEG4Simple, VAProfileMPEG4AdvancedSimple, VAProfileMPEG4Main}},
    };
    return profiles;
}

std::vector<std::filesystem::path> renderNodes() {
    std::vector<std::filesystem::path> nodes;
    std::error_code error;
    // With the error code, a missing /dev/dri gives an empty range instead of an exception, and so
    // no nodes.
    for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", error)) {
        if (entry.path().filename().string().starts_with("renderD")) nodes.push_back(entry.path());
    }
    // Directory order is unspecified; sorting makes the same node come first each time, renderD128
    // before renderD129.
    std::sort(nodes.begin(), nodes.end());
    return nodes;
}

// Takes the place of libva's own message output, so probing a node without a usable driver prints
// nothing.
void ignoreMessage(void*, const char*) {}

// Every profile and entry point that the driver behind `node` offers;
// nothing when it has no working driver.
std::optional<std::vector<ProfileEntry>> queryRenderNode(const std::filesystem::path& node) {
    // The display works over this descriptor, so it has to stay open until vaTerminate has run.
    UniqueFd device(::open(node.c_str(), O_RDWR | O_CLOEXEC));
    if (device.get() < 0) return std::nullopt;
    VADisplay display = vaGetDisplayDRM(device.get());
    if (!display) return std::nullopt;
    vaSetErrorCallback(display, ignoreMessage, nullptr);
    vaSetInfoCallback(display, ignoreMessage, nullptr);
    int major = 0;
    int minor = 0;
    if (vaInitialize(display, &major, &minor) != VA_STATUS_SUCCESS) {
        // Needed after a failed start too, since vaGetDisplayDRM has already allocated the
        // display.
        vaTerminate(display);
        return std::nullopt;
    }
    // libva writes into the caller's array without being told its size, so it must hold the
    // driver's stated maximum. The lower bound of 0 keeps a negative count from turning into a
    // huge size.
    std::vector<VAProfile> profiles(static_cast<size_t>(std::max(vaMaxNumProfiles(display), 0)));
    int profileCount = 0;
    std::vector<ProfileEntry> offered;
    // When this query fails the result is an empty list, not nullopt, so the node still counts as
    // having answered and no further node is tried.
    if (vaQueryConfigProfiles(display, profiles.data(), &profileCount) == VA_STATUS_SUCCESS) {
        std::vector<VAEntrypoint> entrypoints(static_cast<size_t>(std::max(vaMaxNumEntrypoints(display), 0)));
        for (int index = 0; index < profileCount; ++index) {
            int entrypointCount = 0;
            if (vaQueryConfigEntrypoints(display, profiles[index], entrypoints.data(), &entrypointCount) !=
                VA_STATUS_SUCCESS) {
                // One profile that cannot be queried is skipped; the pairs of the others are kept.
                continue;
            }
            for (int entry = 0; entry < entrypointCount; ++entry)
                offered.emplace_back(profiles[index], entrypoints[entry]);
        }
    }
    vaTerminate(display);
    return offered;
}

// One matching pair is enough: a driver that decodes HEVC Main but not Main10 still counts as
// offering "hvc1".
bool offers(const std::vector<ProfileEntry>& offered, std::uint32_t codecType,
            std::initializer_list<VAEntrypoint> entries) {
    const auto found = profilesByCodecType().find(codecType);
    if (found == profilesByCodecType().end()) return false;
    return std::any_of(offered.begin(), offered.end(), [&](const ProfileEntry& pair) {
        return std::find(found->second.begin(), found->second.end(), pair.first) != found->second.end() &&
               std::find(entries.begin(), entries.end(), pair.second) != entries.end();
    });
}

// The encoders as the platform lists them: one entry per encode entry point of
// HEVC Main and of H.264.
std::vector<EncoderListEntry> hardwareEncoders(const std::vector<ProfileEntry>& offered) {
    std::vector<EncoderListEntry> encoders;
    for (const auto& [profile, entrypoint] : offered) {
        // The second entry point is the low-power encoder. A driver with both for HEVC Main yields
        // two equal entries, which is harmless because hasHardwareEncoder only asks whether one
        // exists.
        if (entrypoint != VAEntrypointEncSlice && entrypoint != VAEntrypointEncSliceLP) continue;
        if (profile == VAProfileHEVCMain) encoders.push_back({fourCC("hvc1"), true});
        if (profile == VAProfileH264ConstrainedBaseline || profile == VAProfileH264Main ||
            profile == VAProfileH264High) {
            encoders.push_back({fourCC("avc1"), true});
        }
    }
    return encoders;
}

}  // namespace

const std::map<std::string, std::uint32_t>& decoderFourCCs() {
    // "prores" has no row in profilesByCodecType, so a detection through offers does not report it
    // as decoded in hardware.
    static const std::map<std::string, std::uint32_t> table{
        {"h264", fourCC("avc1")},       {"hevc", fourCC("hvc1")},  {"vp9", fourCC("vp09")},    {"av1", fourCC("av01")},
        {"mpeg2video", fourCC("mp2v")}, {"mpeg4", fourCC("mp4v")}, {"prores", fourCC("apcn")},
    };
    return table;
}

bool hasHardwareEncoder(std::uint32_t codecType, const std::vector<EncoderListEntry>& encoders) {
    return std::any_of(encoders.begin(), encoders.end(), [codecType](const EncoderListEntry& entry) {
        // An entry that does not say whether it is accelerated counts as software, and one without
        // a codec type matches nothing.
        return entry.codecType == codecType && entry.isHardwareAccelerated.value_or(false);
    });
}

HardwareSupport assembleHardwareSupport(const std::vector<EncoderListEntry>& encoders,
                                        const std::function<bool(std::uint32_t)>& decodesInHardware) {
    HardwareSupport support;
    for (const auto& [codecName, codecType] : decoderFourCCs()) {
        if (decodesInHardware(codecType)) support.hardwareDecoders.insert(codecName);
    }
    support.hevcEncoder = hasHardwareEncoder(fourCC("hvc1"), encoders);
    support.h264Encoder = hasHardwareEncoder(fourCC("avc1"), encoders);
    return support;
}

namespace {

// Keeps the support together with the node it was read from, so decoding is sent to the device
// that was actually asked.
struct Detection {
    HardwareSupport support;
    std::optional<std::filesystem::path> renderNode;
};

Detection detectOnRenderNodes() {
    for (const auto& node : renderNodes()) {
        const auto offered = queryRenderNode(node);
        if (!offered) continue;
        return {assembleHardwareSupport(
                    hardwareEncoders(*offered),
                    [&](std::uint32_t codecType) { return offers(*offered, codecType, {VAEntrypointVLD}); }),
                node};
    }
    return {};
}

const Detection& sharedDetection() {
    // Initialized once even when several threads call at the same time; the others wait for the
    // probe to end. A driver that changes later is not noticed by the shared values.
    static const Detection detection = detectOnRenderNodes();
    return detection;
}

}  // namespace

HardwareSupport detectHardware() { return detectOnRenderNodes().support; }

const HardwareSupport& sharedHardwareSupport() { return sharedDetection().support; }

const std::optional<std::filesystem::path>& sharedRenderNode() { return sharedDetection().renderNode; }

}  // namespace velmora
