/*
 * Feeds several readers from one source stream. Each reader has a position in a queue of pieces; a
 * read hands over what lies past that position or, when nothing does, pulls from the source for
 * everybody or waits. State changes are made under one mutex and raise a generation number that
 * wakes the waiters, which then look at the state again. Streams are read outside the lock. A map
 * of weak references lets later requests find a transfer while somebody still owns it.
 */
#include "streams/shared_segment.h"

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <utility>

namespace velmora {

class SharedSegment::Reader final : public ByteStream {
public:
    Reader(std::shared_ptr<SharedSegment> shared, int id) : shared_(std::move(shared)), id_(id) {}
    // Destroying the stream is what gives up the reader's place, so that its position no longer
    // holds pieces back.
    ~Reader() override { shared_->leave(id_); }
    asio::awaitable<std::vector<std::string>> read() override { return shared_->read(id_); }
    void recycle(std::vector<std::string> pieces) override { shared_->recycle(std::move(pieces)); }

private:
    std::shared_ptr<SharedSegment> shared_;
    int id_;
};

std::optional<int> SharedSegment::join() {
    std::lock_guard lock(mutex_);
    if (closed_ || state_ == State::failed) return std::nullopt;
    const int reader = nextReader_++;
    positions_[reader] = 0;
    return reader;
}

DASHSegmentBody SharedSegment::begin(DASHSegmentBody body) {
    int reader = 0;
    {
        std::lock_guard lock(mutex_);
        // The first request gets its reader number only further down, so an empty map here means
        // that no other request has joined.
        if (body.stream && body.stream->splicer() && positions_.empty()) {
            // Nobody joined: the bytes go from socket to socket untouched, and
            // a later request for the segment makes a transfer of its own.
            closed_ = true;
            length_ = body.length;
            state_ = State::running;
            changedLocked();
            return body;
        }
        reader = nextReader_++;
        positions_[reader] = 0;
        length_ = body.length;
        if (body.stream) {
            source_ = std::move(body.stream);
        } else {
            // Bytes already in memory: one piece, and the end.
            end_ = static_cast<std::int64_t>(body.bytes.size());
            if (end_ > 0) pieces_.push_back({0, std::move(body.bytes)});
            ended_ = true;
        }
        state_ = State::running;
        changedLocked();
    }
    return DASHSegmentBody{length_, {}, readerStream(reader)};
}

void SharedSegment::fail(std::exception_ptr failure) {
    std::lock_guard lock(mutex_);
    state_ = State::failed;
    failure_ = std::move(failure);
    closed_ = true;
    changedLocked();
}

// Loops because a wake-up only says that something changed, for instance that another reader
// joined and left, not that the answer has begun.
asio::awaitable<DASHSegmentBody> SharedSegment::joined(int reader) {
    while (true) {
        std::uint64_t seen = 0;
        std::exception_ptr failure;
        {
            std::lock_guard lock(mutex_);
            if (state_ == State::failed) {
                // No Reader exists yet whose destructor would remove this position, so it is
                // removed here.
                positions_.erase(reader);
                failure = failure_;
            } else if (state_ == State::running) {
                break;
            }
            seen = generation_;
        }
        if (failure) std::rethrow_exception(failure);
        co_await changeAfter(seen);
    }
    std::optional<std::int64_t> length;
    {
        std::lock_guard lock(mutex_);
        length = length_;
    }
    co_return DASHSegmentBody{length, {}, readerStream(reader)};
}

std::shared_ptr<ByteStream> SharedSegment::readerStream(int reader) {
    // Needs the segment to be owned by a shared_ptr. The segment keeps no reference to its
    // readers, so there is no cycle.
    return std::make_shared<Reader>(shared_from_this(), reader);
}

asio::awaitable<std::vector<std::string>> SharedSegment::read(int reader) {
    while (true) {
        std::vector<std::string> taken;
        std::shared_ptr<ByteStream> source;
        std::exception_ptr failure;
        std::uint64_t seen = 0;
        {
            std::lock_guard lock(mutex_);
            std::int64_t& at = positions_.at(reader);
            if (at < end_) {
                for (auto& piece : pieces_) {
                    // Positions fall on piece boundaries, since a read takes everything up to
                    // `end_`; a piece is therefore wholly taken or wholly new.
                    if (piece.offset < at) continue;
                    // The last reader to take a piece takes it without a copy; it is dropped next.
                    const bool wanted = std::any_of(positions_.begin(), positions_.end(), [&](const auto& other) {
                        // Another reader still needs the piece if its position is at or before the
                        // piece's start: with positions 0 and 100, the piece at 0 is copied for
                        // the first to take it and moved to the second.
                        return other.first != reader && other.second <= piece.offset;
                    });
                    if (wanted) taken.push_back(piece.bytes);
                    else taken.push_back(std::move(piece.bytes));
                }
                at = end_;
                dropTakenLocked();
                // Dropped pieces may have brought the kept bytes under the limit, so a reader
                // waiting for room must look again.
                changedLocked();
            } else if (ended_) {
                // Reached only once this reader has taken all the bytes, so a failure is reported
                // after the data that came before it.
                failure = sourceFailure_;
            } else if (!pulling_ && source_ && keptLocked() < keptLimit_) {
                pulling_ = true;
                source = source_;
            } else {
                // Noted under the same lock as the state that made this reader wait, so that a
                // later change can be told apart.
                seen = generation_;
            }
            // With `taken` empty this is the end of the stream, which an empty result tells the
            // caller.
            if (!taken.empty() || (ended_ && !source)) {
                if (failure) std::rethrow_exception(failure);
                co_return std::move(taken);
            }
        }
        if (!source) {
            co_await changeAfter(seen);
            continue;
        }
        // This reader pulls for all; the others wait for what it brings.
        std::vector<std::string> fresh;
        try {
            fresh = co_await source->read();
        } catch (...) {
            failure = std::current_exception();
        }
        // Declared outside the locked block, so that this reference to the source is released
        // after the mutex.
        std::shared_ptr<ByteStream> finished;
        {
            std::lock_guard lock(mutex_);
            pulling_ = false;
            if (failure) sourceFailure_ = failure;
            if (failure || fresh.empty()) {
                ended_ = true;
                // The transfer and its relay slot go now, not with the last reader.
                finished = std::move(source_);
            }
            // The pulling reader keeps nothing for itself: it goes round the loop and takes these
            // bytes from the queue like the others.
            for (auto& bytes : fresh) {
                const auto size = static_cast<std::int64_t>(bytes.size());
                pieces_.push_back({end_, std::move(bytes)});
                end_ += size;
            }
            changedLocked();
        }
    }
}

void SharedSegment::recycle(std::vector<std::string> pieces) {
    std::shared_ptr<ByteStream> source;
    {
        std::lock_guard lock(mutex_);
        // Once the transfer has ended there is no source, and the pieces are simply freed.
        source = source_;
    }
    if (source) source->recycle(std::move(pieces));
}

void SharedSegment::leave(int reader) {
    // Both take over their contents under the lock and are destroyed after it is released, so no
    // stream is torn down with the mutex held.
    std::shared_ptr<ByteStream> dropped;
    std::deque<Piece> kept;
    {
        std::lock_guard lock(mutex_);
        positions_.erase(reader);
        if (positions_.empty()) {
            // Nobody reads any more: the transfer ends, and nobody joins it.
            closed_ = true;
            ended_ = true;
            dropped = std::move(source_);
            kept = std::move(pieces_);
        } else {
            dropTakenLocked();
        }
        // If the slowest reader left, there may be room again for a reader that was waiting at the
        // limit.
        changedLocked();
    }
}

void SharedSegment::dropTakenLocked() {
    std::int64_t slowest = end_;
    for (const auto& [reader, at] : positions_) slowest = std::min(slowest, at);
    // With pieces at 0-100 and 100-250 and readers at 100 and 250, the slowest is at 100: the
    // first piece goes, the second stays.
    while (!pieces_.empty() &&
           pieces_.front().offset + static_cast<std::int64_t>(pieces_.front().bytes.size()) <= slowest) {
        pieces_.pop_front();
        // A new reader starts at offset 0, which can no longer be served.
        closed_ = true;
    }
}

std::size_t SharedSegment::keptLocked() const {
    return pieces_.empty() ? 0 : static_cast<std::size_t>(end_ - pieces_.front().offset);
}

void SharedSegment::changedLocked() {
    ++generation_;
    auto waiters = std::exchange(waiters_, {});
    for (auto& resume : waiters) resume();
}

asio::awaitable<void> SharedSegment::changeAfter(std::uint64_t generation) {
    auto initiation = [this, generation](auto handler) {
        // Keeps the waiter's executor from running out of work while the handler is parked here.
        auto work = asio::make_work_guard(asio::get_associated_executor(handler));
        // std::function needs something it can copy and the handler may be move-only, so both sit
        // behind a shared pointer.
        auto held = std::make_shared<std::pair<decltype(handler), decltype(work)>>(std::move(handler), std::move(work));
        auto resume = [held] {
            auto executor = held->second.get_executor();
            // Posted, not run in place: waiters are resumed with `mutex_` held, and the coroutine
            // takes that mutex as soon as it goes on.
            asio::post(executor, [held] {
                auto next = std::move(held->first);
                held->second.reset();
                std::move(next)();
            });
        };
        {
            std::lock_guard lock(mutex_);
            // Catches a change between the caller's look at the state and this point: if it saw 7
            // and the number is now 8, it resumes at once instead of missing the wake-up.
            if (generation_ == generation) {
                waiters_.push_back(std::move(resume));
                return;
            }
        }
        resume();
    };
    auto waited = asio::async_initiate<decltype(asio::use_awaitable), void()>(std::move(initiation),
                                                                              asio::use_awaitable);
    co_await std::move(waited);
}

SegmentShares::Share SegmentShares::share(const std::string& key) {
    // Held from the lookup to the insertion, so that two requests for a new key can't both start a
    // transfer.
    std::lock_guard lock(mutex_);
    // Swept on each call, as nothing else removes the entries of finished transfers.
    std::erase_if(segments_, [](const auto& item) { return item.second.expired(); });
    if (const auto found = segments_.find(key); found != segments_.end()) {
        auto segment = found->second.lock();
        if (const auto reader = segment->join()) return {std::move(segment), reader};
    }
    auto segment = std::make_shared<SharedSegment>();
    // Also replaces a segment that takes no more readers; its present readers own it and go on
    // undisturbed.
    segments_[key] = segment;
    return {std::move(segment), std::nullopt};
}

}  // namespace velmora
