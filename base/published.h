#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

namespace velmora {

// A value that one writer replaces whole now and then and that many threads
// read on every request (the shares, the sent files). Reading never waits
// and writes nothing another thread reads: each reading thread keeps the
// value under a count of its own and takes it again only after the next
// publication. A plain atomic shared_ptr would take a lock on each load and
// bounce one shared count between the threads.
template <typename T>
class Published {
public:
    explicit Published(std::shared_ptr<const T> initial)
        : value_(std::move(initial)), generation_(nextPublicationGeneration()) {}

    // Any thread; readers see `next` from their next read on.
    void publish(std::shared_ptr<const T> next) {
        value_.store(std::move(next), std::memory_order_release);
        generation_.store(nextPublicationGeneration(), std::memory_order_release);
    }

    // Any thread.
    std::shared_ptr<const T> read() const {
        struct Held {
            std::uint64_t generation = 0;
            std::shared_ptr<const T> value;
        };
        thread_local Held held;
        // Generations are unique among the Published values of one type, so
        // the one number tells both which of them the held value came from
        // and whether it is the last.
        const std::uint64_t generation = generation_.load(std::memory_order_acquire);
        if (held.generation != generation) {
            auto own = std::make_shared<const std::shared_ptr<const T>>(value_.load(std::memory_order_acquire));
            held.value = std::shared_ptr<const T>(own, own->get());
            held.generation = generation;
        }
        return held.value;
    }

private:
    static std::uint64_t nextPublicationGeneration() {
        static std::atomic<std::uint64_t> last{0};
        return last.fetch_add(1, std::memory_order_relaxed) + 1;
    }

    std::atomic<std::shared_ptr<const T>> value_;
    std::atomic<std::uint64_t> generation_;
};

}  // namespace velmora
