/*
 * Writes HLS playlists as text from a TranscodePlan. transcodeMediaPlaylist lists the slots of one
 * stream with their durations. transcodeMasterPlaylist writes the audio and subtitle renditions,
 * collecting the audio codecs on the way, and then the video variant, which refers to the
 * renditions by the group ids "aud" and "subs". Rendition URIs carry positions in the plan's
 * lists, such as a0 or s1, so they only make sense with the same plan.
 */
#include "transcode/hls_playlists.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

namespace velmora {
namespace {

// Names and titles go into quoted attributes, which hold neither double
// quotes nor line feeds.
std::string clean(std::string_view text) {
    std::string cleaned(text);
    std::replace(cleaned.begin(), cleaned.end(), '"', '\'');
    std::replace(cleaned.begin(), cleaned.end(), '\n', ' ');
    return cleaned;
}

std::string inQuotes(std::string_view text) { return "\"" + std::string(text) + "\""; }

std::string sixDecimals(double value) {
    // The largest double takes 309 digits, a point and 6 decimals, 317 characters with a sign, so
    // the conversion cannot run out of room and its error code is not checked. to_chars also
    // ignores the locale, which keeps the decimal mark a point.
    char digits[400];
    const auto end = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, 6).ptr;
    return std::string(digits, end);
}

// NAME=value pairs joined with ",".
class AttributeList {
public:
    void add(std::string_view name, std::string_view value) {
        if (!text_.empty()) text_ += ',';
        text_.append(name).append("=").append(value);
    }
    void addQuoted(std::string_view name, std::string_view value) { add(name, inQuotes(value)); }
    const std::string& text() const { return text_; }

private:
    std::string text_;
};

}  // namespace

std::string transcodeMediaPlaylist(const TranscodePlan& plan, std::string_view prefix, std::string_view extension,
                                   const std::optional<std::string>& initName) {
    // The tag takes a whole number that segment durations must not exceed, so the value is rounded
    // up: 6.006 gives 7.
    const auto target = static_cast<std::int64_t>(std::ceil(targetDuration(plan)));
    std::string text = "#EXTM3U\n#EXT-X-VERSION:7\n#EXT-X-TARGETDURATION:" + std::to_string(target) +
                       "\n#EXT-X-MEDIA-SEQUENCE:0\n#EXT-X-PLAYLIST-TYPE:VOD\n";
    // The map applies to the segments after it, so it has to stand before the first slot.
    if (initName) text += "#EXT-X-INDEPENDENT-SEGMENTS\n#EXT-X-MAP:URI=" + inQuotes(*initName) + "\n";
    const std::int64_t count = segmentCount(plan);
    for (std::int64_t slot = 0; slot < count; ++slot) {
        text += "#EXTINF:" + sixDecimals(slotDuration(plan, slot)) + ",\n";
        text.append(prefix).append("_").append(std::to_string(slot)).append(".").append(extension).append("\n");
    }
    // Tells the player that the list is complete, so it does not reload it to look for more.
    text += "#EXT-X-ENDLIST\n";
    return text;
}

std::string transcodeMasterPlaylist(const TranscodePlan& plan, std::string_view uriPrefix,
                                    std::string_view videoCodecs) {
    const std::string prefix(uriPrefix);
    std::string text = "#EXTM3U\n#EXT-X-VERSION:7\n#EXT-X-INDEPENDENT-SEGMENTS\n";
    AttributeList sessionData;
    sessionData.addQuoted("DATA-ID", "com.apple.hls.title");
    sessionData.addQuoted("VALUE", clean(plan.title));
    text += "#EXT-X-SESSION-DATA:" + sessionData.text() + "\n";

    // The video string stays first; audio codecs follow in track order, each once.
    std::vector<std::string> codecs{std::string(videoCodecs)};
    for (std::size_t position = 0; position < plan.audio.size(); ++position) {
        const auto& audio = plan.audio[position];
        AttributeList media;
        media.add("TYPE", "AUDIO");
        media.addQuoted("GROUP-ID", "aud");
        media.addQuoted("NAME", clean(audio.name));
        media.add("DEFAULT", audio.isDefault ? "YES" : "NO");
        media.add("AUTOSELECT", "YES");
        // Atmos is announced as "16/JOC" whatever the track's channel count; otherwise six
        // channels give "6".
        media.addQuoted("CHANNELS", audio.atmos ? "16/JOC" : std::to_string(audio.channels));
        if (audio.language) media.addQuoted("LANGUAGE", *audio.language);
        media.addQuoted("URI", prefix + "a" + std::to_string(position) + ".m3u8");
        text += "#EXT-X-MEDIA:" + media.text() + "\n";
        // The search starts behind the video string. Tracks with "mp4a.40.2", "ec-3" and
        // "mp4a.40.2" add just the first two.
        if (std::find(codecs.begin() + 1, codecs.end(), audio.codecs) == codecs.end()) codecs.push_back(audio.codecs);
    }
    for (std::size_t position = 0; position < plan.subtitles.size(); ++position) {
        const auto& subtitle = plan.subtitles[position];
        AttributeList media;
        media.add("TYPE", "SUBTITLES");
        media.addQuoted("GROUP-ID", "subs");
        media.addQuoted("NAME", clean(subtitle.name));
        // Subtitles are not switched on by default, but AUTOSELECT lets the player pick one by the
        // user's settings.
        media.add("DEFAULT", "NO");
        media.add("AUTOSELECT", "YES");
        media.add("FORCED", subtitle.forced ? "YES" : "NO");
        if (subtitle.language) media.addQuoted("LANGUAGE", *subtitle.language);
        if (subtitle.sdh) {
            media.addQuoted(
                "CHARACTERISTICS",
                "public.accessibility.transcribes-spoken-dialog,public.accessibility.describes-music-and-sound");
        }
        media.addQuoted("URI", prefix + "s" + std::to_string(position) + ".m3u8");
        text += "#EXT-X-MEDIA:" + media.text() + "\n";
    }

    std::string codecList;
    for (const auto& codec : codecs) {
        if (!codecList.empty()) codecList += ',';
        codecList += codec;
    }
    AttributeList variant;
    variant.add("BANDWIDTH", std::to_string(peakBandwidth(plan)));
    variant.add("AVERAGE-BANDWIDTH", std::to_string(averageBandwidth(plan)));
    variant.addQuoted("CODECS", codecList);
    variant.add("RESOLUTION", std::to_string(plan.video.width) + "x" + std::to_string(plan.video.height));
    variant.add("FRAME-RATE", threeDecimals(plan.video.frameRate));
    variant.add("VIDEO-RANGE", rawValue(plan.video.range));
    variant.add("CLOSED-CAPTIONS", "NONE");
    // A variant may only name a group that has renditions, so both attributes are left out for
    // empty lists.
    if (!plan.audio.empty()) variant.addQuoted("AUDIO", "aud");
    if (!plan.subtitles.empty()) variant.addQuoted("SUBTITLES", "subs");
    // The tag describes the URI on the very next line; nothing may be written between them.
    text += "#EXT-X-STREAM-INF:" + variant.text() + "\n" + prefix + "v.m3u8\n";
    return text;
}

}  // namespace velmora
