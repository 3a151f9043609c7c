#pragma once

// One origin transfer of a relayed segment, read by every request that asked
// for it before its first bytes went out: each gets every byte, and one that
// goes away leaves the others theirs. Bytes are kept until every reader took
// them, at most `keptLimit` past the slowest reader; the fastest then waits.
// Once a byte was handed out and dropped, nobody joins any more: a later
// request starts a transfer of its own. So it is for a body that goes from
// socket to socket (`ByteStream::splicer`) when nobody joined before it began.
//
//   auto shared = std::make_shared<SharedSegment>();
//   ... the first request:   DASHSegmentBody answer = co_await finishRange(...);
//                            DASHSegmentBody body = shared->begin(std::move(answer));   // or shared->fail(error)
//   ... a request meanwhile: const auto reader = shared->join();   // none: start a transfer of its own
//                            DASHSegmentBody body = co_await shared->joined(*reader);
//
// Thread-safe: readers read on their own executors. The failure of the first
// request's transfer (`fail`) is every joined reader's failure.

#include <boost/asio/awaitable.hpp>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/byte_stream.h"
#include "streams/stream_service.h"

namespace velmora {

class SharedSegment : public std::enable_shared_from_this<SharedSegment> {
public:
    // As much as one origin transfer buffers ahead of its reader.
    static constexpr std::size_t defaultKeptLimit = 8 * 1024 * 1024;
    explicit SharedSegment(std::size_t keptLimit = defaultKeptLimit) : keptLimit_(keptLimit) {}

    // A reader for one more request, or none once bytes were dropped or the transfer failed.
    std::optional<int> join();
    // The first request's body, its own reader's, shared from now on.
    DASHSegmentBody begin(DASHSegmentBody body);
    // The first request failed before its answer began.
    void fail(std::exception_ptr failure);
    // Waits for `begin` or `fail`; the body of `reader`, or the first request's failure.
    asio::awaitable<DASHSegmentBody> joined(int reader);

private:
    class Reader;
    struct Piece {
        std::int64_t offset;
        std::string bytes;
    };

    asio::awaitable<std::vector<std::string>> read(int reader);
    void recycle(std::vector<std::string> pieces);
    void leave(int reader);
    // With the lock held.
    void dropTakenLocked();
    std::size_t keptLocked() const;
    // Resumes every waiter; with the lock held.
    void changedLocked();
    // Resumes once something changed after `generation`.
    asio::awaitable<void> changeAfter(std::uint64_t generation);
    std::shared_ptr<ByteStream> readerStream(int reader);

    const std::size_t keptLimit_;
    std::mutex mutex_;
    enum class State { starting, running, failed } state_ = State::starting;
    std::exception_ptr failure_;
    std::optional<std::int64_t> length_;
    std::shared_ptr<ByteStream> source_;
    std::deque<Piece> pieces_;
    std::int64_t end_ = 0;
    // Reader → the offset of its next byte.
    std::map<int, std::int64_t> positions_;
    int nextReader_ = 0;
    bool closed_ = false;  // a byte was dropped, or every reader left
    bool pulling_ = false;
    bool ended_ = false;
    std::exception_ptr sourceFailure_;
    std::uint64_t generation_ = 0;
    std::vector<std::function<void()>> waiters_;
};

// The transfers that requests may still join, by segment address and range.
// Thread-safe.
class SegmentShares {
public:
    struct Share {
        std::shared_ptr<SharedSegment> segment;
        // None: a new transfer, which this request starts (`begin` or `fail`).
        std::optional<int> reader;
    };
    Share share(const std::string& key);

private:
    std::mutex mutex_;
    std::map<std::string, std::weak_ptr<SharedSegment>> segments_;
};

}  // namespace velmora
