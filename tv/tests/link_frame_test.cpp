#include "tv/link_frame.h"

#include <gtest/gtest.h>

#include <string>

namespace velmora {
namespace {

LinkBytes frameBytes(std::uint32_t length, std::uint32_t headerLength, const std::string& rest) {
    LinkBytes bytes;
    appendUInt32BE(bytes, length);
    appendUInt32BE(bytes, headerLength);
    bytes.insert(bytes.end(), rest.begin(), rest.end());
    return bytes;
}

// A frame whose header is `json` and whose body is `body`, laid out by hand.
LinkBytes rawFrame(const std::string& json, const std::string& body = "") {
    return frameBytes(static_cast<std::uint32_t>(4 + json.size() + body.size()),
                      static_cast<std::uint32_t>(json.size()), json + body);
}

std::optional<LinkFrameError::Case> feedError(LinkDeframer& deframer, const LinkBytes& bytes) {
    try {
        deframer.feed(bytes);
        return std::nullopt;
    } catch (const LinkFrameError& error) {
        return error.which();
    }
}

LinkFrame sampleFrame(std::int64_t id, std::string body) {
    LinkHeader header;
    header.id = id;
    header.kind = LinkHeader::Kind::http;
    header.method = "POST";
    header.path = "/status";
    return LinkFrame{header, LinkBytes(body.begin(), body.end())};
}

TEST(LinkFrame, HelloEncodesExactlyItsKeysWithLengthFourPlusHeader) {
    LinkHeader hello;
    hello.id = 1;
    hello.version = 1;
    const LinkBytes bytes = LinkFrame{hello, {}}.encoded();
    const std::uint32_t length = readFrameLength(bytes, 0);
    const std::uint32_t headerLength = readFrameLength(bytes, 4);
    EXPECT_EQ(length, 4 + headerLength);
    EXPECT_EQ(bytes.size(), 4 + length);
    const auto json = nlohmann::json::parse(bytes.begin() + 8, bytes.end());
    EXPECT_EQ(json, (nlohmann::json{{"id", 1}, {"kind", "hello"}, {"version", 1}}));
}

TEST(LinkFrame, EveryFieldRoundTrips) {
    LinkHeader header;
    header.id = -7;
    header.kind = LinkHeader::Kind::pair;
    header.version = 3;
    header.method = "GET";
    header.path = "/p";
    header.pin = "1234";
    header.name = "Anna’s computer";
    header.status = 404;
    header.paired = false;
    header.pinRequired = true;
    header.outcome = LinkHeader::Outcome::wrongPIN;
    header.error = LinkRefusal::badRequest;
    const LinkFrame frame{header, {0, 1, 2, 255}};
    LinkDeframer deframer;
    EXPECT_EQ(deframer.feed(frame.encoded()), std::vector<LinkFrame>{frame});
    EXPECT_EQ(deframer.buffered(), 0u);
}

TEST(LinkDeframer, FramesSplitAtEveryByteComeOutOnceWhenTheirLastByteArrives) {
    const std::vector<LinkFrame> frames = {sampleFrame(1, ""), sampleFrame(2, std::string(300, 'b')),
                                           sampleFrame(3, "x")};
    LinkBytes stream;
    std::vector<std::size_t> ends;
    for (const auto& frame : frames) {
        const LinkBytes bytes = frame.encoded();
        stream.insert(stream.end(), bytes.begin(), bytes.end());
        ends.push_back(stream.size());
    }
    for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
        LinkDeframer deframer;
        const auto first = deframer.feed(std::span(stream).first(cut));
        const auto second = deframer.feed(std::span(stream).subspan(cut));
        std::size_t completedByFirst = 0;
        while (completedByFirst < ends.size() && ends[completedByFirst] <= cut) ++completedByFirst;
        ASSERT_EQ(first.size(), completedByFirst) << "cut at " << cut;
        ASSERT_EQ(first.size() + second.size(), frames.size()) << "cut at " << cut;
        for (std::size_t i = 0; i < frames.size(); ++i)
            EXPECT_EQ(i < first.size() ? first[i] : second[i - first.size()], frames[i]) << "cut at " << cut;
        EXPECT_EQ(deframer.buffered(), 0u);
    }

    LinkDeframer byteByByte;
    std::vector<LinkFrame> seen;
    for (std::size_t i = 0; i < stream.size(); ++i) {
        auto completed = byteByByte.feed(std::span(stream).subspan(i, 1));
        const bool isEnd = std::find(ends.begin(), ends.end(), i + 1) != ends.end();
        EXPECT_EQ(completed.size(), isEnd ? 1u : 0u) << "byte " << i;
        seen.insert(seen.end(), completed.begin(), completed.end());
    }
    EXPECT_EQ(seen, frames);
}

TEST(LinkDeframer, TrailingPartialFrameWaitsForItsRest) {
    LinkBytes stream = sampleFrame(1, "a").encoded();
    const LinkBytes second = sampleFrame(2, "b").encoded();
    const LinkBytes third = sampleFrame(3, "c").encoded();
    stream.insert(stream.end(), second.begin(), second.end());
    stream.insert(stream.end(), third.begin(), third.begin() + 5);
    LinkDeframer deframer;
    EXPECT_EQ(deframer.feed(stream).size(), 2u);
    EXPECT_EQ(deframer.buffered(), 5u);
    const auto rest = deframer.feed(std::span(third).subspan(5));
    ASSERT_EQ(rest.size(), 1u);
    EXPECT_EQ(rest[0].header.id, 3);
}

TEST(LinkFrame, LengthLimitsOnEncodingAndParsing) {
    const std::string header = R"({"id":1,"kind":"http"})";
    const std::size_t fullBody = maxLinkFrameLength - 4 - header.size();
    LinkFrame largest;
    largest.header.id = 1;
    largest.header.kind = LinkHeader::Kind::http;
    largest.body.assign(fullBody, 7);
    const LinkBytes bytes = largest.encoded();
    EXPECT_EQ(readFrameLength(bytes, 0), maxLinkFrameLength);
    LinkDeframer deframer;
    EXPECT_EQ(deframer.feed(bytes), std::vector<LinkFrame>{largest}) << "L = 4194304 parses";

    largest.body.push_back(7);
    try {
        largest.encoded();
        ADD_FAILURE() << "one byte over the limit encodes";
    } catch (const LinkFrameError& error) {
        EXPECT_EQ(error.which(), LinkFrameError::Case::tooLarge);
    }

    struct Case {
        std::uint32_t length;
        std::optional<LinkFrameError::Case> expected;
    };
    const Case cases[] = {{0, LinkFrameError::Case::tooLarge},
                          {3, LinkFrameError::Case::tooLarge},
                          {4, std::nullopt},
                          {maxLinkFrameLength, std::nullopt},
                          {maxLinkFrameLength + 1, LinkFrameError::Case::tooLarge},
                          {0xFFFFFFFF, LinkFrameError::Case::tooLarge}};
    for (const auto& testCase : cases) {
        LinkBytes lengthOnly;
        appendUInt32BE(lengthOnly, testCase.length);
        LinkDeframer fresh;
        EXPECT_EQ(feedError(fresh, lengthOnly), testCase.expected) << "L = " << testCase.length << ", 4 bytes only";
    }
}

TEST(LinkDeframer, HeaderLengthAgainstTheFrameLength) {
    const std::string header = R"({"id":5,"kind":"hello"})";
    const auto length = static_cast<std::uint32_t>(4 + header.size());
    LinkDeframer exact;
    const auto frames = exact.feed(frameBytes(length, length - 4, header));
    ASSERT_EQ(frames.size(), 1u) << "H = L - 4";
    EXPECT_TRUE(frames[0].body.empty());

    LinkDeframer over;
    EXPECT_EQ(feedError(over, frameBytes(length, length - 3, header)), LinkFrameError::Case::malformed) << "H = L - 3";
}

TEST(LinkDeframer, HeadersAreReadStrictly) {
    struct Case {
        std::string json;
        bool accepted;
        const char* why;
    };
    const Case cases[] = {
        {R"({"id":1,"kind":"hello"})", true, "the two required keys"},
        {R"({"id":1,"kind":"http","extra":[1,2],"status":null})", true, "unknown keys and nulls are ignored"},
        {R"({"id":1,"kind":"pair","outcome":"busy","error":"notPaired"})", true, "known raw values"},
        {R"({"id":1,"kind":"bye"})", false, "unknown kind"},
        {R"({"id":1,"kind":"pair","outcome":"maybe"})", false, "unknown outcome"},
        {R"({"id":1,"kind":"http","error":"gone"})", false, "unknown refusal"},
        {R"({"kind":"hello"})", false, "no id"},
        {R"({"id":1})", false, "no kind"},
        {R"({"id":null,"kind":"hello"})", false, "null id"},
        {R"({"id":"1","kind":"hello"})", false, "id as a string"},
        {R"({"id":1.5,"kind":"hello"})", false, "fractional id"},
        {R"({"id":1.0,"kind":"hello"})", false, "id written as a real"},
        {R"({"id":18446744073709551615,"kind":"hello"})", false, "id beyond 64 bits signed"},
        {R"({"id":1,"kind":"hello","paired":1})", false, "Boolean as a number"},
        {R"({"id":1,"kind":"http","status":"200"})", false, "status as a string"},
        {R"({"id":1,"kind":"http","path":7})", false, "path as a number"},
        {R"([1,"hello"])", false, "not an object"},
        {R"({"id":1,"kind":"hello")", false, "cut JSON"},
        {"{\"id\":1,\"kind\":\"http\",\"path\":\"\xff\"}", false, "not UTF-8"},
        {"", false, "empty header"},
    };
    for (const auto& testCase : cases) {
        LinkDeframer deframer;
        const auto error = feedError(deframer, rawFrame(testCase.json, "body"));
        if (testCase.accepted)
            EXPECT_EQ(error, std::nullopt) << testCase.why;
        else
            EXPECT_EQ(error, LinkFrameError::Case::malformed) << testCase.why;
    }
}

TEST(LinkDeframer, AGoodFrameBeforeABadOneIsNotReturnedAndTheBadOneStaysFirst) {
    LinkBytes stream = sampleFrame(1, "ok").encoded();
    const LinkBytes bad = rawFrame(R"({"id":"2","kind":"http"})");
    stream.insert(stream.end(), bad.begin(), bad.end());
    LinkDeframer deframer;
    EXPECT_EQ(feedError(deframer, stream), LinkFrameError::Case::malformed);
    EXPECT_EQ(deframer.buffered(), bad.size());
}

TEST(LinkDeframer, ABadHeaderFailsOnlyWhenItsFrameIsWhole) {
    const LinkBytes bad = rawFrame(R"({"id":1,"kind":"bye"})", "body bytes");
    LinkDeframer deframer;
    for (std::size_t i = 0; i + 1 < bad.size(); ++i)
        ASSERT_EQ(feedError(deframer, LinkBytes{bad[i]}), std::nullopt) << "byte " << i;
    EXPECT_EQ(feedError(deframer, LinkBytes{bad.back()}), LinkFrameError::Case::malformed);
    EXPECT_EQ(deframer.buffered(), bad.size());
}

TEST(LinkFrame, AStringThatIsNotUTF8FailsInTheJSONWriter) {
    LinkFrame frame = sampleFrame(1, "");
    frame.header.path = "\xff";
    EXPECT_THROW(frame.encoded(), nlohmann::json::exception);
}

}  // namespace
}  // namespace velmora
