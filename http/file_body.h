#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace velmora {

// An open regular file to be sent from `start` up to `end` (exclusive), at
// most `chunkSize` bytes a call: large enough that a range goes in one call
// when the socket takes it, small enough that other connections get a turn.
// Copies share the descriptor.
class FileBody {
public:
    static constexpr std::int64_t chunkSize = 2 * 1024 * 1024;

    // The open file and its size, or nothing when it cannot be opened or is
    // not a regular file (a folder, FIFO or device).
    struct Opened {
        std::shared_ptr<const int> descriptor;
        std::int64_t size = 0;
    };
    static std::optional<Opened> open(const std::string& file);
    // The same for a descriptor already open for reading, which it takes over.
    static std::optional<Opened> adopt(int descriptor);
    // The same with the descriptor's status already read.
    static std::optional<Opened> adopt(int descriptor, const struct stat& status);

    FileBody(Opened opened, std::int64_t start, std::int64_t end)
        : descriptor_(std::move(opened.descriptor)), start_(start), end_(end) {}

    int descriptor() const { return *descriptor_; }
    std::int64_t start() const { return start_; }
    std::int64_t end() const { return end_; }
    std::int64_t length() const { return end_ - start_; }

private:
    std::shared_ptr<const int> descriptor_;
    std::int64_t start_;
    std::int64_t end_;
};

}  // namespace velmora
