/*
 * Stands in for the transcode service, the DASH relay and the media probe without running any
 * tool. A test sets public fields on a service, and the service creates sessions and keeps them in
 * a map by id, so the test can fetch the same object later and read its call log. The logs are
 * guarded by a mutex, but the settable fields are not, so set them before requests run on other
 * threads. The probe takes its answer from the text of the file it is pointed at.
 */
#pragma once

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/url/url.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "media/probe_cache.h"
#include "streams/stream_service.h"
#include "testing/files.h"
#include "transcode/transcode_service.h"

namespace velmora::test_support {

// Waits like a transcode that never produces its segment.
inline asio::awaitable<void> waitLong(std::chrono::seconds duration) {
    asio::steady_timer timer(co_await asio::this_coro::executor);
    timer.expires_after(duration);
    // as_tuple hands the error back as a value, which is dropped here, so a cancelled timer ends
    // the wait without an exception.
    co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
}

// A transcode session with canned answers that records what it was asked.
class FakeTranscodeSession : public TranscodeSession {
public:
    using MasterText = std::function<std::string(const std::string& uriPrefix)>;

    explicit FakeTranscodeSession(std::string id) : id_(std::move(id)) {}

    // Only reported by subtitleCount(); the subtitle operations do not check their track against
    // it.
    std::int64_t subtitles = 1;
    // Valid slots run from 0 to segmentCount - 1, so the default accepts 0 to 9.
    std::int64_t segmentCount = 10;
    // Returned for init segments and media segments alike, whatever the stream or slot.
    std::filesystem::path segmentFile;
    // Thrown by every waiting operation when set.
    std::exception_ptr failure;
    // Segment requests wait this long before answering.
    std::chrono::seconds segmentWait{0};
    MasterText masterText = [](const std::string&) { return std::string("#EXTM3U\nmaster\n"); };

    // Returns a copy made under the lock, so a test can walk through it while requests are still
    // being recorded.
    std::vector<std::string> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }

    const std::string& id() const override { return id_; }
    std::int64_t subtitleCount() const override { return subtitles; }

    // The body runs once the result is awaited, so that is when the call is logged. Logging comes
    // before the failure check, which keeps failed requests in the log.
    asio::awaitable<std::string> sessionMasterPlaylist(std::string uriPrefix) override {
        record("master " + uriPrefix);
        if (failure) std::rethrow_exception(failure);
        co_return masterText(uriPrefix);
    }
    // Answers at once and ignores `failure`, as does subtitlePlaylist().
    std::string sessionMediaPlaylist(Stream stream) const override {
        record("media " + stream.name());
        return "#EXTM3U\nmedia " + stream.name() + "\n";
    }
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
        // The request is already logged at this point, so a test can see it in calls() while it is
        // still waiting.
        if (segmentWait.count() > 0) co_await waitLong(segmentWait);
        if (failure) std::rethrow_exception(failure);
        // Checked after `failure`, so a set failure wins over a slot that is out of range.
        if (slot < 0 || slot >= segmentCount) throw Failure::noSuchSegment();
        co_return segmentFile;
    }
    // Accepts any slot, unlike sessionSegmentURL(), and logs track 0, slot 3 as "vtt 0 3".
    asio::awaitable<std::string> sessionSubtitleSegment(std::int64_t track, std::int64_t slot) override {
        record("vtt " + std::to_string(track) + " " + std::to_string(slot));
        if (failure) std::rethrow_exception(failure);
        co_return "WEBVTT\n";
    }

private:
    // Const because the const playlist methods log too, which is why the mutex and the list are
    // mutable.
    void record(std::string call) const {
        std::lock_guard lock(mutex_);
        calls_.push_back(std::move(call));
    }

    std::string id_;
    mutable std::mutex mutex_;
    mutable std::vector<std::string> calls_;
};

// Finds the sessions put in `sessions`; makes one session (id
// "0123456789abcdef0123", master `masterText`) per source asked for, or
// refuses while `refusal` is set.
class FakeTranscodeService : public TranscodeService {
public:
    std::map<std::string, std::shared_ptr<FakeTranscodeSession>> sessions;
    // Holds accepted sources only; a refused one is not added.
    std::vector<std::string> sources;
    std::optional<std::string> refusal;
    // Copied from a throwaway session so that both defaults stay the same. A change here reaches
    // only sessions made afterwards.
    FakeTranscodeSession::MasterText masterText = FakeTranscodeSession("").masterText;

    // An unknown id gives a null pointer, not an exception.
    asio::awaitable<std::shared_ptr<TranscodeSession>> transcodeSessionForID(std::string id) override {
        auto found = sessions.find(id);
        co_return found == sessions.end() ? nullptr : found->second;
    }
    // The media info and the last argument are ignored; only the source is recorded.
    asio::awaitable<std::shared_ptr<TranscodeSession>> transcodeSessionForSource(std::string source,
                                                                                 std::shared_ptr<const MediaInfo>,
                                                                                 std::optional<std::string>) override {
        if (refusal) throw TranscodeRefusal(*refusal);
        sources.push_back(source);
        auto session = std::make_shared<FakeTranscodeSession>("0123456789abcdef0123");
        session->masterText = masterText;
        // The id is fixed, so a second source replaces the first session in the map. `sources`
        // then has two entries, and whoever holds the first session keeps it alive.
        sessions[session->id()] = session;
        co_return session;
    }
};

// A DASH relay session with canned answers that records what it was asked.
class FakeDASHSession : public DASHSession {
public:
    using MasterText =
        std::function<std::string(const std::optional<std::string>& title, const std::string& uriPrefix)>;

    explicit FakeDASHSession(std::string id, Plan plan = {Plan::Kind::passthrough, "fine"})
        : id_(std::move(id)), plan_(std::move(plan)) {}

    // Thrown by trackPlaylist(), proxiedSegment() and initSegment(); the title, plan and master
    // playlist ignore it.
    std::exception_ptr failure;
    // Consulted by trackPlaylist() alone; the segment operations answer for any track name.
    std::vector<std::string> tracks = {"v0", "a0"};
    MasterText masterText = [](const std::optional<std::string>&, const std::string&) {
        return std::string("#EXTM3U\n");
    };

    std::vector<std::string> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }

    const std::string& id() const override { return id_; }
    // Neither this nor plan() is logged.
    asio::awaitable<std::string> title() override { co_return "Stream"; }
    asio::awaitable<Plan> plan() override { co_return plan_; }
    asio::awaitable<std::string> masterPlaylist(std::optional<std::string> title, std::string uriPrefix) override {
        // A missing title is logged as "<own>", so with the prefix "/x/" the entry reads "master
        // <own> /x/". masterText still receives the empty optional.
        record("master " + title.value_or("<own>") + " " + uriPrefix);
        co_return masterText(title, uriPrefix);
    }
    asio::awaitable<std::string> trackPlaylist(std::string track, bool proxied, std::string uriPrefix) override {
        record("track " + track + (proxied ? " proxied " : " plain ") + uriPrefix);
        if (failure) std::rethrow_exception(failure);
        // An unlisted track throws a default-built Failure, but only if `failure` is not set.
        if (std::find(tracks.begin(), tracks.end(), track) == tracks.end()) throw Failure();
        co_return "#EXTM3U\ntrack\n";
    }
    asio::awaitable<std::string> proxiedSegment(std::string track, std::int64_t index) override {
        record("segment " + track + " " + std::to_string(index));
        if (failure) std::rethrow_exception(failure);
        // The body is 1000 bytes for any index, so a test can check the length.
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
    Plan plan_;
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
};

// Finds the sessions put in `sessions`; opens every manifest as a session
// (id "d1234") with `plan` and `masterText`, or throws `failure` while it is set.
class FakeStreamService : public StreamService {
public:
    std::map<std::string, std::shared_ptr<FakeDASHSession>> sessions;
    std::vector<std::string> manifestURLs;
    DASHSession::Plan plan{DASHSession::Plan::Kind::passthrough, "HEVC"};
    // Text, unlike the session's exception pointer: it becomes the message of a UserError, and the
    // URL is then not recorded.
    std::optional<std::string> failure;
    FakeDASHSession::MasterText masterText = FakeDASHSession("").masterText;

    asio::awaitable<std::shared_ptr<DASHSession>> sessionForURL(std::string manifestURL) override {
        if (failure) throw UserError(*failure);
        manifestURLs.push_back(manifestURL);
        auto session = std::make_shared<FakeDASHSession>("d1234", plan);
        session->masterText = masterText;
        // As the id is the same for every manifest, opening another one replaces this entry.
        sessions[session->id()] = session;
        co_return session;
    }
    asio::awaitable<std::shared_ptr<DASHSession>> sessionForID(std::string id) override {
        auto found = sessions.find(id);
        co_return found == sessions.end() ? nullptr : found->second;
    }
};

// The verdict of a fake probe is the file's own content: "direct",
// "transcode" or "unreadable"; any other content gives no answer.
inline asio::awaitable<ProbeOutcome> contentProbe(boost::urls::url source, FFmpegTools) {
    // The URL's decoded path is used directly as a local file path, so an escaped space in it
    // still finds the file.
    const std::string content = readText(std::string(source.path()));
    ProbeOutcome outcome;
    // Outcomes of all three verdicts carry one default audio track.
    outcome.info.audio.push_back(MediaInfo::Audio{});
    if (content == "direct") {
        outcome.verdict = Verdict::direct("Plays as it is.");
    } else if (content == "transcode") {
        outcome.verdict = Verdict::transcode("Needs a transcode.");
    } else if (content == "unreadable") {
        outcome.verdict = Verdict::unreadable("Not a video.");
    } else {
        // Thrown instead of returned, so the caller gets no outcome at all. The comparisons are
        // exact, so different case or extra text also ends here.
        throw std::runtime_error("no answer");
    }
    co_return outcome;
}

// A probe cache without a store whose probes read the verdict from the file.
inline std::unique_ptr<ProbeCache> makeContentProbeCache(asio::any_io_executor executor) {
    ProbeCacheOptions options;
    // contentProbe() takes its arguments by value, so the coroutine owns the URL after this lambda
    // has returned.
    options.probe = [](boost::urls::url source, FFmpegTools tools) { return contentProbe(std::move(source), tools); };
    return std::make_unique<ProbeCache>(std::move(executor), std::nullopt, std::move(options));
}

}  // namespace velmora::test_support
