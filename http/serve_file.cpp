/*
 * Builds the answer for one file: its type, caching and range fields, and the bytes to send as a
 * descriptor with a start and an end. Opening by path ends in the same function that takes a file
 * already open, so both give the same answers. The parsed Range field, measured against the opened
 * file's size, then chooses between 200, 206 and 416.
 */
#include "http/serve_file.h"

#include <charconv>
#include <iterator>

#include "base/file_names.h"
#include "http/byte_range.h"
#include "http/http_answers.h"

namespace velmora {
namespace {

// "bytes FIRST-LAST/SIZE", in one allocation: a player asking for small
// pieces asks for many.
std::string contentRange(std::int64_t first, std::int64_t last, std::int64_t size) {
    std::string text;
    // Six for "bytes ", twenty for each of three numbers, two for the dash and the slash.
    text.reserve(6 + 3 * 20 + 2);
    const auto append = [&text](std::int64_t number) {
        // The longest 64-bit value takes 19 digits and a sign, so the conversion always fits and
        // its error code is not looked at.
        char digits[20];
        text.append(digits, std::to_chars(std::begin(digits), std::end(digits), number).ptr);
    };
    text += "bytes ";
    append(first);
    text += '-';
    append(last);
    text += '/';
    append(size);
    return text;
}

}  // namespace

HttpResponse serveFile(const HttpRequest& request, const std::filesystem::path& file,
                       std::optional<std::string> contentType, std::string_view cacheControl) {
    // Open first and read type and size from the descriptor, so what is
    // measured is what is sent.
    auto opened = FileBody::open(file.native());
    if (!opened) return makeResponse(404, "Not found");
    return serveOpenedFile(request, std::move(*opened), file.native(), std::move(contentType), cacheControl);
}

HttpResponse serveOpenedFile(const HttpRequest& request, FileBody::Opened opened, std::string_view file,
                             std::optional<std::string> contentType, std::string_view cacheControl) {
    // Copied out first, since `opened` is moved into the body below while the size is still
    // needed.
    std::int64_t size = opened.size;

    HttpResponse response;
    // Room for the Content-Range of a range too.
    response.headers.reserve(4);
    // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so a bare "clip.mp4" is
    // taken whole.
    response.headers.emplace_back(
        "Content-Type", contentType ? std::move(*contentType)
                                    : mimeTypeForExtension(pathExtension(file.substr(file.find_last_of('/') + 1))));
    response.headers.emplace_back("Accept-Ranges", "bytes");
    response.headers.emplace_back("Cache-Control", cacheControl);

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
            response.headers.emplace_back("Content-Range", contentRange(range.first, range.last, size));
            // The header's last byte is inclusive but the body's end is not: "bytes=10-19" passes
            // 10 and 20, ten bytes.
            response.file = FileBody(std::move(opened), range.first, range.last + 1);
            return response;
    }
    return response;
}

}  // namespace velmora
