#include "model/open_urls.h"

#include <boost/url/parse.hpp>

#include <system_error>

#include "base/ascii_case.h"
#include "media/link_normalize.h"
#include "media/play_link.h"

namespace velmora {
namespace {

std::optional<std::filesystem::path> fileOf(std::string_view text) {
    if (text.starts_with('/')) return std::filesystem::path(text);
    const auto parsed = boost::urls::parse_absolute_uri(text);
    if (!parsed || asciiLowercased(parsed->scheme()) != "file") return std::nullopt;
    // Only this computer's files: "file:///x" or "file://localhost/x".
    if (parsed->has_authority() && !parsed->encoded_host().empty() && parsed->encoded_host() != "localhost")
        return std::nullopt;
    std::string path = parsed->path();  // decoded
    if (!path.starts_with('/')) return std::nullopt;
    return std::filesystem::path(std::move(path));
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
