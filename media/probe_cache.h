#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/url/url.hpp>

#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/actor.h"
#include "base/async_limiter.h"
#include "base/process_runner.h"
#include "media/ffmpeg_tools.h"
#include "media/probe_outcome.h"

namespace velmora {

// What makes a stored answer for a file valid: its size and its content
// modification date, kept as seconds since 2001-01-01 exactly as stored.
struct FileStamp {
    std::int64_t size = 0;
    double modified = 0;
    bool operator==(const FileStamp&) const = default;
};

// The stamp of a regular file (links followed); none when it is missing,
// unreadable or not a regular file (a FIFO or a device is never probed).
std::optional<FileStamp> fileStamp(const std::filesystem::path& file);
// The same from a status already read (by stat or fstatat).
std::optional<FileStamp> fileStamp(const struct stat& status);
// The stamp of a regular file of `size` bytes last changed at `modified`
// (a status's date to the nanosecond): the same as from that status.
FileStamp fileStamp(std::int64_t size, std::chrono::system_clock::time_point modified);

// "2|" and every rule id in table order: a store written under other rules is stale.
const std::string& probeCard();

// Runs ffprobe on a source (probeMedia, or a fake in tests). A
// MediaProbeFailure means ffprobe answered and the answer was not usable; any
// other exception means ffprobe gave no answer (it did not start, timed out or
// was killed), which is answered as unreadable but never kept.
using ProbeFunction = std::function<asio::awaitable<ProbeOutcome>(boost::urls::url source, FFmpegTools tools)>;

// Runs one ffprobe over bytes the caller holds, as ProcessRunner::runTool
// does (tool, arguments, time limit); empty: runTool itself.
using ProbeToolRunner = std::function<asio::awaitable<ProcessRunner::Output>(
    std::filesystem::path tool, std::vector<std::string> arguments, std::chrono::seconds timeLimit)>;

struct ProbeCacheOptions {
    ProbeFunction probe;                                         // probeMedia when empty
    std::function<std::chrono::steady_clock::time_point()> now;  // steady_clock::now when empty
    // Questions that need ffprobe wait for the first setTools: the program
    // listens before ffmpeg is located, and "no ffmpeg" would then be a wrong answer.
    bool waitsForTools = false;
};

// Answers what a video is and how the Apple TV takes it. Runs ffprobe only
// without a valid answer, at most 4 file probes at once, one probe per
// video however many ask; keeps file answers in the store across runs and link
// answers in memory for 600 seconds.
class ProbeCache : public Actor {
public:
    // Answers are shared, never copied: a listing of thousands of videos reads them in place.
    using SharedOutcome = std::shared_ptr<const ProbeOutcome>;

    struct Entry {
        std::int64_t size = 0;
        double modified = 0;  // seconds since 2001-01-01
        ProbeOutcome outcome;
        bool operator==(const Entry&) const = default;
    };

    // Reads the store at `file` (none: nothing is loaded or saved) at the
    // first question that needs it, or at loadStore; temporary files of
    // saves that never finished are removed now. A missing
    // or stale store gives an empty cache; one that does not read is kept as
    // an unreadable copy first, and a bad entry is skipped (the file kept aside).
    ProbeCache(asio::any_io_executor executor, std::optional<std::filesystem::path> file,
               ProbeCacheOptions options = {});
    // Questions still waiting (for the tools, a slot, a probe or a batch) are
    // dropped with their coroutines: they hold the cache's state, which would
    // otherwise keep them, and itself, forever. Called once no thread runs them.
    ~ProbeCache();

    // Reads the store now unless it was read already.
    asio::awaitable<void> loadStore();

    // Without tools every question that needs ffprobe answers none.
    asio::awaitable<void> setTools(std::optional<FFmpegTools> tools);

    // A file URL is answered from the store or probed; an http or https link
    // goes to remoteProbeOutcome; any other scheme is unreadable.
    asio::awaitable<std::optional<ProbeOutcome>> probeOutcome(boost::urls::url source);
    asio::awaitable<std::optional<ProbeOutcome>> probeOutcome(std::filesystem::path file);

    // One answer per source, keyed by batchKey; sources without an answer are left out.
    asio::awaitable<std::map<std::string, SharedOutcome>> probeOutcomes(std::vector<boost::urls::url> sources);
    asio::awaitable<std::map<std::string, SharedOutcome>> probeOutcomes(std::vector<std::filesystem::path> files);

    // A file with the stamp its caller just read (none: not a regular file).
    struct StampedFile {
        std::string path;  // absolute
        std::optional<FileStamp> stamp;
    };
    // One answer per file, in the files' order (null: none). A stored answer
    // whose stamp matches is given without a second stat; any other file is
    // answered as probeOutcome would answer it.
    asio::awaitable<std::vector<SharedOutcome>> probeOutcomes(std::vector<StampedFile> files);

    // What a folder listing shows of a file: its verdict's kind and the line
    // that sums up its media (mediaSummaryLine).
    struct Glance {
        Verdict::Kind kind = Verdict::Kind::unreadable;
        // Shared, not copied: a folder's videos have few distinct summaries,
        // and a text per video would cost a listing of 100,000 an allocation each.
        std::shared_ptr<const std::string> summary;

        Glance() = default;
        Glance(Verdict::Kind kind, std::shared_ptr<const std::string> summary)
            : kind(kind), summary(std::move(summary)) {}
        Glance(Verdict::Kind kind, std::string summary)
            : kind(kind), summary(std::make_shared<const std::string>(std::move(summary))) {}
        // Compares the texts.
        bool operator==(const Glance& other) const {
            return kind == other.kind &&
                   (summary == other.summary || (summary && other.summary && *summary == *other.summary));
        }
    };
    // The same answers as probeOutcomes, only their glance: a stored answer
    // gives it without being unpacked, so a listing of thousands of videos
    // costs little more than looking them up.
    asio::awaitable<std::vector<std::optional<Glance>>> probeGlances(std::vector<StampedFile> files);

    // A file of one folder by its name, with the stamp its caller just read.
    struct StampedName {
        std::string_view name;  // viewed: the caller keeps it until the answer
        std::optional<FileStamp> stamp;
    };
    // The same for files of the folder `folder` (absolute, ending in '/'):
    // no path is made per file, so a folder of 100,000 videos costs no
    // allocation per stored answer.
    asio::awaitable<std::vector<std::optional<Glance>>> probeGlances(std::string folder,
                                                                     std::vector<StampedName> files);

    asio::awaitable<std::optional<ProbeOutcome>> remoteProbeOutcome(boost::urls::url link);

    // The stored answer if the file still has the stamp it was probed with.
    asio::awaitable<std::optional<ProbeOutcome>> cachedOutcome(std::filesystem::path file);

    // Runs ffprobe under the same limit as the file probes, for probes the
    // cache does not answer itself (a DASH opening's); keeps the cache's state
    // alive while it is held.
    ProbeToolRunner limitedToolRunner();

    // Writes the store now (also done 2 seconds after the first change of a burst).
    asio::awaitable<void> saveProbeCache();

    asio::awaitable<std::map<std::string, Entry>> storedEntries();

    // The key of a source in probeOutcomes: a file's path, a link's whole text.
    static std::string batchKey(const boost::urls::url& source);

private:
    struct State;

    asio::awaitable<std::optional<ProbeOutcome>> fileOutcomeOnActor(std::filesystem::path file);
    asio::awaitable<std::optional<ProbeOutcome>> remoteOutcomeOnActor(boost::urls::url link);
    asio::awaitable<std::optional<ProbeOutcome>> cachedOutcomeOnActor(std::filesystem::path file);
    asio::awaitable<void> setToolsOnActor(std::optional<FFmpegTools> tools);
    asio::awaitable<void> loadOnActor();
    asio::awaitable<void> saveOnActor();
    asio::awaitable<std::map<std::string, Entry>> storedEntriesOnActor();
    // One source of a batch: a file (its path is the key) or a link.
    struct BatchSource {
        std::string key;
        std::optional<boost::urls::url> link;
    };
    asio::awaitable<std::optional<ProbeOutcome>> batchChild(BatchSource source);
    asio::awaitable<std::map<std::string, SharedOutcome>> batchOnActor(std::vector<BatchSource> sources);
    asio::awaitable<std::vector<SharedOutcome>> stampedBatchOnActor(std::vector<StampedFile> files);
    asio::awaitable<std::vector<std::optional<Glance>>> glancesOnActor(std::string folder,
                                                                       std::vector<StampedName> files);

    void noteBatch(std::shared_ptr<WaitingQueue> finished);
    static asio::awaitable<ProcessRunner::Output> runLimitedTool(std::shared_ptr<State> state,
                                                                 std::filesystem::path tool,
                                                                 std::vector<std::string> arguments,
                                                                 std::chrono::seconds timeLimit);

    std::shared_ptr<State> state_;
};

}  // namespace velmora
