#pragma once

// The slot files of one transcode session's folder and how a run's chunks
// become them. A run of ffmpeg writes run-scoped chunks ("r<run>_<stream>_<n>.m4s",
// "r<run>_<stream>_init.mp4"); each chunk is placed in a slot by its decode
// time, the chunks of one slot are committed as "<stream>_<slot>.m4s" once a
// later slot's chunk arrives, slots a run jumps over stand for the slot
// committed before them (aliases), and the first init segment of each stream
// is kept as "<stream>_init.mp4".
//
// The state lives on the session's strand: nothing here is thread-safe and
// nothing suspends. File errors are never thrown: a failed delete, rename,
// copy or write leaves the state as described per operation, and a slot
// whose file went missing leaves `ready` at its next lookup.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "media/mp4_box.h"
#include "transcode/transcode_plan.h"
#include "transcode/transcode_service.h"

namespace velmora {

using Stream = TranscodeSession::Stream;

// Streams as map keys: the video first, then audio by number.
struct StreamOrder {
    bool operator()(const Stream& a, const Stream& b) const {
        return std::pair(a.kind, a.number) < std::pair(b.kind, b.number);
    }
};

// Slot number that stands for a stream's init segment where slots are awaited.
inline constexpr std::int64_t initSlot = -1;

// The media timescale of an init segment's first "mdhd"; nothing without a usable one.
std::optional<std::uint32_t> initTimescale(ByteView bytes);

// The slot a chunk starting at `decodeTime` (in `timescale` units, output
// timeline) belongs to, clamped to the plan's slots: video chunks up to a
// thousandth of a slot early count for the next slot, audio chunks go to the
// nearest slot start. Nothing when the time is not finite (a timescale of 0).
std::optional<std::int64_t> chunkSlot(std::uint64_t decodeTime, std::uint32_t timescale, const TranscodePlan& plan,
                                      Stream::Kind kind);

// ffmpeg's "speed" progress value ("1.37x") as a number; nothing when it isn't one.
std::optional<double> parseSpeed(const std::string& text);

// What the session does when the slots change.
class SlotEvents {
public:
    virtual ~SlotEvents() = default;
    // The slot (or initSlot) of the stream can now be served.
    virtual void slotReady(const Stream& stream, std::int64_t slot) = 0;
    virtual void diagnostic(const std::string& text) = 0;
};

// What one run has collected so far.
struct RunChunks {
    struct Pending {
        std::int64_t slot = 0;
        std::vector<std::filesystem::path> chunks;  // in the order found, never empty
    };

    std::int64_t id = 1;
    std::map<Stream, std::int64_t, StreamOrder> nextChunk;  // absent = 0
    std::map<Stream, Pending, StreamOrder> pending;
    std::map<Stream, std::int64_t, StreamOrder> head;  // last slot committed or aliased

    // The run has committed, aliased or gathered something.
    bool producedOutput() const { return !head.empty() || !pending.empty(); }
};

class SessionSlots {
public:
    // Takes over `folder` (made when missing): deletes every scratch file
    // (names beginning with "r" or ending in ".tmp") and records the slot
    // files and kept init segments found there. A folder that can't be listed
    // gives nothing ready.
    explicit SessionSlots(std::filesystem::path folder);

    const std::filesystem::path& folder() const { return folder_; }
    // "<stream>_<slot>.m4s" in the folder, whether or not it exists.
    std::filesystem::path segmentFile(const Stream& stream, std::int64_t slot) const;
    // "<stream>_init.mp4" in the folder.
    std::filesystem::path initFile(const Stream& stream) const;

    // The file that serves the slot: its own, else that of the slot its alias
    // names. A slot whose own file is gone leaves `ready`.
    std::optional<std::filesystem::path> readySegmentFile(const Stream& stream, std::int64_t slot);
    bool isInitReady(const Stream& stream) const { return initReady_.contains(stream); }
    std::optional<std::uint32_t> timescale(const Stream& stream) const;
    const std::optional<std::string>& videoCodecs() const { return videoCodecs_; }
    // The committed slots of the stream.
    std::set<std::int64_t> readySlots(const Stream& stream) const;

    // Deletes the scratch files of run `runID` ("r<runID>_…").
    void removeRunFiles(std::int64_t runID) const;
    // Deletes the committed slots of `streams` more than 200 slots behind the
    // playhead (20 minutes of video); a request for one makes a run produce it again.
    void trimBehind(std::int64_t playhead, const std::vector<Stream>& streams);

    // Makes the slot file from `chunks` (renamed when one, else concatenated)
    // and reports it ready. A slot that already has its own file keeps it;
    // the chunks are deleted and nothing is reported.
    void commitChunk(const Stream& stream, std::int64_t slot, const std::vector<std::filesystem::path>& chunks,
                     SlotEvents& events);
    // Keeps the stream's first init segment, reads its timescale (and the
    // video's codecs string), and reports the init ready.
    void adoptInitSegment(const Stream& stream, const std::filesystem::path& runInit, SlotEvents& events);
    // Lets each slot of `slots` without a file stand for `target` and reports it
    // ready; gives the last slot aliased, if any.
    std::optional<std::int64_t> aliasMissing(const Stream& stream, std::int64_t first, std::int64_t last,
                                             std::int64_t target, SlotEvents& events);

    // One collection pass over the run's new chunks of every stream.
    void collectChunks(RunChunks& run, const TranscodePlan& plan, const std::vector<Stream>& streams,
                       SlotEvents& events);
    // A clean end: commits what is pending and lets every later slot of the
    // plan without a file stand for the stream's last slot.
    void finishRun(RunChunks& run, const TranscodePlan& plan, const std::vector<Stream>& streams, SlotEvents& events);

private:
    void readKeptInit(const Stream& stream);

    std::filesystem::path folder_;
    std::map<Stream, std::set<std::int64_t>, StreamOrder> ready_;
    std::map<Stream, std::map<std::int64_t, std::int64_t>, StreamOrder> aliases_;
    std::set<Stream, StreamOrder> initReady_;
    std::map<Stream, std::uint32_t, StreamOrder> timescales_;
    std::optional<std::string> videoCodecs_;
};

}  // namespace velmora
