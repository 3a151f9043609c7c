/*
 * Pins down the exact bytes appendResponseHead produces. One test builds each answer twice, once
 * with the function and once with Beast's own serializer, and compares the two texts, so field
 * order, spacing and reason phrase all count. The other two compare with literal text, because
 * there the function is meant to drop fields that it was handed.
 */
#include "http/response_head.h"

#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/serializer.hpp>
#include <gtest/gtest.h>

namespace velmora {
namespace {

namespace http = boost::beast::http;

// The head as the HTTP library writes it for the same answer: the connection
// wrote it that way before it wrote heads itself, and clients saw it so.
std::string libraryHead(unsigned status, const HeaderFields& fields, std::optional<std::int64_t> length,
                        bool keepAlive) {
    // 11 is Beast's way of writing HTTP/1.1. The cast lets a number without an enumerator through,
    // which the 299 case needs.
    http::response<http::empty_body> message{static_cast<http::status>(status), 11};
    // insert adds to the end and keeps earlier fields of the same name, so the caller's order
    // survives into the text.
    for (const auto& [name, value] : fields) message.insert(name, value);
    if (length) message.content_length(*length);
    // On HTTP/1.1 this adds "Connection: close" for false and nothing for true. It comes after the
    // length, which settles the order of those two lines.
    message.keep_alive(keepAlive);
    http::response_serializer<http::empty_body> serializer(message);
    serializer.split(true);
    std::string text;
    boost::system::error_code error;
    // Each pass hands over some buffers, and consume tells the serializer they are used up;
    // without that call the header would never count as done.
    while (!serializer.is_header_done()) {
        serializer.next(error, [&](boost::system::error_code&, const auto& buffers) {
            text += boost::beast::buffers_to_string(buffers);
            serializer.consume(boost::beast::buffer_bytes(buffers));
        });
    }
    return text;
}

TEST(ResponseHead, ReadsAsTheHttpLibraryWritesIt) {
    struct Case {
        std::string why;
        unsigned status;
        HeaderFields fields;
        std::optional<std::int64_t> length;
        bool keepAlive;
    };
    // The last length is 5 * 2^32 = 21474836480, whose low 32 bits are all zero, so a length cut
    // to 32 bits would show up as 0.
    const std::vector<Case> cases = {
        {"a file",
         200,
         {{"Content-Type", "video/mp4"}, {"Accept-Ranges", "bytes"}, {"Cache-Control", "no-cache"}},
         1000,
         true},
        {"a range, closing", 206, {{"Content-Type", "video/mp4"}, {"Content-Range", "bytes 0-9/1000"}}, 10, false},
        {"no content", 204, {}, std::nullopt, true},
        {"a redirect", 301, {{"Content-Type", "text/plain; charset=utf-8"}, {"Location", "/Movies/"}}, 0, true},
        {"a refusal", 416, {{"Content-Range", "bytes */1000"}}, 0, false},
        {"an unknown status", 299, {{"X-Kind", "odd"}}, 1, true},
        {"a length beyond 32 bits", 200, {}, std::int64_t(5) << 32, true},
    };
    for (const auto& test : cases) {
        std::string head;
        appendResponseHead(head, test.status, test.fields, test.length, test.keepAlive);
        EXPECT_EQ(head, libraryHead(test.status, test.fields, test.length, test.keepAlive)) << test.why;
    }
}

TEST(ResponseHead, TheConnectionAloneFramesTheAnswer) {
    std::string head = "left from the last answer";
    head.clear();
    // The caller's lower-case "content-length" of 99 must vanish and the length argument, 5, be
    // written instead, so the match on the name has to ignore case.
    appendResponseHead(head, 200, {{"content-length", "99"}, {"Content-Type", "text/plain"}}, 5, true);
    EXPECT_EQ(head, "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 5\r\n\r\n");
}

TEST(ResponseHead, AFieldThatWouldEndTheHeadEarlyIsLeftOut) {
    std::string head;
    // A line break in a value, a line break in a name and a NUL each cost the whole field, and the
    // plain field after them still gets through. The NUL value needs its explicit size of 3, as
    // the literal alone would end at "a".
    appendResponseHead(head, 200,
                       {{"Location", "/a\r\nSet-Cookie: x=1"},
                        {"X-Line\n", "v"},
                        {"X-Nul", std::string("a\0b", 3)},
                        {"Content-Type", "text/plain"}},
                       0, true);
    EXPECT_EQ(head, "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 0\r\n\r\n");
}

}  // namespace
}  // namespace velmora
