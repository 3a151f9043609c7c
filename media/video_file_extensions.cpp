/*
 * Answers whether a file name looks like a video, by its extension alone and without opening the
 * file.
 */
#include "media/video_file_extensions.h"

#include "base/file_names.h"

namespace velmora {

const std::unordered_set<std::string>& videoFileExtensions() {
    // Built once, on first use. Entries need lower case and no leading dot to match.
    static const std::unordered_set<std::string> extensions{
        "mp4", "m4v", "mov", "3gp", "3g2",  "mkv", "webm", "ts",  "m2ts", "mts", "m2t", "avi", "divx",
        "flv", "f4v", "vob", "mpg", "mpeg", "ps",  "evo",  "wmv", "asf",  "ogm", "ogv", "rm",  "rmvb",
    };
    return extensions;
}

bool hasVideoExtension(std::string_view name) { return videoFileExtensions().contains(lowercasedExtension(name)); }

}  // namespace velmora
