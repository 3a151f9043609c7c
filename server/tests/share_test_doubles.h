/*
 * Lets tests steer probing, transcoding and stream sessions without running media tools. A probe's
 * answer comes from the content of the probed file, while the two services hand out sessions with
 * fixed ids and record the sources or URLs they were asked for. Each service has an optional error
 * text; while it is set, a request throws before anything is recorded.
 */
#pragma once

#include <boost/url/url.hpp>

#include <memory>
#include <string>
#include <vector>

#include "media/probe_cache.h"
#include "server/stream_service.h"
#include "server/transcode_service.h"
#include "testing/files.h"

namespace velmora::test_support {

// The verdict of a fake probe is the file's own content: "direct",
// "transcode" or "unreadable"; any other content gives no answer.
inline asio::awaitable<ProbeOutcome> contentProbe(boost::urls::url source, FFmpegTools) {
    // path() decodes percent escapes, so a URL with "a%20b" opens the file "a b".
    const std::string content = readText(std::string(source.path()));
    ProbeOutcome outcome;
    // One empty audio entry goes in before the verdict is chosen, so direct, transcode and
    // unreadable outcomes alike report one audio stream.
    outcome.info.audio.push_back(MediaInfo::Audio{});
    if (content == "direct") {
        outcome.verdict = Verdict::direct("Plays as it is.");
    } else if (content == "transcode") {
        outcome.verdict = Verdict::transcode("Needs a transcode.");
    } else if (content == "unreadable") {
        outcome.verdict = Verdict::unreadable("Not a video.");
    } else {
        // This is a coroutine, so the exception reaches whoever awaits the probe, not the code
        // that merely calls it.
        throw std::runtime_error("no answer");
    }
    co_return outcome;
}

// A probe cache without a store whose probes read the verdict from the file.
inline std::unique_ptr<ProbeCache> makeContentProbeCache(asio::any_io_executor executor) {
    ProbeCacheOptions options;
    // The lambda only forwards: contentProbe takes the URL by value, so the coroutine owns it
    // until the probe ends.
    options.probe = [](boost::urls::url source, FFmpegTools tools) { return contentProbe(std::move(source), tools); };
    return std::make_unique<ProbeCache>(std::move(executor), std::nullopt, std::move(options));
}

class FakeTranscodeSession final : public TranscodeSession {
public:
    explicit FakeTranscodeSession(std::string id) : id_(std::move(id)) {}
    const std::string& id() const override { return id_; }
    std::int64_t subtitleCount() const override { return 0; }
    asio::awaitable<std::string> sessionMasterPlaylist(std::string uriPrefix) override {
        // The prefix "/hls/x/" gives the line "/hls/x/v.m3u8", which lets a test see the prefix
        // that the caller passed.
        co_return "#EXTM3U\n" + uriPrefix + "v.m3u8\n";
    }
    std::string sessionMediaPlaylist(Stream) const override { return {}; }
    std::string subtitlePlaylist(std::int64_t) const override { return {}; }
    // Without a co_ keyword in its body this is a plain function, so it throws at the call itself,
    // before an awaitable exists.
    asio::awaitable<std::filesystem::path> sessionInitSegmentURL(Stream) override { throw Failure::noSuchSegment(); }
    asio::awaitable<std::filesystem::path> sessionSegmentURL(Stream, std::int64_t) override {
        throw Failure::noSuchSegment();
    }
    asio::awaitable<std::string> sessionSubtitleSegment(std::int64_t, std::int64_t) override {
        throw Failure::noSuchSegment();
    }

private:
    std::string id_;
};

// Makes one session per source; refuses while `refusal` is set.
class FakeTranscodeService final : public TranscodeService {
public:
    std::vector<std::string> sources;
    std::optional<std::string> refusal;

    // New sessions aren't kept, so a lookup by id finds nothing, even right after a session was
    // made.
    asio::awaitable<std::shared_ptr<TranscodeSession>> transcodeSessionForID(std::string) override { co_return nullptr; }
    asio::awaitable<std::shared_ptr<TranscodeSession>> transcodeSessionForSource(
        std::string source, std::shared_ptr<const MediaInfo>, std::optional<std::string>) override {
        // Checked before the source is recorded, so `sources` lists accepted requests only. Asking
        // twice for one source adds it twice and gives two sessions with the same id.
        if (refusal) throw TranscodeRefusal(*refusal);
        sources.push_back(source);
        co_return std::make_shared<FakeTranscodeSession>("0123456789abcdef0123");
    }
};

class FakeDASHSession final : public DASHSession {
public:
    FakeDASHSession(std::string id, Plan plan) : id_(std::move(id)), plan_(std::move(plan)) {}
    const std::string& id() const override { return id_; }
    asio::awaitable<std::string> title() override { co_return "stream"; }
    asio::awaitable<Plan> plan() override { co_return plan_; }
    asio::awaitable<std::string> masterPlaylist(std::optional<std::string> title, std::string uriPrefix) override {
        co_return "#EXTM3U\n#TITLE " + title.value_or("") + "\n" + uriPrefix + "v0.m3u8\n";
    }
    asio::awaitable<std::string> trackPlaylist(std::string, bool, std::string) override { throw Failure(); }
    asio::awaitable<std::string> proxiedSegment(std::string, std::int64_t) override { throw Failure(); }
    asio::awaitable<std::string> initSegment(std::string, std::string) override { throw Failure(); }

private:
    std::string id_;
    Plan plan_;
};

// Opens every manifest with `plan`, or throws `failure` while it is set.
class FakeStreamService final : public StreamService {
public:
    std::vector<std::string> manifestURLs;
    DASHSession::Plan plan{DASHSession::Plan::Kind::passthrough, "HEVC"};
    std::optional<std::string> failure;

    asio::awaitable<std::shared_ptr<DASHSession>> sessionForURL(std::string manifestURL) override {
        if (failure) throw UserError(*failure);
        manifestURLs.push_back(manifestURL);
        // The session takes its own copy of `plan`, so a later change affects just the sessions
        // opened after it.
        co_return std::make_shared<FakeDASHSession>("d1234", plan);
    }
    asio::awaitable<std::shared_ptr<DASHSession>> sessionForID(std::string) override { co_return nullptr; }
};

}  // namespace velmora::test_support
