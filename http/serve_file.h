#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "http/http_message.h"

namespace velmora {

// A regular file, whole or as the one byte range the request asks for.
// Without a content type the file's extension decides it.
HttpResponse serveFile(const HttpRequest& request, const std::filesystem::path& file,
                       std::optional<std::string> contentType, std::string_view cacheControl);

}  // namespace velmora
