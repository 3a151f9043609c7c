/*
 * Answers what a media file or link holds, running ffprobe only when no kept answer fits.
 * Questions run as coroutines on one strand, where State is read and changed without locks. A file
 * question tries the stored entries, matched by size and date, then a probe already running, then
 * waits for the tools, then starts a new probe under the limiter. A link goes the same way,
 * without the limiter and with answers kept in memory by age. Batches answer stored files at once
 * and start a child coroutine for each miss. New file answers schedule one delayed save.
 */
#include "media/probe_cache.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <array>
#include <climits>
#include <cstdint>
#include <exception>
#include <malloc.h>
#include <map>
#include <span>
#include <system_error>
#include <unordered_map>

#include "base/atomic_file.h"
#include "base/json_fields.h"
#include "base/log.h"
#include "base/reference_date.h"
#include "base/stored_file.h"
#include "media/link_redact.h"
#include "media/media_probe.h"
#include "media/media_summary.h"
#include "media/packed_outcome.h"
#include "media/probe_store.h"
#include "media/rule.h"

namespace velmora {
namespace {

using SteadyClock = std::chrono::steady_clock;

// A link has no stamp to compare, so its answer holds by age alone: it is given at 599 seconds and
// asked for again at 600.
constexpr std::chrono::seconds linkAnswerLifetime{600};
constexpr std::chrono::seconds saveDelay{2};
// The file probes and the tools run through limitedToolRunner share these slots; link probes take
// none.
constexpr int fileProbeLimit = 4;

// What one probe gave, and whether it is ffprobe's own answer about the file
// (worth keeping) or a failure to get one (not kept: the next question retries).
struct ProbeResult {
    ProbeOutcome outcome;
    bool keep = true;
};

// A failed probe becomes an ordinary outcome with empty media information. That leaves nullopt to
// mean that no probe could be started: there are no tools, or the file has no stamp.
ProbeOutcome unreadableOutcome(std::string reason) {
    return ProbeOutcome{MediaInfo{}, Verdict::unreadable(std::move(reason)), std::nullopt};
}

// Turns whatever the probe throws into a result. The question's coroutine must still get past its
// await to remove its flight and wake the waiters; an exception passing through would leave the
// key in inFlight and later askers waiting on it. Both parameters are taken by value because the
// coroutine's body starts only when it is awaited, after the caller's own values may be gone.
asio::awaitable<ProbeResult> guardedProbe(asio::awaitable<ProbeOutcome> probe, std::string shownSource) {
    try {
        ProbeOutcome outcome = co_await std::move(probe);
        co_return ProbeResult{std::move(outcome), true};
    } catch (const MediaProbeFailure& failure) {
        // Kept like a good answer, so an unusable file is not probed again until its size or date
        // changes, and an unusable link not for the link lifetime.
        co_return ProbeResult{unreadableOutcome(failure.what()), true};
    } catch (const std::exception& error) {
        serverLog().error("No answer from ffprobe for %s: %{public}s", shownSource, error.what());
        co_return ProbeResult{unreadableOutcome(error.what()), false};
    } catch (...) {
        co_return ProbeResult{unreadableOutcome("ffprobe failed"), false};
    }
}

// A probe function that throws before its first await fails like any other probe.
asio::awaitable<ProbeOutcome> failedProbe(std::exception_ptr error) {
    // The co_return below is never reached, but it makes this function a coroutine. The rethrow
    // therefore happens when guardedProbe awaits it, inside that try block, and not here at the
    // call.
    std::rethrow_exception(error);
    co_return ProbeOutcome{};
}

// The limited operation: starts the probe on the general pool, off every actor.
struct ProbeOnPool {
    asio::any_io_executor pool;
    ProbeFunction probe;
    boost::urls::url source;
    FFmpegTools tools;
    std::string shownSource;

    // Not a coroutine itself: the probe function is called on the asker's side, and the awaitable
    // it returns then runs on the pool. With use_awaitable the asker resumes on its own executor,
    // so the result comes back to the strand without another hop.
    asio::awaitable<ProbeResult> operator()() const {
        asio::awaitable<ProbeOutcome> probing;
        try {
            probing = probe(source, tools);
        } catch (...) {
            // Only the exception is stored here; guardedProbe sorts it into kept or not kept, the
            // same as one thrown later.
            probing = failedProbe(std::current_exception());
        }
        return asio::co_spawn(pool, guardedProbe(std::move(probing), shownSource), asio::use_awaitable);
    }
};

bool isWebLink(const boost::urls::url& source) {
    return source.scheme_id() == boost::urls::scheme::http || source.scheme_id() == boost::urls::scheme::https;
}

ProbeOutcome unsupportedLinkOutcome() { return unreadableOutcome("Only http and https links can be played."); }

}  // namespace

std::optional<FileStamp> fileStamp(const std::filesystem::path& file) {
    struct stat status {};
    if (::stat(file.c_str(), &status) != 0) return std::nullopt;
    return fileStamp(status);
}

namespace {

// Whole seconds first, so the same date always gives the same number.
double stampSeconds(std::int64_t seconds, std::int64_t nanoseconds) {
    // Stored stamps are compared exactly, so each way of making a stamp must go through this one
    // calculation. Second 978307201 with 500000000 nanoseconds gives 1.5. Dates of the 2020s lie
    // between 2^29 and 2^30 seconds, where a double steps by about 0.12 microseconds, so closer
    // dates can give the same number.
    return static_cast<double>(seconds - static_cast<std::int64_t>(referenceDateOffset)) +
           static_cast<double>(nanoseconds) / 1e9;
}

}  // namespace

std::optional<FileStamp> fileStamp(const struct stat& status) {
    if (!S_ISREG(status.st_mode)) return std::nullopt;
    return FileStamp{static_cast<std::int64_t>(status.st_size),
                     stampSeconds(status.st_mtim.tv_sec, status.st_mtim.tv_nsec)};
}

FileStamp fileStamp(std::int64_t size, std::chrono::system_clock::time_point modified) {
    // Rounding down keeps the nanoseconds from going negative, as in a file status: a quarter
    // second before 1970 is second -1 and 750000000 nanoseconds, not second 0 and -250000000.
    const auto seconds = std::chrono::floor<std::chrono::seconds>(modified);
    const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(modified - seconds);
    return {size, stampSeconds(seconds.time_since_epoch().count(), nanoseconds.count())};
}

const std::string& probeCard() {
    static const std::string card = [] {
        // The number goes up whenever a kept outcome's texts change (3: verdicts no
        // longer name a decoder this computer lacks), so older answers are asked again.
        std::string text = "3|";
        bool first = true;
        // The order counts as well as the ids: moving a rule in the table changes this text just
        // as adding one does.
        for (RuleID id : allRuleIDs()) {
            if (!first) text += ',';
            text += rawValue(id);
            first = false;
        }
        return text;
    }();
    return card;
}

// What all questions share. Coroutines hold it by shared_ptr, so it outlives each of their waits.
// On the strand nothing else runs between two awaits, so a lookup followed by an insert needs no
// lock as long as no co_await comes between them.
struct ProbeCache::State {
    struct RemoteAnswer {
        SteadyClock::time_point date;
        ProbeOutcome outcome;
    };
    // One running probe; later askers of the same key wait for its outcome.
    struct Flight {
        // Empty while the probe runs; filled before the waiters are woken, since they read it as
        // soon as they resume.
        std::optional<ProbeOutcome> outcome;
        WaitingQueue waiters;
    };

    State(asio::any_io_executor executor, std::optional<std::filesystem::path> file, ProbeCacheOptions options)
        : file(std::move(file)), probe(options.probe ? std::move(options.probe) : ProbeFunction(probeMedia)),
          now(options.now ? std::move(options.now) : [] { return SteadyClock::now(); }),
          toolsChecked(!options.waitsForTools), limiter(std::move(executor), fileProbeLimit) {}

    std::optional<std::filesystem::path> file;
    ProbeFunction probe;
    std::function<SteadyClock::time_point()> now;
    // The entries hold packed outcomes that are unpacked, and written to the store, through this
    // same packer.
    OutcomePacker packer;
    // The packer's texts that glances gave, shared by number (its numbers never change).
    std::vector<std::shared_ptr<const std::string>> summaries;
    EntryMap entries;
    std::unordered_map<std::string, RemoteAnswer> remote;
    std::unordered_map<std::string, std::shared_ptr<Flight>> inFlight;
    // The batches waiting for their probes, for the destructor.
    std::vector<std::weak_ptr<WaitingQueue>> batches;
    // Empty has two meanings, told apart by toolsChecked: not located yet, so questions wait, or
    // located as missing, so they answer none.
    std::optional<FFmpegTools> tools;
    // False until the first setTools when the cache waits for it.
    bool toolsChecked = true;
    WaitingQueue toolsWaiters;
    bool saveScheduled = false;
    bool loaded = false;
    AsyncLimiter limiter;

    // The store is read at the first question that needs it, on the cache's
    // strand, so the program's server is listening before a large store is
    // parsed; questions meanwhile wait behind the read.
    void ensureLoaded() {
        if (loaded) return;
        // Set before the read, so the store is read at most once, even if there is no file or the
        // read throws.
        loaded = true;
        if (!file) return;
        std::error_code error;
        if (!std::filesystem::exists(*file, error)) return;
        entries = loadEntries(*file, packer);
        serverLog().log("Read %{public}s stored probe answers", std::to_string(entries.size()));
        // Reading held the store's text; hand pages it freed back to the system.
        ::malloc_trim(0);
    }

    // The pointer leads into the map, so use it before the next co_await: a save may erase the
    // entry. Dates are compared as exact doubles, which works because stampSeconds always gives
    // the same number for the same date.
    StoredEntry* validStoredEntry(const std::string& path, const FileStamp& stamp) {
        auto found = entries.find(path);
        if (found == entries.end() || found->second.size != stamp.size || found->second.modified != stamp.modified)
            return nullptr;
        return &found->second;
    }

    // The stored entries of `paths`, null where there is none. A store of
    // 100,000 answers does not fit the processor's cache: looked up one by
    // one, each path waits for three memory reads in a row (bucket, node, key
    // text); looked up together, the reads of all the paths overlap.
    static constexpr std::size_t lookupBatch = 16;
    // Takes at most lookupBatch paths, the size of the arrays below, and `found` must be at least
    // as long as `paths`. The map must not change during the call, because a rehash would make the
    // bucket numbers and iterators stale.
    void findStoredEntries(std::span<const std::string> paths, std::span<StoredEntry*> found) {
        std::array<EntryMap::local_iterator, lookupBatch> first;
        std::array<std::size_t, lookupBatch> buckets;
        for (std::size_t k = 0; k < paths.size(); ++k) buckets[k] = entries.bucket(paths[k]);
        // Each pass touches what the pass before it asked the processor to fetch: here the
        // bucket's first node, then that node's key text, and last the comparison itself. Merging
        // the loops would bring back one wait after another.
        for (std::size_t k = 0; k < paths.size(); ++k) {
            first[k] = entries.begin(buckets[k]);
            if (first[k] != entries.end(buckets[k])) __builtin_prefetch(&*first[k]);
        }
        for (std::size_t k = 0; k < paths.size(); ++k)
            if (first[k] != entries.end(buckets[k])) __builtin_prefetch(first[k]->first.data());
        for (std::size_t k = 0; k < paths.size(); ++k) {
            found[k] = nullptr;
            // A bucket can hold several paths, so the chain is walked and the text compared. Only
            // the first node was fetched ahead; the later ones are read as they come.
            for (auto item = first[k]; item != entries.end(buckets[k]); ++item) {
                if (item->first == paths[k]) {
                    found[k] = &item->second;
                    break;
                }
            }
        }
    }

    SharedOutcome validEntry(const std::string& path, const FileStamp& stamp) {
        const StoredEntry* entry = validStoredEntry(path, stamp);
        return entry ? std::make_shared<const ProbeOutcome>(packer.unpack(entry->packed)) : nullptr;
    }

    // The entry remembers the number of its summary text, so later glances at it unpack nothing.
    // Entries with the same summary get the same shared text, which also lets Glance's comparison
    // stop at the pointers.
    ProbeCache::Glance glanceOf(StoredEntry& entry) {
        // Unpacked once: most summaries repeat, and the packer keeps each text once.
        if (entry.summary == StoredEntry::noSummary)
            entry.summary = packer.textID(mediaSummaryLine(packer.unpack(entry.packed).info));
        // Text numbers come from the whole packer, so the vector can have gaps: with 3 slots,
        // number 7 grows it to 8, and slots 3 to 6 stay null until a glance needs them.
        if (entry.summary >= summaries.size()) summaries.resize(entry.summary + 1);
        std::shared_ptr<const std::string>& summary = summaries[entry.summary];
        if (!summary) summary = std::make_shared<const std::string>(packer.text(entry.summary));
        return {entry.kind, summary};
    }

    void keepLinkAnswer(const std::string& key, ProbeOutcome outcome) {
        // The age counts from the end of the probe, not from the question. Old answers are erased
        // only here, so one may stay in the map past its lifetime; remoteOutcomeOnActor checks the
        // age itself before giving it.
        SteadyClock::time_point date = now();
        std::erase_if(remote, [&](const auto& item) { return date - item.second.date >= linkAnswerLifetime; });
        remote.insert_or_assign(key, RemoteAnswer{date, std::move(outcome)});
    }

    // Written entry by entry, so a large store never holds a second copy of itself as a JSON tree.
    // Runs on the cache's strand; the save itself never suspends, so it writes one consistent state.
    void save() {
        // Cleared first, even if the write below fails, so that the next change can schedule
        // another save.
        saveScheduled = false;
        if (!file) return;
        // Without this, a save before the first question would write an empty store over the
        // answers already on disk.
        ensureLoaded();
        std::erase_if(entries, [](const auto& item) { return isVanished(item.first); });
        try {
            writeFileAtomically(*file, storeText(entries, packer));
        } catch (const std::exception& error) {
            // The entries stay in memory after a failed write and go out with the next save, which
            // needs another change or a call to saveProbeCache.
            serverLog().error("Couldn't save the probe cache: %{public}s", error.what());
        }
    }

    // The store is written once per burst of changes, 2 seconds after its first.
    static void scheduleSave(const std::shared_ptr<State>& state, const asio::strand<asio::any_io_executor>& strand) {
        // Changes at 0, 0.5 and 1.9 seconds share the write at 2 seconds; a change at 2.1
        // schedules the next for 4.1. The delay is not extended by later changes, so steady
        // probing cannot put the save off for good.
        if (!state->file || state->saveScheduled) return;
        state->saveScheduled = true;
        asio::co_spawn(strand, saveLater(state), asio::detached);
    }

    // Takes the shared_ptr by value, so the state lives until the write even if the cache is gone
    // by then. The timer uses the strand this was spawned on, so save runs there too.
    static asio::awaitable<void> saveLater(std::shared_ptr<State> state) {
        asio::any_io_executor executor = co_await asio::this_coro::executor;
        asio::steady_timer timer(executor, saveDelay);
        boost::system::error_code ignored;
        co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
        state->save();
    }
};

ProbeCache::ProbeCache(asio::any_io_executor executor, std::optional<std::filesystem::path> file,
                       ProbeCacheOptions options)
    : Actor(executor), state_(std::make_shared<State>(executor, std::move(file), std::move(options))) {
    if (state_->file) removeLeftoverTemporaries(*state_->file);
}

ProbeCache::~ProbeCache() {
    // Dropping a coroutine releases its share of the state; state_ still holds one, so the queues
    // stay valid throughout this body.
    State& state = *state_;
    state.toolsWaiters.dropAll();
    state.limiter.dropWaiters();
    for (auto& [key, flight] : state.inFlight) flight->waiters.dropAll();
    for (const auto& batch : state.batches) {
        if (const auto waiting = batch.lock()) waiting->dropAll();
    }
}

// Remembers a batch's queue weakly, so a finished batch is freed with its last user. Entries of
// finished batches are cleared at the next call, which keeps the list near the number of batches
// still running.
void ProbeCache::noteBatch(std::shared_ptr<WaitingQueue> finished) {
    std::erase_if(state_->batches, [](const auto& batch) { return batch.expired(); });
    state_->batches.push_back(finished);
}

asio::awaitable<void> ProbeCache::loadStore() { return onActor(loadOnActor()); }

asio::awaitable<void> ProbeCache::loadOnActor() {
    state_->ensureLoaded();
    co_return;
}

std::string ProbeCache::batchKey(const boost::urls::url& source) {
    if (source.scheme_id() == boost::urls::scheme::file) return std::string(source.path());
    return std::string(source.buffer());
}

asio::awaitable<void> ProbeCache::setTools(std::optional<FFmpegTools> tools) {
    return onActor(setToolsOnActor(std::move(tools)));
}

asio::awaitable<void> ProbeCache::setToolsOnActor(std::optional<FFmpegTools> tools) {
    // The tools are set before anyone is woken, because the waiters go on to read them. Only the
    // first call wakes them, even when it brings no tools; later calls just replace the value for
    // probes started afterwards.
    state_->tools = std::move(tools);
    if (!state_->toolsChecked) {
        state_->toolsChecked = true;
        state_->toolsWaiters.resumeAll();
    }
    co_return;
}

asio::awaitable<std::optional<ProbeOutcome>> ProbeCache::probeOutcome(boost::urls::url source) {
    if (source.scheme_id() == boost::urls::scheme::file)
        return onActor(fileOutcomeOnActor(std::filesystem::path(std::string(source.path()))));
    return onActor(remoteOutcomeOnActor(std::move(source)));
}

asio::awaitable<std::optional<ProbeOutcome>> ProbeCache::probeOutcome(std::filesystem::path file) {
    // Made absolute at the call, so a later change of the working directory has no effect. Nothing
    // is normalized: "/v/../v/a" and "/v/a" are two keys with two answers.
    return onActor(fileOutcomeOnActor(std::filesystem::absolute(file)));
}

asio::awaitable<std::optional<ProbeOutcome>> ProbeCache::remoteProbeOutcome(boost::urls::url link) {
    return onActor(remoteOutcomeOnActor(std::move(link)));
}

asio::awaitable<std::optional<ProbeOutcome>> ProbeCache::cachedOutcome(std::filesystem::path file) {
    return onActor(cachedOutcomeOnActor(std::filesystem::absolute(file)));
}

// Looks only in the store: it starts no probe, waits for neither the tools nor a running probe,
// and answers none for a file that changed.
asio::awaitable<std::optional<ProbeOutcome>> ProbeCache::cachedOutcomeOnActor(std::filesystem::path file) {
    state_->ensureLoaded();
    std::optional<FileStamp> stamp = fileStamp(file);
    if (!stamp) co_return std::nullopt;
    SharedOutcome stored = state_->validEntry(file.string(), *stamp);
    if (!stored) co_return std::nullopt;
    co_return *stored;
}

asio::awaitable<std::optional<ProbeOutcome>> ProbeCache::fileOutcomeOnActor(std::filesystem::path file) {
    state_->ensureLoaded();
    std::shared_ptr<State> state = state_;
    std::string key = file.string();
    // Read before the probe and stored with its answer. If the file grows from 100 to 150 bytes
    // while ffprobe runs, the answer is kept under 100, and the next question, seeing 150, probes
    // again.
    std::optional<FileStamp> stamp = fileStamp(file);
    if (stamp) {
        if (SharedOutcome stored = state->validEntry(key, *stamp)) co_return *stored;
    }
    if (auto running = state->inFlight.find(key); running != state->inFlight.end()) {
        // A share of the flight is needed here: the prober removes it from the map before the
        // waiters read the outcome.
        std::shared_ptr<State::Flight> flight = running->second;
        co_await flight->waiters.wait();
        co_return flight->outcome;
    }
    // A file without a stamp can't be probed, so it falls through to none at once instead of
    // waiting for the tools.
    if (stamp && !state->toolsChecked) {
        while (!state->toolsChecked) co_await state->toolsWaiters.wait();
        // Someone may have probed it meanwhile.
        std::optional<ProbeOutcome> answer = co_await fileOutcomeOnActor(std::move(file));
        co_return answer;
    }
    if (!state->tools || !stamp) co_return std::nullopt;

    auto flight = std::make_shared<State::Flight>();
    // No co_await stands between the search of inFlight above and this insert, so two askers can't
    // both start a probe for one key. The key goes in before the wait for a slot, so askers join a
    // probe that is still queued.
    state->inFlight.emplace(key, flight);
    ProbeOnPool operation{strand().get_inner_executor(), state->probe, fileURL(file), *state->tools, key};
    ProbeResult result = co_await state->limiter.run(std::move(operation));
    // Removed before the waiters are woken, so a question that arrives later looks in the store or
    // probes anew instead of joining a finished flight.
    state->inFlight.erase(key);
    flight->outcome = result.outcome;
    flight->waiters.resumeAll();

    if (result.keep) {
        state->entries.insert_or_assign(key, StoredEntry(stamp->size, stamp->modified, result.outcome, state->packer));
        State::scheduleSave(state, strand());
    }
    // Moved only now, after the flight has its copy and the store its packed form.
    co_return std::move(result.outcome);
}

namespace {

struct RunTool {
    std::filesystem::path tool;
    std::vector<std::string> arguments;
    std::chrono::seconds timeLimit;

    asio::awaitable<ProcessRunner::Output> operator()() const {
        return ProcessRunner::runTool(tool, arguments, timeLimit);
    }
};

}  // namespace

ProbeToolRunner ProbeCache::limitedToolRunner() {
    // The lambda captures the state and not the cache, so a runner may be used after the cache is
    // destroyed. It only passes its share on to a static coroutine, whose frame keeps its own, so
    // the lambda itself need not outlive the run.
    return [state = state_](std::filesystem::path tool, std::vector<std::string> arguments,
                            std::chrono::seconds timeLimit) {
        return runLimitedTool(state, std::move(tool), std::move(arguments), timeLimit);
    };
}

// Does not go through the cache's strand, so it must use nothing of the state except the limiter.
asio::awaitable<ProcessRunner::Output> ProbeCache::runLimitedTool(std::shared_ptr<State> state,
                                                                  std::filesystem::path tool,
                                                                  std::vector<std::string> arguments,
                                                                  std::chrono::seconds timeLimit) {
    RunTool operation{std::move(tool), std::move(arguments), timeLimit};
    ProcessRunner::Output output = co_await state->limiter.run(std::move(operation));
    co_return output;
}

asio::awaitable<std::optional<ProbeOutcome>> ProbeCache::remoteOutcomeOnActor(boost::urls::url link) {
    // Checked before the tools, so a link of another scheme gets its unreadable verdict even when
    // ffmpeg is missing or not located yet.
    if (!isWebLink(link)) co_return unsupportedLinkOutcome();
    std::shared_ptr<State> state = state_;
    std::string key(link.buffer());
    // An answer past its lifetime is passed over here and replaced when the new probe ends.
    if (auto kept = state->remote.find(key);
        kept != state->remote.end() && state->now() - kept->second.date < linkAnswerLifetime)
        co_return kept->second.outcome;
    if (auto running = state->inFlight.find(key); running != state->inFlight.end()) {
        std::shared_ptr<State::Flight> flight = running->second;
        co_await flight->waiters.wait();
        co_return flight->outcome;
    }
    if (!state->toolsChecked) {
        while (!state->toolsChecked) co_await state->toolsWaiters.wait();
        std::optional<ProbeOutcome> answer = co_await remoteOutcomeOnActor(std::move(link));
        co_return answer;
    }
    if (!state->tools) co_return std::nullopt;

    auto flight = std::make_shared<State::Flight>();
    state->inFlight.emplace(key, flight);
    // Links are not limited: a slow server must not hold up the files.
    ProbeOnPool operation{strand().get_inner_executor(), state->probe, link, *state->tools, redactedLink(link)};
    // Awaited directly, so it takes no slot. The log gets the redacted text, while the key and the
    // probe use the full link.
    ProbeResult result = co_await operation();
    state->inFlight.erase(key);
    flight->outcome = result.outcome;
    flight->waiters.resumeAll();

    // Links are kept in memory only, so no save is scheduled.
    if (result.keep) state->keepLinkAnswer(key, result.outcome);
    co_return std::move(result.outcome);
}

namespace {

// Shared by the waiting question and its children's completion handlers. The last child to end,
// with or without an answer, brings `remaining` to 0 and wakes the question.
struct Batch {
    std::size_t remaining = 0;
    std::map<std::string, ProbeCache::SharedOutcome> outcomes;
    WaitingQueue finished;
};

}  // namespace

asio::awaitable<std::map<std::string, ProbeCache::SharedOutcome>> ProbeCache::probeOutcomes(
    std::vector<boost::urls::url> sources) {
    std::vector<BatchSource> batch;
    batch.reserve(sources.size());
    for (auto& source : sources) {
        // The key must be taken first, because the link is moved out of `source` below.
        std::string key = batchKey(source);
        if (source.scheme_id() == boost::urls::scheme::file) {
            batch.push_back({std::move(key), std::nullopt});
        } else {
            batch.push_back({std::move(key), std::move(source)});
        }
    }
    return onActor(batchOnActor(std::move(batch)));
}

asio::awaitable<std::map<std::string, ProbeCache::SharedOutcome>> ProbeCache::probeOutcomes(
    std::vector<std::filesystem::path> files) {
    std::vector<BatchSource> batch;
    batch.reserve(files.size());
    for (const auto& file : files)
        batch.push_back({(file.is_absolute() ? file : std::filesystem::absolute(file)).string(), std::nullopt});
    return onActor(batchOnActor(std::move(batch)));
}

asio::awaitable<std::optional<ProbeOutcome>> ProbeCache::batchChild(BatchSource source) {
    // A set `link` is what marks a source as a link; for a file the key is already its absolute
    // path.
    if (source.link) return remoteOutcomeOnActor(std::move(*source.link));
    return fileOutcomeOnActor(std::filesystem::path(std::move(source.key)));
}

asio::awaitable<std::map<std::string, ProbeCache::SharedOutcome>> ProbeCache::batchOnActor(
    std::vector<BatchSource> sources) {
    state_->ensureLoaded();
    auto batch = std::make_shared<Batch>();
    std::vector<BatchSource> misses;
    for (auto& source : sources) {
        // Stored answers are given at once, without a task each.
        if (!source.link) {
            std::optional<FileStamp> stamp = fileStamp(source.key);
            SharedOutcome stored = stamp ? state_->validEntry(source.key, *stamp) : nullptr;
            if (stored) {
                // The same file named twice ends as one item of the map. If it is a miss, both
                // children ask for it and the second joins the first one's flight.
                batch->outcomes.insert_or_assign(std::move(source.key), std::move(stored));
                continue;
            }
        }
        misses.push_back(std::move(source));
    }
    // The full count is set before any child starts, so a child that ends early can't reach 0
    // while others are still to be spawned. With 5 files and 3 stored answers it starts at 2.
    batch->remaining = misses.size();
    // This pointer leads to the queue but shares ownership of the whole batch, so the weak pointer
    // kept by noteBatch expires exactly when the batch is freed.
    noteBatch(std::shared_ptr<WaitingQueue>(batch, &batch->finished));
    for (auto& source : misses) {
        std::string key = source.key;
        // Children run on this strand, and so do their completions.
        asio::co_spawn(strand(), batchChild(std::move(source)),
                       [batch, key](std::exception_ptr error, std::optional<ProbeOutcome> outcome) {
                           // A child that failed or had no answer adds nothing to the map but is
                           // still counted below; otherwise the question would never wake.
                           if (!error && outcome)
                               batch->outcomes.insert_or_assign(
                                   key, std::make_shared<const ProbeOutcome>(std::move(*outcome)));
                           if (--batch->remaining == 0) batch->finished.resumeAll();
                       });
    }
    // With no misses, or with all children already done, nobody would be left to wake this wait.
    if (batch->remaining > 0) co_await batch->finished.wait();
    co_return std::move(batch->outcomes);
}

asio::awaitable<std::vector<ProbeCache::SharedOutcome>> ProbeCache::probeOutcomes(std::vector<StampedFile> files) {
    return onActor(stampedBatchOnActor(std::move(files)));
}

namespace {

// Like Batch, but answers go by position: a file listed twice fills both of its slots, and one
// without an answer leaves its slot null.
struct StampedBatch {
    std::size_t remaining = 0;
    std::vector<ProbeCache::SharedOutcome> outcomes;
    WaitingQueue finished;
};

}  // namespace

asio::awaitable<std::vector<ProbeCache::SharedOutcome>> ProbeCache::stampedBatchOnActor(
    std::vector<StampedFile> files) {
    state_->ensureLoaded();
    auto batch = std::make_shared<StampedBatch>();
    batch->outcomes.resize(files.size());
    std::vector<std::size_t> misses;
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (files[i].stamp) batch->outcomes[i] = state_->validEntry(files[i].path, *files[i].stamp);
        // A missing stamp counts as a miss too; fileOutcomeOnActor then reads the file's status
        // itself, so a file that has appeared since still gets an answer.
        if (!batch->outcomes[i]) misses.push_back(i);
    }
    batch->remaining = misses.size();
    noteBatch(std::shared_ptr<WaitingQueue>(batch, &batch->finished));
    for (std::size_t i : misses) {
        // Children run on this strand, and so do their completions.
        asio::co_spawn(strand(), fileOutcomeOnActor(std::filesystem::path(std::move(files[i].path))),
                       [batch, i](std::exception_ptr error, std::optional<ProbeOutcome> outcome) {
                           // Each child writes only its own slot, and the vector keeps its size
                           // while they run.
                           if (!error && outcome)
                               batch->outcomes[i] = std::make_shared<const ProbeOutcome>(std::move(*outcome));
                           if (--batch->remaining == 0) batch->finished.resumeAll();
                       });
    }
    if (batch->remaining > 0) co_await batch->finished.wait();
    co_return std::move(batch->outcomes);
}

asio::awaitable<std::vector<std::optional<ProbeCache::Glance>>> ProbeCache::probeGlances(
    std::vector<StampedFile> files) {
    // Whole paths are names in no folder; `files` outlives the views while this waits.
    std::vector<StampedName> names;
    names.reserve(files.size());
    for (const auto& file : files) names.push_back({file.path, file.stamp});
    // The empty folder makes each name stand as the full path. Awaiting here, instead of returning
    // the awaitable, keeps `files` in this frame until the answer is there.
    std::vector<std::optional<Glance>> glances = co_await onActor(glancesOnActor({}, std::move(names)));
    co_return glances;
}

asio::awaitable<std::vector<std::optional<ProbeCache::Glance>>> ProbeCache::probeGlances(
    std::string folder, std::vector<StampedName> files) {
    return onActor(glancesOnActor(std::move(folder), std::move(files)));
}

asio::awaitable<std::vector<std::optional<ProbeCache::Glance>>> ProbeCache::glancesOnActor(
    std::string folder, std::vector<StampedName> files) {
    state_->ensureLoaded();
    std::vector<std::optional<Glance>> glances(files.size());
    std::vector<StampedFile> misses;
    std::vector<std::size_t> missIndexes;
    // The paths of a batch are written over those of the last in a few buffers.
    constexpr std::size_t batch = State::lookupBatch;
    std::array<std::string, batch> paths;
    paths.fill(folder);
    std::array<StoredEntry*, batch> found;
    for (std::size_t start = 0; start < files.size(); start += batch) {
        // 40 files are looked up in groups of 16, 16 and 8.
        const std::size_t count = std::min(batch, files.size() - start);
        for (std::size_t k = 0; k < count; ++k) {
            // Cuts the buffer back to the folder and keeps its memory: "/v/a.mkv" becomes "/v/"
            // and then "/v/b.mkv". A buffer allocates only when a path is longer than those before
            // it.
            paths[k].resize(folder.size());
            paths[k] += files[start + k].name;
        }
        state_->findStoredEntries(std::span(paths.data(), count), std::span(found.data(), count));
        for (std::size_t k = 0; k < count; ++k) {
            const std::size_t i = start + k;
            const std::optional<FileStamp>& stamp = files[i].stamp;
            // The pointers in `found` are used before any co_await, so no save can have erased
            // their entries. The stamp test is the one validStoredEntry makes.
            if (StoredEntry* entry = found[k];
                entry && stamp && entry->size == stamp->size && entry->modified == stamp->modified) {
                glances[i] = state_->glanceOf(*entry);
                continue;
            }
            // The path is copied, because the next group writes over its buffer. missIndexes
            // records where its answer belongs: if files 2 and 5 miss, outcomes 0 and 1 go to
            // glances 2 and 5.
            misses.push_back({paths[k], stamp});
            missIndexes.push_back(i);
        }
    }
    if (misses.empty()) co_return glances;
    // Already on the strand.
    const std::vector<SharedOutcome> outcomes = co_await stampedBatchOnActor(std::move(misses));
    for (std::size_t j = 0; j < outcomes.size(); ++j) {
        // These summaries are made from the full outcome and are not shared through `summaries`.
        // The next listing finds the stored entries and gives the shared text. A null outcome
        // leaves the glance empty.
        if (outcomes[j])
            glances[missIndexes[j]] = Glance{outcomes[j]->verdict.kind, mediaSummaryLine(outcomes[j]->info)};
    }
    co_return glances;
}

asio::awaitable<void> ProbeCache::saveProbeCache() { return onActor(saveOnActor()); }

asio::awaitable<void> ProbeCache::saveOnActor() {
    state_->save();
    co_return;
}

asio::awaitable<std::map<std::string, ProbeCache::Entry>> ProbeCache::storedEntries() {
    return onActor(storedEntriesOnActor());
}

asio::awaitable<std::map<std::string, ProbeCache::Entry>> ProbeCache::storedEntriesOnActor() {
    state_->ensureLoaded();
    // Each outcome is unpacked into a copy sorted by path, all without suspending, so the result
    // shows the store at one moment and later probes don't change it.
    std::map<std::string, Entry> entries;
    for (const auto& [path, entry] : state_->entries)
        entries.emplace(path, Entry{entry.size, entry.modified, state_->packer.unpack(entry.packed)});
    co_return entries;
}

}  // namespace velmora
