#pragma once

// The request file of the transcode subcommands: one JSON object with
// "title", "info" (MediaInfo's JSON), "quality" (raw value),
// "allowSoftwareDecode" and "hardware" (HardwareSupport's JSON); runs also
// read "source" (an absolute path or an http(s) URL), "folder", "runID",
// "startSlot", "hardwareDecode" and an optional "renderNode". A file that
// does not read throws.

#include <boost/url/url.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "media/media_info.h"
#include "transcode/hardware_support.h"
#include "transcode/transcode_plan.h"
#include "transcode/transcode_settings.h"

namespace velmora::inspect {

struct TranscodeRequest {
    std::string title;
    MediaInfo info;
    TranscodeSettings::Quality quality = TranscodeSettings::Quality::balanced;
    bool allowSoftwareDecode = true;
    HardwareSupport hardware;
};

struct RunRequest {
    boost::urls::url source;
    std::filesystem::path folder;
    std::int64_t runID = 1;
    std::int64_t startSlot = 0;
    bool hardwareDecode = false;
    std::optional<std::filesystem::path> renderNode;
};

TranscodeRequest readTranscodeRequest(const std::filesystem::path& file);
RunRequest readRunRequest(const std::filesystem::path& file);

// The request's plan; a refusal is printed as {"refusal": sentence} and
// gives nothing.
std::optional<TranscodePlan> planOrPrintRefusal(const TranscodeRequest& request);

}  // namespace velmora::inspect
