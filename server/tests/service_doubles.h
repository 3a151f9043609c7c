/*
 * Test doubles for transcode sessions, DASH sessions and the services that look them up. A test
 * fills a service's sessions map, and a lookup by ID hands out the entry or null. The session
 * methods that take arguments first log one text line under a mutex, then answer with fixed text
 * or a preset file, and several throw the preset failure instead. A test reads the log back
 * through calls() to check which requests arrived, with which arguments and in what order.
 */
#pragma once

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "server/stream_service.h"
#include "server/transcode_service.h"

namespace velmora::servertest {

// Waits like a transcode that never produces its segment.
inline asio::awaitable<void> waitLong(std::chrono::seconds duration) {
    asio::steady_timer timer(co_await asio::this_coro::executor);
    timer.expires_after(duration);
    // With as_tuple a cancelled wait returns its error code instead of throwing, so the coroutine
    // then ends as if the time had passed.
    co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
}

// A transcode session with canned answers that records what it was asked.
class FakeTranscodeSession : public TranscodeSession {
public:
    explicit FakeTranscodeSession(std::string id) : id_(std::move(id)) {}

    std::int64_t subtitles = 1;
    // Bounds the slots that answer: with 10, slots 0 to 9 return segmentFile, while -1 and 10
    // throw noSuchSegment.
    std::int64_t segmentCount = 10;
    std::filesystem::path segmentFile;
    // Thrown by every waiting operation when set.
    std::exception_ptr failure;
    // Segment requests wait this long before answering.
    std::chrono::seconds segmentWait{0};

    // Returns a copy made under the lock, so a test can compare it while another thread is still
    // recording.
    std::vector<std::string> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }

    const std::string& id() const override { return id_; }
    std::int64_t subtitleCount() const override { return subtitles; }

    asio::awaitable<std::string> sessionMasterPlaylist(std::string uriPrefix) override {
        record("master " + uriPrefix);
        // The call is logged before this check, so a test that sets failure can still see what was
        // asked.
        if (failure) std::rethrow_exception(failure);
        co_return "#EXTM3U\nmaster\n";
    }
    std::string sessionMediaPlaylist(Stream stream) const override {
        record("media " + stream.name());
        return "#EXTM3U\nmedia " + stream.name() + "\n";
    }
    // Takes a track number without checking it against subtitles. Track 2 is logged as "subtitles
    // s2", while a segment of the same track is logged as "vtt 2 0".
    std::string subtitlePlaylist(std::int64_t track) const override {
        record("subtitles s" + std::to_string(track));
        return "#EXTM3U\nsubtitles\n";
    }
    asio::awaitable<std::filesystem::path> sessionInitSegmentURL(Stream stream) override {
        record("init " + stream.name());
        if (failure) std::rethrow_exception(failure);
        co_return segmentFile;
    }
    asio::awaitable<std::filesystem::path> sessionSegmentURL(Stream stream, std::int64_t slot) override {
        record("segment " + stream.name() + " " + std::to_string(slot));
        // Waiting after the log line lets a test see a request that is still pending. A wait of
        // zero skips the timer.
        if (segmentWait.count() > 0) co_await waitLong(segmentWait);
        if (failure) std::rethrow_exception(failure);
        // Comes after the failure check, so a preset failure wins even for a slot out of range.
        if (slot < 0 || slot >= segmentCount) throw Failure::noSuchSegment();
        co_return segmentFile;
    }
    asio::awaitable<std::string> sessionSubtitleSegment(std::int64_t track, std::int64_t slot) override {
        record("vtt " + std::to_string(track) + " " + std::to_string(slot));
        if (failure) std::rethrow_exception(failure);
        co_return "WEBVTT\n";
    }

private:
    // Const because the two playlist methods that call it are const, which is why the mutex and
    // the log are mutable.
    void record(std::string call) const {
        std::lock_guard lock(mutex_);
        calls_.push_back(std::move(call));
    }

    std::string id_;
    mutable std::mutex mutex_;
    mutable std::vector<std::string> calls_;
};

class FakeTranscodeService : public TranscodeService {
public:
    std::map<std::string, std::shared_ptr<FakeTranscodeSession>> sessions;

    asio::awaitable<std::shared_ptr<TranscodeSession>> transcodeSessionForID(std::string id) override {
        auto found = sessions.find(id);
        // An unknown ID is answered with null, not with an exception.
        co_return found == sessions.end() ? nullptr : found->second;
    }
    asio::awaitable<std::shared_ptr<TranscodeSession>> transcodeSessionForSource(
        std::string, std::shared_ptr<const MediaInfo>, std::optional<std::string>) override {
        throw TranscodeRefusal(std::string(noFFmpegTranscodeMessage));
        // Never reached, but it makes this function a coroutine, so the refusal is thrown when the
        // result is awaited and not at the call.
        co_return nullptr;
    }
};

class FakeDASHSession : public DASHSession {
public:
    explicit FakeDASHSession(std::string id) : id_(std::move(id)) {}

    std::exception_ptr failure;
    std::vector<std::string> tracks = {"v0", "a0"};

    std::vector<std::string> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }

    const std::string& id() const override { return id_; }
    asio::awaitable<std::string> title() override { co_return "Stream"; }
    asio::awaitable<Plan> plan() override { co_return Plan{Plan::Kind::passthrough, "fine"}; }
    asio::awaitable<std::string> masterPlaylist(std::optional<std::string> title, std::string uriPrefix) override {
        // A missing title is logged as "<own>", which tells it apart from an empty one.
        record("master " + title.value_or("<own>") + " " + uriPrefix);
        co_return "#EXTM3U\n";
    }
    asio::awaitable<std::string> trackPlaylist(std::string track, bool proxied, std::string uriPrefix) override {
        // Track v0 with the prefix "/p/" is logged as "track v0 proxied /p/" or "track v0 plain
        // /p/".
        record("track " + track + (proxied ? " proxied " : " plain ") + uriPrefix);
        if (failure) std::rethrow_exception(failure);
        // Only names in tracks have a playlist; the segment and init requests below do not check
        // the name.
        if (std::find(tracks.begin(), tracks.end(), track) == tracks.end()) throw Failure();
        co_return "#EXTM3U\ntrack\n";
    }
    asio::awaitable<std::string> proxiedSegment(std::string track, std::int64_t index) override {
        record("segment " + track + " " + std::to_string(index));
        if (failure) std::rethrow_exception(failure);
        // A body of known size, 1000 bytes, so a test can check its length.
        co_return std::string(1000, 's');
    }
    asio::awaitable<std::string> initSegment(std::string track, std::string periodID) override {
        record("init " + track + " " + periodID);
        if (failure) std::rethrow_exception(failure);
        co_return "init";
    }

private:
    void record(std::string call) {
        std::lock_guard lock(mutex_);
        calls_.push_back(std::move(call));
    }

    std::string id_;
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
};

class FakeStreamService : public StreamService {
public:
    std::map<std::string, std::shared_ptr<FakeDASHSession>> sessions;

    asio::awaitable<std::shared_ptr<DASHSession>> sessionForURL(std::string) override {
        throw UserError("unused");
        // Keeps this a coroutine, so the error reaches the caller through the await.
        co_return nullptr;
    }
    asio::awaitable<std::shared_ptr<DASHSession>> sessionForID(std::string id) override {
        auto found = sessions.find(id);
        co_return found == sessions.end() ? nullptr : found->second;
    }
};

}  // namespace velmora::servertest
