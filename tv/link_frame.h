#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace velmora {

// Frames on the link to the Velmora app on an Apple TV:
//   L (4 bytes, big-endian: 4 + H + B) · H (4 bytes) · header JSON (H bytes) · body (B bytes)
// L is at most `maxLinkFrameLength`, so a frame takes at most 4 + 4 MiB of the stream.
// Bad frames fail with `LinkFrameError`; an error of the JSON writer (a string that is not
// UTF-8) passes through `encoded()` unchanged.

using LinkBytes = std::vector<std::uint8_t>;

inline constexpr std::uint32_t maxLinkFrameLength = 4194304;

enum class LinkRefusal { notPaired, badRequest };

struct LinkHeader {
    enum class Kind { hello, pair, http };
    enum class Outcome { paired, wrongPIN, denied, busy };

    std::int64_t id = 0;
    Kind kind = Kind::hello;
    std::optional<std::int64_t> version;
    std::optional<std::string> method;
    std::optional<std::string> path;
    std::optional<std::string> pin;
    std::optional<std::string> name;
    std::optional<std::int64_t> status;
    std::optional<bool> paired;
    std::optional<bool> pinRequired;
    std::optional<Outcome> outcome;
    std::optional<LinkRefusal> error;

    bool operator==(const LinkHeader&) const = default;
};

// Never on the wire and without a text of its own: what() is the case's name.
class LinkFrameError : public std::runtime_error {
public:
    enum class Case { tooLarge, malformed };
    explicit LinkFrameError(Case which);
    Case which() const { return which_; }

private:
    Case which_;
};

struct LinkFrame {
    LinkHeader header;
    LinkBytes body;

    bool operator==(const LinkFrame&) const = default;

    // Throws LinkFrameError tooLarge when L would exceed the limit; nothing is produced.
    LinkBytes encoded() const;
};

// Turns the received byte stream back into frames. After a failure the caller feeds
// it no more: the link that owns it closes.
class LinkDeframer {
public:
    // Every frame completed by `bytes`, in stream order. A failure returns none of them,
    // not even those completed before the bad one, and keeps the bad frame first in the buffer.
    std::vector<LinkFrame> feed(std::span<const std::uint8_t> bytes);

    // Received bytes that do not yet form a whole frame.
    std::size_t buffered() const {
        return buffer_.size() - start_ + (partial_ ? partial_->prefixLength + partial_->frame.body.size() : 0);
    }

private:
    // A frame whose header is read and good but whose body is still arriving: the rest
    // of its body goes straight into it, so most bytes of a large frame are copied once.
    struct Partial {
        LinkFrame frame;
        std::size_t prefixLength;  // the two length fields and the header
        std::size_t bodyLength;
    };

    void fillPartial(std::span<const std::uint8_t>& bytes, std::vector<LinkFrame>& frames);

    // Consumed bytes stay in front of `start_` until the next feed drops them.
    LinkBytes buffer_;
    std::size_t start_ = 0;
    std::optional<Partial> partial_;
    bool headerRejected_ = false;  // the incomplete frame's header did not decode
};

void appendUInt32BE(LinkBytes& bytes, std::uint32_t value);
std::uint32_t readFrameLength(std::span<const std::uint8_t> bytes, std::size_t offset);

void to_json(nlohmann::json& json, const LinkHeader& header);
void from_json(const nlohmann::json& json, LinkHeader& header);
void to_json(nlohmann::json& json, LinkHeader::Kind kind);
void from_json(const nlohmann::json& json, LinkHeader::Kind& kind);
void to_json(nlohmann::json& json, LinkHeader::Outcome outcome);
void from_json(const nlohmann::json& json, LinkHeader::Outcome& outcome);
void to_json(nlohmann::json& json, LinkRefusal refusal);
void from_json(const nlohmann::json& json, LinkRefusal& refusal);
void to_json(nlohmann::json& json, LinkFrameError::Case which);

}  // namespace velmora
