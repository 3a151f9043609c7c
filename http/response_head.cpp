/*
 * Appends the status line, header fields and closing blank line of an HTTP/1.1 answer to the
 * caller's buffer, after what it already holds.
 */
#include "http/response_head.h"

#include <boost/beast/http/status.hpp>

#include <algorithm>
#include <charconv>
#include <string_view>

#include "base/ascii_case.h"

namespace velmora {
namespace {

bool isSafeFieldText(std::string_view text) {
    return std::none_of(text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
}

void appendNumber(std::string& out, std::int64_t number) {
    // Room for the longest 64-bit value, 20 characters with its sign; to_chars adds no terminator,
    // so its end pointer bounds the text.
    char digits[24];
    out.append(digits, std::to_chars(digits, digits + sizeof digits, number).ptr);
}

}  // namespace

void appendResponseHead(std::string& out, unsigned status, const HeaderFields& fields,
                        std::optional<std::int64_t> contentLength, bool keepAlive) {
    out += "HTTP/1.1 ";
    appendNumber(out, status);
    out += ' ';
    const auto reason = boost::beast::http::obsolete_reason(static_cast<boost::beast::http::status>(status));
    out.append(reason.data(), reason.size());
    out += "\r\n";
    for (const auto& [name, value] : fields) {
        // Only `contentLength` states the length, so two differing ones cannot go out.
        if (name.empty() || asciiEqualsIgnoringCase(name, "Content-Length")) continue;
        // A line break in a value would end the field and start another, so the whole field is
        // dropped.
        if (!isSafeFieldText(name) || !isSafeFieldText(value)) continue;
        out += name;
        out += ": ";
        out += value;
        out += "\r\n";
    }
    if (contentLength) {
        out += "Content-Length: ";
        appendNumber(out, *contentLength);
        out += "\r\n";
    }
    // HTTP/1.1 keeps connections open by default, so only closing is announced.
    if (!keepAlive) out += "Connection: close\r\n";
    out += "\r\n";
}

}  // namespace velmora
