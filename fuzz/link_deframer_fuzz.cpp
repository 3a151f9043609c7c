// The link's frame reader over bytes from the TV, fed whole and in pieces.
// fuzz-sources: tv/link_frame.cpp

#include <optional>
#include <span>
#include <vector>

#include "fuzz/fuzz_require.h"
#include "tv/link_frame.h"

namespace {

struct Outcome {
    std::vector<velmora::LinkFrame> frames;
    std::optional<velmora::LinkFrameError::Case> error;
    std::size_t buffered = 0;
};

Outcome feedInPieces(std::span<const std::uint8_t> bytes, std::size_t piece) {
    velmora::LinkDeframer deframer;
    Outcome outcome;
    for (std::size_t offset = 0; offset < bytes.size(); offset += piece) {
        try {
            auto frames = deframer.feed(bytes.subspan(offset, std::min(piece, bytes.size() - offset)));
            outcome.frames.insert(outcome.frames.end(), frames.begin(), frames.end());
        } catch (const velmora::LinkFrameError& error) {
            outcome.error = error.which();
            break;
        }
        require(deframer.buffered() < 4 + std::size_t{velmora::maxLinkFrameLength});
    }
    outcome.buffered = deframer.buffered();
    return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velmora;
    if (size == 0) return 0;
    // The first byte picks the piece size; the rest is the stream.
    const std::size_t piece = std::size_t{data[0]} % 32 + 1;
    const std::span<const std::uint8_t> stream(data + 1, size - 1);

    const Outcome whole = feedInPieces(stream, stream.size() + 1);
    const Outcome pieces = feedInPieces(stream, piece);
    require(whole.error == pieces.error);
    if (!whole.error) {
        require(whole.frames == pieces.frames);
        require(whole.buffered == pieces.buffered);
    } else {
        require(whole.frames.empty());
    }

    // Every frame read writes back to a frame that reads the same.
    for (const auto& frame : pieces.frames) {
        LinkDeframer again;
        const auto frames = again.feed(frame.encoded());
        require(frames.size() == 1 && frames[0] == frame && again.buffered() == 0);
    }
    return 0;
}
