/*
 * Converts MediaInfo and its tracks to and from JSON, and lists the subtitle codecs that carry
 * text. The writers first assign an object with the fields that must be present, then add the
 * optional ones that hold a value; the readers ask for the same keys with the same split. The
 * MediaInfo pair relies on the track pairs, which the JSON library finds by argument type. A key
 * or its required state must therefore change in writer and reader together.
 */
#include "media/media_info.h"

#include <nlohmann/json.hpp>

#include "base/json_fields.h"

namespace velmora {

using json_fields::optional;
using json_fields::required;
using json_fields::writeOptional;

// Built on first use and kept until the program ends, so callers may hold the reference. Lookups
// are exact and lower case, and picture formats such as "dvd_subtitle" are left out on purpose.
const std::set<std::string>& textSubtitleCodecs() {
    static const std::set<std::string> codecs{"subrip", "srt",       "ass",      "ssa",  "webvtt",  "mov_text",
                                              "text",   "subviewer", "microdvd", "sami", "realtext"};
    return codecs;
}

void to_json(nlohmann::json& json, const MediaInfo::Video& video) {
    // This assignment replaces whatever `json` held, so it has to come before the optional fields
    // are added. Every element is a pair led by a string, which makes the library build an object
    // and not an array.
    json = {{"index", video.index}, {"codec", video.codec},       {"width", video.width},      {"height", video.height},
            {"fps", video.fps},     {"bitDepth", video.bitDepth}, {"rotation", video.rotation}};
    writeOptional(json, "profile", video.profile);
    writeOptional(json, "pixFmt", video.pixFmt);
    writeOptional(json, "colorTransfer", video.colorTransfer);
    writeOptional(json, "colorPrimaries", video.colorPrimaries);
    writeOptional(json, "colorSpace", video.colorSpace);
    writeOptional(json, "fieldOrder", video.fieldOrder);
    writeOptional(json, "bitRate", video.bitRate);
}

// Fields are filled in place one by one, so a throw halfway leaves the earlier ones already
// changed.
void from_json(const nlohmann::json& json, MediaInfo::Video& video) {
    required(json, "index", video.index);
    required(json, "codec", video.codec);
    optional(json, "profile", video.profile);
    required(json, "width", video.width);
    required(json, "height", video.height);
    required(json, "fps", video.fps);
    optional(json, "pixFmt", video.pixFmt);
    required(json, "bitDepth", video.bitDepth);
    optional(json, "colorTransfer", video.colorTransfer);
    optional(json, "colorPrimaries", video.colorPrimaries);
    optional(json, "colorSpace", video.colorSpace);
    optional(json, "fieldOrder", video.fieldOrder);
    required(json, "rotation", video.rotation);
    optional(json, "bitRate", video.bitRate);
}

void to_json(nlohmann::json& json, const MediaInfo::Audio& audio) {
    json = {
        {"index", audio.index}, {"codec", audio.codec}, {"channels", audio.channels}, {"isDefault", audio.isDefault}};
    writeOptional(json, "profile", audio.profile);
    writeOptional(json, "language", audio.language);
    writeOptional(json, "title", audio.title);
    writeOptional(json, "bitRate", audio.bitRate);
}

void from_json(const nlohmann::json& json, MediaInfo::Audio& audio) {
    required(json, "index", audio.index);
    required(json, "codec", audio.codec);
    optional(json, "profile", audio.profile);
    // The struct's default of 2 channels does not stand in for a missing key; the key itself is
    // required.
    required(json, "channels", audio.channels);
    optional(json, "language", audio.language);
    optional(json, "title", audio.title);
    required(json, "isDefault", audio.isDefault);
    optional(json, "bitRate", audio.bitRate);
}

void to_json(nlohmann::json& json, const MediaInfo::Subtitle& subtitle) {
    // The flags are written even when false, because the reader requires them.
    json = {{"index", subtitle.index},
            {"codec", subtitle.codec},
            {"isDefault", subtitle.isDefault},
            {"isForced", subtitle.isForced},
            {"isHearingImpaired", subtitle.isHearingImpaired}};
    writeOptional(json, "language", subtitle.language);
    writeOptional(json, "title", subtitle.title);
}

void from_json(const nlohmann::json& json, MediaInfo::Subtitle& subtitle) {
    required(json, "index", subtitle.index);
    required(json, "codec", subtitle.codec);
    optional(json, "language", subtitle.language);
    optional(json, "title", subtitle.title);
    required(json, "isDefault", subtitle.isDefault);
    required(json, "isForced", subtitle.isForced);
    required(json, "isHearingImpaired", subtitle.isHearingImpaired);
}

void to_json(nlohmann::json& json, const MediaInfo& info) {
    // Both lists are written even when empty, as "[]", since the reader takes a missing list for
    // an error and not for "no tracks".
    json = {{"formatName", info.formatName}, {"audio", info.audio}, {"subtitles", info.subtitles}};
    writeOptional(json, "duration", info.duration);
    writeOptional(json, "bitRate", info.bitRate);
    writeOptional(json, "video", info.video);
}

void from_json(const nlohmann::json& json, MediaInfo& info) {
    required(json, "formatName", info.formatName);
    optional(json, "duration", info.duration);
    optional(json, "bitRate", info.bitRate);
    // A missing or null "video" means that there is no video track. An object that is present must
    // be complete: "{}" throws, because "index" and others are required inside it.
    optional(json, "video", info.video);
    required(json, "audio", info.audio);
    required(json, "subtitles", info.subtitles);
}

}  // namespace velmora
