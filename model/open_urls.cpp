/*
 * Turns each text into a file or link source and drops those that give none, keeping the order of
 * the rest. A play link is unpacked first; a file from it and a file given directly then go
 * through the same regular-file check, while a link value is normalized instead.
 */
#include "model/open_urls.h"

#include <system_error>

#include "media/link_normalize.h"
#include "media/play_link.h"

namespace velmora {
namespace {

std::optional<std::filesystem::path> fileOf(std::string_view text) {
    if (text.starts_with('/')) return std::filesystem::path(text);
    if (auto path = localFilePath(text)) return std::filesystem::path(std::move(*path));
    return std::nullopt;
}

std::optional<SendSource> sourceOf(const std::string& text, const RegularFileCheck& isRegularFile) {
    std::optional<std::filesystem::path> file;
    if (text.starts_with("velmora-companion:")) {
        const auto item = readPlayLink(text);
        if (!item) return std::nullopt;
        if (item->kind == PlayLinkItem::Kind::url) {
            auto url = normalizedLinkURL(item->value);
            if (!url) return std::nullopt;
            return SendSource::link(std::move(*url));
        }
        // A relative path would depend on the program's working directory, so it is refused.
        if (!item->value.starts_with('/')) return std::nullopt;
        file = std::filesystem::path(item->value);
    } else {
        file = fileOf(text);
    }
    if (!file || !isRegularFile(*file)) return std::nullopt;
    return SendSource::file(std::move(*file));
}

}  // namespace

bool isExistingRegularFile(const std::filesystem::path& file) {
    std::error_code error;
    // With the error_code overload a path that can't be examined gives false instead of throwing,
    // which would end the loop in openURLs.
    return std::filesystem::is_regular_file(file, error);
}

std::vector<SendSource> openURLs(std::span<const std::string> texts, const RegularFileCheck& isRegularFile) {
    std::vector<SendSource> sources;
    for (const auto& text : texts) {
        if (auto source = sourceOf(text, isRegularFile)) sources.push_back(std::move(*source));
    }
    return sources;
}

}  // namespace velmora
