#include "http/serve_file.h"

#include "base/file_names.h"
#include "http/byte_range.h"
#include "http/http_answers.h"

namespace velmora {

HttpResponse serveFile(const HttpRequest& request, const std::filesystem::path& file,
                       std::optional<std::string> contentType, std::string_view cacheControl) {
    // Open first and read type and size from the descriptor, so what is
    // measured is what is sent.
    auto opened = FileBody::open(file);
    if (!opened) return makeResponse(404, "Not found");
    return serveOpenedFile(request, std::move(*opened), file, std::move(contentType), cacheControl);
}

HttpResponse serveOpenedFile(const HttpRequest& request, FileBody::Opened opened, const std::filesystem::path& file,
                             std::optional<std::string> contentType, std::string_view cacheControl) {
    std::int64_t size = opened.size;

    // Only the type is wanted of the extension: "." alone or none both give the default.
    const std::string extension = file.filename().extension().string();
    HttpResponse response;
    response.headers = {
        {"Content-Type", contentType
                             ? *contentType
                             : mimeTypeForExtension(std::string_view(extension).substr(extension.empty() ? 0 : 1))},
        {"Accept-Ranges", "bytes"},
        {"Cache-Control", std::string(cacheControl)},
    };

    auto range = parseRangeHeader(request.header("Range"), size);
    switch (range.kind) {
        case ByteRangeRequest::Kind::unsatisfiable:
            response.status = 416;
            response.headers.emplace_back("Content-Range", "bytes */" + std::to_string(size));
            return response;
        case ByteRangeRequest::Kind::whole:
            response.status = 200;
            response.file = FileBody(std::move(opened), 0, size);
            return response;
        case ByteRangeRequest::Kind::bytes:
            response.status = 206;
            response.headers.emplace_back("Content-Range", "bytes " + std::to_string(range.first) + "-" +
                                                               std::to_string(range.last) + "/" + std::to_string(size));
            response.file = FileBody(std::move(opened), range.first, range.last + 1);
            return response;
    }
    return response;
}

}  // namespace velmora
