/*
 * Moves the chunks a run writes into numbered slot files and answers which file serves a slot.
 * `collectChunks` takes a run's chunks in number order, adopts the init segment first because its
 * timescale is needed to place them, and holds the newest slot in `run.pending` until a later one
 * appears. Then `commitChunk` makes the file and `aliasMissing` covers the gap; `finishRun` does
 * the same for what is left at the end. `ready_` is only a record of the files, so
 * `readySegmentFile` checks the disk and corrects it.
 */
#include "transcode/session_slots.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <iterator>

#include "base/atomic_file.h"
#include "base/decimal_integer.h"
#include "base/split_text.h"
#include "media/mp4_fragment.h"
#include "media/mp4_sample_entry.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

// Enough for the fragment header of any chunk.
constexpr std::size_t chunkHeadBytes = 262144;

// A view without a copy: `text` must outlive it.
ByteView bytesOf(const std::string& text) { return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}; }

bool fileExists(const fs::path& file) {
    std::error_code error;
    return fs::exists(file, error);
}

void removeQuietly(const fs::path& file) {
    std::error_code error;
    fs::remove(file, error);
}

std::optional<std::string> readHead(const fs::path& file) {
    std::ifstream stream(file, std::ios::binary);
    if (!stream) return std::nullopt;
    std::string bytes(chunkHeadBytes, '\0');
    stream.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(stream.gcount()));
    if (bytes.empty()) return std::nullopt;
    return bytes;
}

std::string runFileBase(std::int64_t runID, const Stream& stream) {
    return "r" + std::to_string(runID) + "_" + stream.name();
}

// A stream and slot from a kept file name ("v_12.m4s", "a0_init.mp4");
// nothing for any other name. The slot of an init segment is initSlot.
std::optional<std::pair<Stream, std::int64_t>> keptFile(const std::string& name) {
    const auto dot = name.rfind('.');
    const std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
    const auto pieces = splitDroppingEmpty(stem, '_');
    if (pieces.size() != 2) return std::nullopt;
    Stream stream;
    if (pieces[0] == "v") {
        stream = Stream::video();
    } else if (pieces[0].starts_with('a')) {
        const auto number = parseDecimalInteger(std::string_view(pieces[0]).substr(1));
        if (!number) return std::nullopt;
        stream = Stream::audio(*number);
    } else {
        return std::nullopt;
    }
    if (pieces[1] == "init") return std::pair(stream, initSlot);
    const auto slot = parseDecimalInteger(pieces[1]);
    // A stray negative number can't be requested; it is not a slot.
    if (!slot || *slot < 0) return std::nullopt;
    return std::pair(stream, *slot);
}

}  // namespace

std::optional<std::uint32_t> initTimescale(ByteView bytes) {
    const auto mdhd = findBox("mdhd", bytes);
    // After 4 bytes of version and flags come two times, 8 bytes each in version 1 and 4 bytes
    // otherwise, which puts the timescale at 20 or 12. With 24 bytes present, the 4-byte read fits
    // at either place.
    if (!mdhd || mdhd->size() < 24) return std::nullopt;
    return readUInt32BE(bytes, mdhd->start + (bytes[mdhd->start] == 1 ? 20 : 12));
}

std::optional<std::int64_t> chunkSlot(std::uint64_t decodeTime, std::uint32_t timescale, const TranscodePlan& plan,
                                      Stream::Kind kind) {
    // With 6-second slots and no offset, video at 11.999 s gives x = 1.9998 and, with the 0.001
    // added, slot 2; at 9.1 s it gives slot 1. Audio at 9.1 s gives 1.517, which rounds to slot 2.
    const double x =
        (static_cast<double>(decodeTime) / static_cast<double>(timescale) - plan.timelineOffset) / plan.segmentLength;
    // A NaN would pass through the clamp, and converting it to an integer is undefined.
    if (!std::isfinite(x)) return std::nullopt;
    const double slot = kind == Stream::Kind::video ? std::floor(x + 0.001) : std::round(x);
    // The plan needs at least one segment, since std::clamp requires an upper bound that is not
    // below 0.
    const double last = static_cast<double>(segmentCount(plan) - 1);
    return static_cast<std::int64_t>(std::clamp(slot, 0.0, last));
}

// All that is left after dropping "x" must be a number: "1.37x" gives 1.37, while "N/A" or a value
// with leading spaces gives nothing.
std::optional<double> parseSpeed(const std::string& text) {
    std::string digits;
    std::copy_if(text.begin(), text.end(), std::back_inserter(digits), [](char c) { return c != 'x'; });
    double value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

SessionSlots::SessionSlots(fs::path folder) : folder_(std::move(folder)) {
    std::error_code error;
    fs::create_directories(folder_, error);
    // Names are gathered before anything is deleted, so the folder doesn't change under the
    // iterator.
    std::vector<std::string> names;
    for (fs::directory_iterator entry(folder_, error), end; !error && entry != end; entry.increment(error))
        names.push_back(entry->path().filename().string());
    // A listing that fails half-way takes over nothing.
    if (error) return;
    for (const auto& name : names) {
        // A leftover run chunk would otherwise be taken for output of a new run with the same
        // number.
        if (name.starts_with('r') || name.ends_with(".tmp")) {
            removeQuietly(folder_ / name);
            continue;
        }
        const auto kept = keptFile(name);
        if (!kept) continue;
        if (kept->second == initSlot) {
            initReady_.insert(kept->first);
        } else {
            ready_[kept->first].insert(kept->second);
        }
    }
    for (const auto& stream : initReady_) readKeptInit(stream);
}

fs::path SessionSlots::segmentFile(const Stream& stream, std::int64_t slot) const {
    return folder_ / (stream.name() + "_" + std::to_string(slot) + ".m4s");
}

fs::path SessionSlots::initFile(const Stream& stream) const { return folder_ / (stream.name() + "_init.mp4"); }

// Looks for the slot's own file first, then follows its alias. If slot 12 is committed and 13 and
// 14 are aliased to it, asking for 14 gives the file of 12, or nothing once that file is gone.
std::optional<fs::path> SessionSlots::readySegmentFile(const Stream& stream, std::int64_t slot) {
    if (auto slots = ready_.find(stream); slots != ready_.end() && slots->second.contains(slot)) {
        auto file = segmentFile(stream, slot);
        if (fileExists(file)) return file;
        slots->second.erase(slot);
    }
    if (const auto streamAliases = aliases_.find(stream); streamAliases != aliases_.end()) {
        const auto alias = streamAliases->second.find(slot);
        // Aliases name earlier slots, so the chain ends.
        if (alias != streamAliases->second.end() && alias->second < slot)
            return readySegmentFile(stream, alias->second);
    }
    return std::nullopt;
}

std::optional<std::uint32_t> SessionSlots::timescale(const Stream& stream) const {
    const auto found = timescales_.find(stream);
    if (found == timescales_.end()) return std::nullopt;
    return found->second;
}

std::set<std::int64_t> SessionSlots::readySlots(const Stream& stream) const {
    const auto found = ready_.find(stream);
    return found == ready_.end() ? std::set<std::int64_t>{} : found->second;
}

void SessionSlots::removeRunFiles(std::int64_t runID) const {
    // The closing underscore keeps run 1 from matching the files of run 12.
    const std::string prefix = "r" + std::to_string(runID) + "_";
    std::error_code error;
    std::vector<fs::path> scratch;
    for (fs::directory_iterator entry(folder_, error), end; !error && entry != end; entry.increment(error)) {
        if (entry->path().filename().string().starts_with(prefix)) scratch.push_back(entry->path());
    }
    for (const auto& file : scratch) removeQuietly(file);
}

void SessionSlots::trimBehind(std::int64_t playhead, const std::vector<Stream>& streams) {
    constexpr std::int64_t keptBehind = 200;
    if (playhead <= keptBehind) return;
    for (const auto& stream : streams) {
        const auto slots = ready_.find(stream);
        if (slots == ready_.end()) continue;
        // At playhead 250 the slots below 50 go and 50 itself stays. Init segments are not
        // touched, so a later run can still place its chunks.
        const auto end = slots->second.lower_bound(playhead - keptBehind);
        for (auto slot = slots->second.begin(); slot != end; ++slot) removeQuietly(segmentFile(stream, *slot));
        slots->second.erase(slots->second.begin(), end);
    }
}

void SessionSlots::readKeptInit(const Stream& stream) {
    const auto bytes = readFile(initFile(stream));
    std::optional<std::uint32_t> scale;
    if (bytes) scale = initTimescale(bytesOf(*bytes));
    // The recorded timescale follows the file: one without a usable value also clears an older
    // entry. Only the video's init segment changes the codecs string.
    if (scale) {
        timescales_[stream] = *scale;
    } else {
        timescales_.erase(stream);
    }
    if (stream == Stream::video()) videoCodecs_ = bytes ? mp4CodecString(bytesOf(*bytes)) : std::nullopt;
}

// `chunks` must not be empty, and several are joined in the order given. The slot is recorded
// before it is reported, so a handler can look it up at once.
void SessionSlots::commitChunk(const Stream& stream, std::int64_t slot, const std::vector<fs::path>& chunks,
                               SlotEvents& events) {
    const auto target = segmentFile(stream, slot);
    auto& slots = ready_[stream];
    // A slot an earlier run committed keeps its file.
    if (slots.contains(slot) && fileExists(target)) {
        for (const auto& chunk : chunks) removeQuietly(chunk);
        return;
    }
    if (chunks.size() == 1) {
        std::error_code ignored;
        fs::rename(chunks.front(), target, ignored);
    } else {
        std::string joined;
        for (const auto& chunk : chunks) joined += readFile(chunk).value_or("");
        try {
            writeFileAtomically(target, joined);
        } catch (const std::exception&) {
            // The slot counts as ready; its first lookup finds no file and drops it.
        }
        for (const auto& chunk : chunks) removeQuietly(chunk);
    }
    slots.insert(slot);
    // With its own file the slot no longer needs its alias. Left in place, the alias would answer
    // again after `trimBehind` deleted the file, and the earlier slot's media would be served
    // instead.
    if (auto streamAliases = aliases_.find(stream); streamAliases != aliases_.end()) streamAliases->second.erase(slot);
    events.slotReady(stream, slot);
}

void SessionSlots::adoptInitSegment(const Stream& stream, const fs::path& runInit, SlotEvents& events) {
    const auto kept = initFile(stream);
    if (fileExists(kept)) {
        const auto keptBytes = readFile(kept);
        const auto runBytes = readFile(runInit);
        // Later runs' chunks are served with the first run's init segment.
        if (keptBytes && runBytes && *keptBytes != *runBytes)
            events.diagnostic("Run init for " + stream.name() + " differs from the first run's");
    } else {
        std::error_code ignored;
        fs::copy_file(runInit, kept, ignored);
    }
    // Read before reporting, so the timescale and codecs are up to date when the handler runs.
    readKeptInit(stream);
    initReady_.insert(stream);
    events.slotReady(stream, initSlot);
}

std::optional<std::int64_t> SessionSlots::aliasMissing(const Stream& stream, std::int64_t first, std::int64_t last,
                                                       std::int64_t target, SlotEvents& events) {
    std::optional<std::int64_t> lastAliased;
    for (std::int64_t slot = first; slot <= last; ++slot) {
        // Slots that already resolve, through a file or an older alias, are left as they are and
        // not reported again. The result is the last slot newly aliased, which can be below
        // `last`.
        if (readySegmentFile(stream, slot)) continue;
        aliases_[stream][slot] = target;
        lastAliased = slot;
        events.slotReady(stream, slot);
    }
    return lastAliased;
}

void SessionSlots::collectChunks(RunChunks& run, const TranscodePlan& plan, const std::vector<Stream>& streams,
                                 SlotEvents& events) {
    for (const auto& stream : streams) {
        const std::string base = runFileBase(run.id, stream);
        const auto chunkFile = [&](std::int64_t number) {
            return folder_ / (base + "_" + std::to_string(number) + ".m4s");
        };
        // Without a timescale no chunk can be placed, so the stream waits; its chunks stay on disk
        // and are picked up by a later pass.
        if (!initReady_.contains(stream) || !timescales_.contains(stream)) {
            // ffmpeg finishes the init segment before it names chunk 0.
            const auto runInit = folder_ / (base + "_init.mp4");
            if (!fileExists(chunkFile(0)) || !fileExists(runInit)) continue;
            adoptInitSegment(stream, runInit, events);
        }
        const auto scale = timescale(stream);
        if (!scale) continue;

        // Goes through consecutive chunk numbers and stops at the first one missing, where the
        // next pass resumes.
        for (;;) {
            const std::int64_t number = run.nextChunk[stream];
            const auto chunk = chunkFile(number);
            if (!fileExists(chunk)) break;
            // Advanced before the chunk is read, so an unreadable one is skipped and not tried
            // again.
            run.nextChunk[stream] = number + 1;
            const auto head = readHead(chunk);
            const auto decodeTime = head ? baseMediaDecodeTime(bytesOf(*head)) : std::nullopt;
            const auto slot = decodeTime ? chunkSlot(*decodeTime, *scale, plan, stream.kind) : std::nullopt;
            if (!slot) {
                events.diagnostic("Unreadable chunk " + chunk.filename().string());
                removeQuietly(chunk);
                continue;
            }
            // For chunks in slots 4, 4 and 7, the first two wait together under 4. The third
            // commits both as slot 4, aliases 5 and 6 to it, leaves the head at 6 and becomes the
            // new pending chunk.
            const auto pending = run.pending.find(stream);
            if (pending == run.pending.end()) {
                run.pending[stream] = {*slot, {chunk}};
            } else if (*slot == pending->second.slot) {
                pending->second.chunks.push_back(chunk);
            } else if (*slot < pending->second.slot) {
                events.diagnostic("Chunk " + chunk.filename().string() + " went back to slot " + std::to_string(*slot));
                removeQuietly(chunk);
            } else {
                const auto committed = pending->second;
                commitChunk(stream, committed.slot, committed.chunks, events);
                run.head[stream] = committed.slot;
                if (const auto aliased = aliasMissing(stream, committed.slot + 1, *slot - 1, committed.slot, events))
                    run.head[stream] = *aliased;
                run.pending[stream] = {*slot, {chunk}};
            }
        }
    }
}

void SessionSlots::finishRun(RunChunks& run, const TranscodePlan& plan, const std::vector<Stream>& streams,
                             SlotEvents& events) {
    const std::int64_t lastSlot = segmentCount(plan) - 1;
    for (const auto& stream : streams) {
        if (const auto pending = run.pending.find(stream); pending != run.pending.end()) {
            // Copied first, as erasing the entry destroys it.
            const auto committed = pending->second;
            run.pending.erase(pending);
            commitChunk(stream, committed.slot, committed.chunks, events);
            run.head[stream] = committed.slot;
        }
        // If the plan has 100 slots and the last commit was 97, slots 98 and 99 are aliased to 97.
        // A stream that produced nothing has no head and gets no aliases.
        if (const auto head = run.head.find(stream); head != run.head.end())
            aliasMissing(stream, head->second + 1, lastSlot, head->second, events);
    }
}

}  // namespace velmora
