#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "http/file_body.h"
#include "http/http_message.h"

namespace velmora {

// A regular file, whole or as the one byte range the request asks for.
// Without a content type the file's extension decides it. The file is opened
// for HEAD too: the connection sends the same headers without the bytes.
HttpResponse serveFile(const HttpRequest& request, const std::filesystem::path& file,
                       std::optional<std::string> contentType, std::string_view cacheControl);
// The same for a file already opened; the extension of `file` (a path or a
// name) gives the type.
HttpResponse serveOpenedFile(const HttpRequest& request, FileBody::Opened opened, std::string_view file,
                             std::optional<std::string> contentType, std::string_view cacheControl);

}  // namespace velmora
