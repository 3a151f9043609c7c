#pragma once

#include <filesystem>
#include <optional>

namespace velmora {

// An exclusive lock on a file, held while the object lives; the system drops
// it when the process ends however it ends.
class InstanceLock {
public:
    // Nothing when another process holds the lock (or the file cannot be opened).
    static std::optional<InstanceLock> acquire(const std::filesystem::path& file);

    InstanceLock(InstanceLock&& other) noexcept : descriptor_(other.descriptor_) { other.descriptor_ = -1; }
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;
    InstanceLock& operator=(InstanceLock&&) = delete;
    ~InstanceLock();

private:
    explicit InstanceLock(int descriptor) : descriptor_(descriptor) {}
    int descriptor_;
};

}  // namespace velmora
