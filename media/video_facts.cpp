/*
 * Turns ffprobe's JSON into a VideoFacts, derives a Dolby Vision level and output record from such
 * facts, and converts the facts to and from JSON. Both public probe functions go through
 * readFacts, which picks the video stream, settles the container before the codec tag that depends
 * on it, and then adds frame side data, brands and audio. The RPU profile found in the frames is
 * what outputDolbyVisionRecord later builds on, together with transfer, picture size and frame
 * rate. The tables are constants, so no state is carried from one call to the next.
 */
#include "media/video_facts.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>
#include <vector>

#include "base/ascii_case.h"
#include "base/json_fields.h"
#include "base/raw_value_table.h"
#include "media/probe_json.h"

namespace velmora {

namespace {

using nlohmann::json;

// The texts follow the declaration order of VideoFacts::Container. They are also the JSON form,
// and from_json throws on a text that is not listed, so renaming one makes JSON written earlier
// unreadable.
constexpr RawValueTable<VideoFacts::Container, 6> containerNames{{
    "mp4",
    "mov",
    "mkv",
    "webm",
    "mpegts",
    "other",
}};

constexpr RawValueTable<VideoFacts::Transfer, 3> transferNames{{
    "sdr",
    "pq",
    "hlg",
}};

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

VideoFacts::Container containerOf(std::string_view path, std::string_view formatName) {
    using enum VideoFacts::Container;
    // The path ending comes before the format name because ffprobe reports "matroska,webm" for
    // both kinds, and the next test would turn a WebM file into mkv. A path ending in ".webm" wins
    // whatever the format name says.
    if (asciiLowercased(path).ends_with(".webm")) return webm;
    if (contains(formatName, "matroska")) return mkv;
    // ffprobe gives MP4 and QuickTime files one joined name, "mov,mp4,m4a,3gp,3g2,mj2", so both
    // become mp4 and mov is not returned from here.
    if (contains(formatName, "mp4") || contains(formatName, "mov")) return mp4;
    if (contains(formatName, "mpegts")) return mpegts;
    return other;
}

std::string containerDisplayName(VideoFacts::Container container, const std::string& formatName) {
    switch (container) {
        case VideoFacts::Container::mp4:
            return "MP4";
        case VideoFacts::Container::mkv:
            return "MKV";
        case VideoFacts::Container::webm:
            return "WebM";
        case VideoFacts::Container::mpegts:
            return "MPEG-TS";
        // Covers mov and other, which show the format name as reported: an "avi" file has the
        // container other but the display name "avi".
        default:
            return formatName;
    }
}

// Keeps the tag only when it is a real four-character code such as "hev1" in an MP4-family file.
// The caller must therefore have settled the container already.
std::optional<std::string> sampleEntryTag(const json& stream, VideoFacts::Container container) {
    const std::string tag = textOr(jsonMember(stream, "codec_tag_string"));
    // ffprobe shows a tag it cannot print as bracketed bytes, e.g. "[0][0][0][0]".
    if (tag.size() != 4 || contains(tag, "[") || !isMP4Family(container)) return std::nullopt;
    return tag;
}

// Any other value, and a missing one, counts as SDR, so an unlabelled HDR stream is judged as SDR.
VideoFacts::Transfer transferOf(const json& stream) {
    const std::string transfer = textOr(jsonMember(stream, "color_transfer"));
    if (transfer == "smpte2084") return VideoFacts::Transfer::pq;
    if (transfer == "arib-std-b67") return VideoFacts::Transfer::hlg;
    return VideoFacts::Transfer::sdr;
}

// If the list holds several configuration records, the last one wins. Numbers missing from a
// record become 0, and a missing enhancement-layer flag means no enhancement layer.
std::optional<VideoFacts::DolbyVision> dolbyVisionRecordOf(const json& stream) {
    std::optional<VideoFacts::DolbyVision> record;
    for (const json* sideData : objectsOf(jsonMember(stream, "side_data_list"))) {
        if (jsonText(jsonMember(*sideData, "side_data_type")) != "DOVI configuration record") continue;
        record = VideoFacts::DolbyVision{
            .profile = jsonInt(jsonMember(*sideData, "dv_profile")).value_or(0),
            .level = jsonInt(jsonMember(*sideData, "dv_level")).value_or(0),
            .compatibilityID = jsonInt(jsonMember(*sideData, "dv_bl_signal_compatibility_id")).value_or(0),
            .elPresent = jsonInt(jsonMember(*sideData, "el_present_flag")) == 1,
        };
    }
    return record;
}

// The Dolby Vision profile that the header of an RPU implies.
std::optional<std::int64_t> rpuProfileOf(const json& metadata) {
    // A missing number is an empty optional that equals neither 0 nor 1, so metadata without this
    // field falls through to the last return and implies no profile.
    const auto profile = jsonInt(jsonMember(metadata, "vdr_rpu_profile"));
    if (profile == 0) {
        if (jsonInt(jsonMember(metadata, "bl_video_full_range_flag")) == 1) return 5;
        return std::nullopt;
    }
    if (profile == 1) {
        const bool resampled = jsonInt(jsonMember(metadata, "el_spatial_resampling_filter_flag")) == 1;
        const bool residualDisabled = jsonInt(jsonMember(metadata, "disable_residual_flag")) == 1;
        // An enhancement layer in use shows as resampling on and the residual not disabled. With
        // both, a bit depth of 12 gives profile 7 and any other or missing depth gives 4; without
        // both, the answer is 8.
        if (resampled && !residualDisabled) return jsonInt(jsonMember(metadata, "vdr_bit_depth")) == 12 ? 7 : 4;
        return 8;
    }
    return std::nullopt;
}

// Only ever sets the flags to true, so one matching entry in any frame is enough. The substring
// tests accept each side data type that mentions the format, while the profile needs the exact
// type whose fields rpuProfileOf reads.
void readFrameSideData(const json& frames, VideoFacts& facts) {
    bool rpuProfileRead = false;
    for (const json* frame : objectsOf(frames)) {
        for (const json* sideData : objectsOf(jsonMember(*frame, "side_data_list"))) {
            const std::string type = textOr(jsonMember(*sideData, "side_data_type"));
            if (contains(type, "Dolby Vision")) facts.hasRPU = true;
            if (contains(type, "SMPTE2094-40")) facts.hasHDR10PlusSEI = true;
            if (!rpuProfileRead && type == "Dolby Vision Metadata") {
                // Set before the profile is known, so the first metadata entry decides even when
                // it implies none; later frames cannot change the answer.
                rpuProfileRead = true;
                facts.rpuProfile = rpuProfileOf(*sideData);
            }
        }
    }
}

// The compatible brands arrive as one run of codes without separators, as in "isomcdm4mp41", hence
// a substring search instead of a comparison.
bool brandsSignalHDR10Plus(const json& format) {
    const json& tags = jsonMember(format, "tags");
    return contains(textOr(jsonMember(tags, "major_brand")), "cdm4") ||
           contains(textOr(jsonMember(tags, "compatible_brands")), "cdm4");
}

// Later audio streams are ignored. A missing codec name becomes an empty string, while the other
// missing values stay absent.
std::optional<VideoFacts::Audio> firstAudioOf(const json& probe) {
    for (const json* stream : objectsOf(jsonMember(probe, "streams"))) {
        if (jsonText(jsonMember(*stream, "codec_type")) != "audio") continue;
        return VideoFacts::Audio{
            .codecName = textOr(jsonMember(*stream, "codec_name")),
            .profile = jsonText(jsonMember(*stream, "profile")),
            .channels = jsonInt(jsonMember(*stream, "channels")),
            .sampleRate = jsonInt(jsonMember(*stream, "sample_rate")),
            .bitRate = jsonInt(jsonMember(*stream, "bit_rate")),
        };
    }
    return std::nullopt;
}

// A null `frames` means no frame data was supplied, which differs from an empty array only in that
// the side data pass is skipped.
std::optional<VideoFacts> readFacts(const json& probe, const json* frames, std::string_view path) {
    const json* stream = firstVideoStream(probe);
    if (!stream) return std::nullopt;
    const json& format = jsonMember(probe, "format");
    const std::string formatName = textOr(jsonMember(format, "format_name"));

    VideoFacts facts;
    facts.container = containerOf(path, formatName);
    facts.containerName = containerDisplayName(facts.container, formatName);
    facts.codecTag = sampleEntryTag(*stream, facts.container);
    facts.codecName = textOr(jsonMember(*stream, "codec_name"));
    facts.profile = jsonText(jsonMember(*stream, "profile"));
    facts.pixFmt = jsonText(jsonMember(*stream, "pix_fmt"));
    facts.bitDepth = jsonInt(jsonMember(*stream, "bits_per_raw_sample"));
    facts.width = jsonInt(jsonMember(*stream, "width")).value_or(0);
    facts.height = jsonInt(jsonMember(*stream, "height")).value_or(0);
    facts.fps = pickFrameRate(parseRational(jsonMember(*stream, "r_frame_rate")),
                              parseRational(jsonMember(*stream, "avg_frame_rate")));
    facts.bitRate = jsonInt(jsonMember(*stream, "bit_rate"));
    facts.transfer = transferOf(*stream);
    // Level numbers have a different meaning in each codec, so they are kept for these two only.
    // ffprobe reports an unknown level as a negative number, which is dropped here.
    if (facts.codecName == "hevc" || facts.codecName == "h264") {
        const auto level = jsonInt(jsonMember(*stream, "level"));
        if (level && *level > 0) facts.level = level;
    }
    facts.dolbyVision = dolbyVisionRecordOf(*stream);
    if (frames) readFrameSideData(*frames, facts);
    // Adds to what the frames showed and never clears it: either source alone marks the video as
    // HDR10+.
    if (brandsSignalHDR10Plus(format)) facts.hasHDR10PlusSEI = true;
    facts.isMultiview = contains(asciiLowercased(facts.profile.value_or("")), "multiview");
    facts.audio = firstAudioOf(probe);
    return facts;
}

// One step of the level table: a picture fits when its width is within widthCap and its pixels per
// second are within maxPixelRate.
struct LevelRow {
    int level;
    std::int64_t widthCap;
    double maxPixelRate;
};

// Must stay in ascending order, because dolbyVisionLevel takes the first row that fits. Levels 10
// and 11 share a rate and differ only in width: 3840x2160 at 120 fps gives 10, 7680x4320 at 30 fps
// gives 11.
constexpr std::array<LevelRow, 12> dolbyVisionLevels{{
    {1, 1280, 22118400},
    {2, 1280, 27648000},
    {3, 1920, 49766400},
    {4, 2560, 62208000},
    {5, 3840, 124416000},
    {6, 3840, 199065600},
    {7, 3840, 248832000},
    {8, 3840, 398131200},
    {9, 3840, 497664000},
    {10, 3840, 995328000},
    {11, 7680, 995328000},
    {12, 7680, 1990656000},
}};

// An absent key and an explicit null both clear the optional, so reading into an object already in
// use leaves no old value behind. A value of the wrong type still throws.
template <typename T>
void readIfPresent(const json& object, const char* key, std::optional<T>& value) {
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) {
        value.reset();
        return;
    }
    value = found->template get<T>();
}

}  // namespace

std::string_view rawValue(VideoFacts::Container container) { return containerNames.name(container); }
std::string_view rawValue(VideoFacts::Transfer transfer) { return transferNames.name(transfer); }

std::optional<VideoFacts::Container> containerFromRawValue(std::string_view raw) { return containerNames.find(raw); }

std::optional<VideoFacts::Transfer> transferFromRawValue(std::string_view raw) { return transferNames.find(raw); }

bool isMP4Family(VideoFacts::Container container) {
    return container == VideoFacts::Container::mp4 || container == VideoFacts::Container::mov;
}

// Without frames, hasRPU stays false and rpuProfile empty, so outputDolbyVisionRecord returns
// nothing for these facts, and HDR10+ can come only from the brands.
std::optional<VideoFacts> videoFactsFromProbeJSON(const json& probe, std::string_view path) {
    return readFacts(probe, nullptr, path);
}

std::optional<VideoFacts> videoFactsFromProbeJSON(const json& probe, const json& frames, std::string_view path) {
    return readFacts(probe, &frames, path);
}

double pixelCount(std::int64_t width, std::int64_t height) {
    std::int64_t area = 0;
    // The builtin returns true when the product does not fit in 64 bits. Multiplying as doubles
    // then gives an approximate size instead of undefined signed overflow.
    if (__builtin_mul_overflow(width, height, &area)) return double(width) * double(height);
    return double(area);
}

// For 3840x2160 at 24 fps the rate is 199065600: rows 1 to 4 are too narrow, row 5 is too slow,
// and row 6 fits exactly. The factor 1.001 keeps a measured 24.01 fps in that row too. Height
// counts only through the rate, and a frame rate of 0 leaves width alone to decide, so 3840 gives
// level 5. Whatever exceeds the last row gets 13.
int dolbyVisionLevel(std::int64_t width, std::int64_t height, double fps) {
    const double pixelRate = fps * pixelCount(width, height);
    for (const LevelRow& row : dolbyVisionLevels)
        if (width <= row.widthCap && pixelRate <= row.maxPixelRate * 1.001) return row.level;
    return 13;
}

// Works from the RPU's profile, not from the record in facts.dolbyVision, and recomputes the level
// from size and frame rate.
std::optional<VideoFacts::DolbyVision> outputDolbyVisionRecord(const VideoFacts& facts) {
    if (!facts.rpuProfile) return std::nullopt;
    const std::int64_t profile = *facts.rpuProfile;
    // Stays 2 for a profile without a branch below, such as 4. Profile 8 is the one case where the
    // transfer decides: PQ gives 1, HLG gives 4, SDR gives 2.
    std::int64_t compatibilityID = 2;
    if (profile == 5) {
        compatibilityID = 0;
    } else if (profile == 8) {
        switch (facts.transfer) {
            case VideoFacts::Transfer::pq:
                compatibilityID = 1;
                break;
            case VideoFacts::Transfer::hlg:
                compatibilityID = 4;
                break;
            case VideoFacts::Transfer::sdr:
                compatibilityID = 2;
                break;
        }
    } else if (profile == 7) {
        compatibilityID = 6;
    }
    return VideoFacts::DolbyVision{
        .profile = profile,
        .level = dolbyVisionLevel(facts.width, facts.height, facts.fps),
        .compatibilityID = compatibilityID,
        .elPresent = profile == 7,
    };
}

void to_json(json& out, VideoFacts::Container container) { out = std::string(rawValue(container)); }
void to_json(json& out, VideoFacts::Transfer transfer) { out = std::string(rawValue(transfer)); }

void from_json(const json& in, VideoFacts::Container& container) {
    const auto value = containerFromRawValue(in.get<std::string>());
    // Reuses the library's error type and id for a wrong value type, so callers handle an unknown
    // name and a non-string value with the same catch.
    if (!value) throw json::type_error::create(302, "unknown container \"" + in.get<std::string>() + "\"", &in);
    container = *value;
}

void from_json(const json& in, VideoFacts::Transfer& transfer) {
    const auto value = transferFromRawValue(in.get<std::string>());
    if (!value) throw json::type_error::create(302, "unknown transfer \"" + in.get<std::string>() + "\"", &in);
    transfer = *value;
}

void to_json(json& out, const VideoFacts::DolbyVision& record) {
    out = json{{"profile", record.profile},
               {"level", record.level},
               {"compatibilityID", record.compatibilityID},
               {"elPresent", record.elPresent}};
}

// at() throws when a key is missing, so a partial record is rejected, not filled with zeros.
void from_json(const json& in, VideoFacts::DolbyVision& record) {
    in.at("profile").get_to(record.profile);
    in.at("level").get_to(record.level);
    in.at("compatibilityID").get_to(record.compatibilityID);
    in.at("elPresent").get_to(record.elPresent);
}

void to_json(json& out, const VideoFacts::Audio& audio) {
    out = json{{"codecName", audio.codecName}};
    json_fields::writeOptional(out, "profile", audio.profile);
    json_fields::writeOptional(out, "channels", audio.channels);
    json_fields::writeOptional(out, "sampleRate", audio.sampleRate);
    json_fields::writeOptional(out, "bitRate", audio.bitRate);
}

void from_json(const json& in, VideoFacts::Audio& audio) {
    in.at("codecName").get_to(audio.codecName);
    readIfPresent(in, "profile", audio.profile);
    readIfPresent(in, "channels", audio.channels);
    readIfPresent(in, "sampleRate", audio.sampleRate);
    readIfPresent(in, "bitRate", audio.bitRate);
}

void to_json(json& out, const VideoFacts& facts) {
    out = json::object();
    out["container"] = facts.container;
    json_fields::writeOptional(out, "containerName", facts.containerName);
    out["codecName"] = facts.codecName;
    json_fields::writeOptional(out, "codecTag", facts.codecTag);
    json_fields::writeOptional(out, "profile", facts.profile);
    json_fields::writeOptional(out, "level", facts.level);
    json_fields::writeOptional(out, "highTier", facts.highTier);
    json_fields::writeOptional(out, "pixFmt", facts.pixFmt);
    json_fields::writeOptional(out, "bitDepth", facts.bitDepth);
    out["width"] = facts.width;
    out["height"] = facts.height;
    out["fps"] = facts.fps;
    out["transfer"] = facts.transfer;
    json_fields::writeOptional(out, "bitRate", facts.bitRate);
    json_fields::writeOptional(out, "dolbyVision", facts.dolbyVision);
    out["hasRPU"] = facts.hasRPU;
    json_fields::writeOptional(out, "rpuProfile", facts.rpuProfile);
    out["hasHDR10PlusSEI"] = facts.hasHDR10PlusSEI;
    out["isMultiview"] = facts.isMultiview;
    out["hasLCEVC"] = facts.hasLCEVC;
    json_fields::writeOptional(out, "audio", facts.audio);
}

// Keys read with at() must be present; the rest may be absent or null, matching what to_json
// leaves out. An exception partway leaves the earlier fields already overwritten, so discard
// `facts` after a failure.
void from_json(const json& in, VideoFacts& facts) {
    in.at("container").get_to(facts.container);
    readIfPresent(in, "containerName", facts.containerName);
    in.at("codecName").get_to(facts.codecName);
    readIfPresent(in, "codecTag", facts.codecTag);
    readIfPresent(in, "profile", facts.profile);
    readIfPresent(in, "level", facts.level);
    readIfPresent(in, "highTier", facts.highTier);
    readIfPresent(in, "pixFmt", facts.pixFmt);
    readIfPresent(in, "bitDepth", facts.bitDepth);
    in.at("width").get_to(facts.width);
    in.at("height").get_to(facts.height);
    in.at("fps").get_to(facts.fps);
    in.at("transfer").get_to(facts.transfer);
    readIfPresent(in, "bitRate", facts.bitRate);
    readIfPresent(in, "dolbyVision", facts.dolbyVision);
    in.at("hasRPU").get_to(facts.hasRPU);
    readIfPresent(in, "rpuProfile", facts.rpuProfile);
    in.at("hasHDR10PlusSEI").get_to(facts.hasHDR10PlusSEI);
    in.at("isMultiview").get_to(facts.isMultiview);
    in.at("hasLCEVC").get_to(facts.hasLCEVC);
    readIfPresent(in, "audio", facts.audio);
}

}  // namespace velmora
