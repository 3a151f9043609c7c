/*
 * Converts between `LinkFrame` values and the bytes of the link. `encoded` writes one whole frame;
 * `LinkDeframer::feed` accepts pieces cut anywhere and returns the frames they complete. An
 * unfinished frame is carried to the next feed either as raw bytes in `buffer_` or, once its
 * header has decoded, in `partial_`; while `partial_` is set, all bytes in `buffer_` are already
 * consumed. The JSON functions at the end give the header its text form, with enum values written
 * as names from the tables.
 */
#include "tv/link_frame.h"

#include <algorithm>

#include "base/json_fields.h"
#include "base/raw_value_table.h"

namespace velmora {
namespace {

// Each table lists its names in the order in which the enum declares its values; the entries name
// no enumerator, so a new value needs its name at the same position.
constexpr RawValueTable<LinkHeader::Kind, 3> kindNames{{"hello", "pair", "http"}};
constexpr RawValueTable<LinkHeader::Outcome, 4> outcomeNames{{"paired", "wrongPIN", "denied", "busy"}};
constexpr RawValueTable<LinkRefusal, 2> refusalNames{{"notPaired", "badRequest"}};
constexpr RawValueTable<LinkFrameError::Case, 2> frameErrorNames{{"tooLarge", "malformed"}};

// Text that isn't JSON and JSON with unusable fields both give nullopt. The parser runs with
// exceptions off and returns a discarded value, while reading the fields can throw.
std::optional<LinkHeader> decodeHeader(std::span<const std::uint8_t> text) {
    auto json = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
    if (json.is_discarded()) return std::nullopt;
    try {
        return json.get<LinkHeader>();
    } catch (const JSONReadError&) {
        return std::nullopt;
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

}  // namespace

LinkFrameError::LinkFrameError(Case which)
    : std::runtime_error(std::string(frameErrorNames.name(which))), which_(which) {}

// Highest byte first: 300 is appended as 00 00 01 2C.
void appendUInt32BE(LinkBytes& bytes, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<std::uint8_t>(value >> shift));
}

// Does no bounds check: the caller makes sure that four bytes are there from `offset` on. Each
// byte is widened before the shift, so a high first byte doesn't run into the sign bit of an int.
std::uint32_t readFrameLength(std::span<const std::uint8_t> bytes, std::size_t offset) {
    return std::uint32_t{bytes[offset]} << 24 | std::uint32_t{bytes[offset + 1]} << 16 |
           std::uint32_t{bytes[offset + 2]} << 8 | std::uint32_t{bytes[offset + 3]};
}

LinkBytes LinkFrame::encoded() const {
    const std::string headerText = nlohmann::json(header).dump();
    // Counts the header's length field but not itself: a 30-byte header with a 100-byte body gives
    // 134, and the frame takes 138 bytes. The sum is 64 bits wide, and the check below comes
    // before the casts to 32 bits, so neither cast loses anything.
    const std::uint64_t length = 4 + std::uint64_t{headerText.size()} + body.size();
    if (length > maxLinkFrameLength) throw LinkFrameError(LinkFrameError::Case::tooLarge);
    LinkBytes bytes;
    bytes.reserve(4 + length);
    appendUInt32BE(bytes, static_cast<std::uint32_t>(length));
    appendUInt32BE(bytes, static_cast<std::uint32_t>(headerText.size()));
    bytes.insert(bytes.end(), headerText.begin(), headerText.end());
    bytes.insert(bytes.end(), body.begin(), body.end());
    return bytes;
}

// Takes no more than the body still lacks and leaves the rest in `bytes` for the caller. With 60
// of 100 body bytes present, a piece of 50 gives 40 to this frame and leaves 10 that start the
// next one.
void LinkDeframer::fillPartial(std::span<const std::uint8_t>& bytes, std::vector<LinkFrame>& frames) {
    auto& body = partial_->frame.body;
    const std::size_t count = std::min(bytes.size(), partial_->bodyLength - body.size());
    body.insert(body.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(count));
    bytes = bytes.subspan(count);
    if (body.size() < partial_->bodyLength) return;
    frames.push_back(std::move(partial_->frame));
    partial_.reset();
}

std::vector<LinkFrame> LinkDeframer::feed(std::span<const std::uint8_t> bytes) {
    std::vector<LinkFrame> frames;
    if (partial_) fillPartial(bytes, frames);
    // If the partial frame is still unfinished, it has taken the whole piece and the call ends
    // here. Below this line `partial_` is therefore empty, and the new bytes begin a frame or
    // continue the one in `buffer_`.
    if (bytes.empty()) return frames;
    if (start_ > 0) {
        // Only the tail of the last piece is left here, so this moves little.
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(start_));
        start_ = 0;
    }
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());

    std::size_t next = 0;
    const std::span<const std::uint8_t> all(buffer_);
    while (all.size() - next >= 4) {
        const std::uint32_t length = readFrameLength(all, next);
        // Checked as soon as the first four bytes are in, so an oversized frame is refused before
        // its body is collected. A length under 4 has no room for the header's length field and
        // gives the same error; ruling it out also keeps `length - 4` below from wrapping.
        if (length < 4 || length > maxLinkFrameLength) {
            start_ = next;
            throw LinkFrameError(LinkFrameError::Case::tooLarge);
        }
        const std::size_t available = all.size() - next;
        // The 0 only stands in until eight bytes are there. A whole frame has at least eight, so
        // the code after the incomplete case sees the real value.
        const std::uint32_t headerLength = available >= 8 ? readFrameLength(all, next + 4) : 0;
        if (available < 4 + std::size_t{length}) {
            // The rest of a frame with a good header goes straight into its body. A bad
            // header is decoded once and fails when its frame is whole.
            if (available >= 8 && headerLength <= length - 4 && available >= 8 + std::size_t{headerLength} &&
                !headerRejected_) {
                std::optional<LinkHeader> header = decodeHeader(all.subspan(next + 8, headerLength));
                if (header) {
                    // With length 134 and a 30-byte header, the prefix is 38 bytes and the body
                    // 100; if 98 bytes have arrived, 60 of them are body.
                    Partial partial{LinkFrame{std::move(*header), {}}, 8 + std::size_t{headerLength},
                                    length - 4 - std::size_t{headerLength}};
                    partial.frame.body.reserve(partial.bodyLength);
                    partial.frame.body.assign(all.begin() + static_cast<std::ptrdiff_t>(next + partial.prefixLength),
                                              all.end());
                    partial_ = std::move(partial);
                    // Everything buffered now lives in `partial_`, so it counts as consumed and
                    // the next feed drops it.
                    next = all.size();
                } else {
                    headerRejected_ = true;
                }
            }
            break;
        }
        std::optional<LinkHeader> header;
        // A header length that reaches past the frame leaves `header` empty and ends as malformed,
        // like a header that doesn't decode.
        if (headerLength <= length - 4) header = decodeHeader(all.subspan(next + 8, headerLength));
        if (!header) {
            start_ = next;
            throw LinkFrameError(LinkFrameError::Case::malformed);
        }
        const auto body = all.subspan(next + 8 + headerLength, length - 4 - headerLength);
        frames.push_back(LinkFrame{std::move(*header), LinkBytes(body.begin(), body.end())});
        next += 4 + std::size_t{length};
        headerRejected_ = false;
    }
    start_ = next;
    return frames;
}

void to_json(nlohmann::json& json, const LinkHeader& header) {
    json = nlohmann::json::object();
    json["id"] = header.id;
    json["kind"] = header.kind;
    json_fields::writeOptional(json, "version", header.version);
    json_fields::writeOptional(json, "method", header.method);
    json_fields::writeOptional(json, "path", header.path);
    json_fields::writeOptional(json, "pin", header.pin);
    json_fields::writeOptional(json, "name", header.name);
    json_fields::writeOptional(json, "status", header.status);
    json_fields::writeOptional(json, "paired", header.paired);
    json_fields::writeOptional(json, "pinRequired", header.pinRequired);
    json_fields::writeOptional(json, "outcome", header.outcome);
    json_fields::writeOptional(json, "error", header.error);
}

void from_json(const nlohmann::json& json, LinkHeader& header) {
    // Fields are read into a local first, so a missing or wrong field that throws leaves the
    // caller's header as it was.
    LinkHeader read;
    json_fields::required(json, "id", read.id);
    json_fields::required(json, "kind", read.kind);
    json_fields::optional(json, "version", read.version);
    json_fields::optional(json, "method", read.method);
    json_fields::optional(json, "path", read.path);
    json_fields::optional(json, "pin", read.pin);
    json_fields::optional(json, "name", read.name);
    json_fields::optional(json, "status", read.status);
    json_fields::optional(json, "paired", read.paired);
    json_fields::optional(json, "pinRequired", read.pinRequired);
    json_fields::optional(json, "outcome", read.outcome);
    json_fields::optional(json, "error", read.error);
    header = std::move(read);
}

// nlohmann finds these overloads by the namespace of their enum types, so they have to stay in it.
// Without them it would write the enums as integers.
void to_json(nlohmann::json& json, LinkHeader::Kind kind) { kindNames.write(json, kind); }
void from_json(const nlohmann::json& json, LinkHeader::Kind& kind) { kindNames.read(json, kind); }
void to_json(nlohmann::json& json, LinkHeader::Outcome outcome) { outcomeNames.write(json, outcome); }
void from_json(const nlohmann::json& json, LinkHeader::Outcome& outcome) { outcomeNames.read(json, outcome); }
void to_json(nlohmann::json& json, LinkRefusal refusal) { refusalNames.write(json, refusal); }
void from_json(const nlohmann::json& json, LinkRefusal& refusal) { refusalNames.read(json, refusal); }
void to_json(nlohmann::json& json, LinkFrameError::Case which) { frameErrorNames.write(json, which); }

}  // namespace velmora
