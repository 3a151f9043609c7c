/*
 * Tests the store that turns the chunk files of a run into the numbered slot files of a session.
 * The first tests build a folder, open a store on it and check what it finds, serves, removes and
 * trims. The later ones share a fixture that writes an init and chunks as run 1 would, then calls
 * collect, which places each chunk by its decode time. A slot is committed once a later one begins
 * or the run is finished, and slots without a chunk stand for the one before.
 */
#include "transcode/session_slots.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "testing/files.h"
#include "testing/temporary_folder.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using test_support::readText;
using test_support::writeText;

// Built from a list of characters, so zero bytes are kept; a C string would end at the first.
std::string be32(std::uint32_t value) { return {char(value >> 24), char(value >> 16), char(value >> 8), char(value)}; }

std::string box(const std::string& type, const std::string& payload) {
    // The size counts its own 4 bytes and the 4 of the type, so "ftyp" with "iso6" is 12 bytes
    // long.
    return be32(static_cast<std::uint32_t>(8 + payload.size())) + type + payload;
}

// An init segment whose track has `timescale` (version 0 "mdhd").
std::string initSegment(std::uint32_t timescale) {
    // Version and flags, creation time and modification time come first, which puts the timescale
    // at byte 12 of the payload.
    const std::string mdhd = std::string(4, '\0') + be32(0) + be32(0) + be32(timescale) + be32(0) + be32(0);
    return box("ftyp", "iso6") + box("moov", box("trak", box("mdia", box("mdhd", mdhd))));
}

// A media chunk decoding from `decodeTime` (version 1 "tfdt"), tagged so concatenations show.
std::string chunkAt(std::uint64_t decodeTime, const std::string& tag = "") {
    // Version 1 means a 64-bit decode time, written here as two big-endian halves after the three
    // flag bytes.
    const std::string tfdt = std::string(1, '\1') + std::string(3, '\0') + be32(std::uint32_t(decodeTime >> 32)) +
                             be32(std::uint32_t(decodeTime));
    return box("moof", box("traf", box("tfdt", tfdt))) + box("mdat", tag);
}

// 1000 units a second; slot k starts at (10 + 6k) s on the output timeline.
std::uint64_t slotTime(double slot) { return std::uint64_t((10 + 6 * slot) * 1000); }

// Keeps the events in the order of the calls, so tests can check order and repeats as well as
// which slots were announced.
struct RecordedEvents : SlotEvents {
    void slotReady(const Stream& stream, std::int64_t slot) override { ready.emplace_back(stream.name(), slot); }
    void diagnostic(const std::string& text) override { diagnostics.push_back(text); }
    std::vector<std::pair<std::string, std::int64_t>> ready;
    std::vector<std::string> diagnostics;
};

TranscodePlan planOfSlots(std::int64_t slots) {
    TranscodePlan plan;
    plan.duration = 6.0 * double(slots);
    return plan;
}

bool present(const fs::path& file) { return fs::exists(file); }

TEST(SessionSlots, TakesOverWhatAnEarlierSessionLeft) {
    test_support::TemporaryFolder folder;
    for (const char* name : {"v_0.m4s", "v_1.m4s", "a0_0.m4s", "r2_v_3.m4s", "r2_v.m3u8", "v_4.m4s.tmp", "sub0.vtt",
                             "v__5.m4s", "v_5_x.m4s", "x_5.m4s", "a_5.m4s", "v_five.m4s", "a7_3.m4s", "v_-3.m4s"})
        folder.write(name);
    folder.write("v_init.mp4", initSegment(90000));
    folder.write("a0_init.mp4", "no boxes here");

    SessionSlots slots(folder.path());
    // Slot 5 counts although no file has the exact name v_5.m4s, so the name check is not strict.
    // The negative and the spelled-out number give no slot.
    EXPECT_EQ(slots.readySlots(Stream::video()), (std::set<std::int64_t>{0, 1, 5}));
    EXPECT_EQ(slots.readySlots(Stream::audio(0)), (std::set<std::int64_t>{0}));
    EXPECT_EQ(slots.readySlots(Stream::audio(7)), (std::set<std::int64_t>{3}));
    EXPECT_TRUE(slots.isInitReady(Stream::video()));
    EXPECT_TRUE(slots.isInitReady(Stream::audio(0)));
    EXPECT_EQ(slots.timescale(Stream::video()), 90000u);
    // An init file counts as ready because it exists; its contents are only needed for the
    // timescale, which stays unknown here.
    EXPECT_EQ(slots.timescale(Stream::audio(0)), std::nullopt);
    EXPECT_EQ(slots.videoCodecs(), std::nullopt);
    // Scratch files of an earlier run and unfinished .tmp files are deleted when the folder is
    // opened, while files the store doesn't know, such as sub0.vtt, stay.
    for (const char* gone : {"r2_v_3.m4s", "r2_v.m3u8", "v_4.m4s.tmp"})
        EXPECT_FALSE(present(folder.path() / gone)) << gone;
    EXPECT_TRUE(present(folder.path() / "sub0.vtt"));

    SessionSlots fresh(folder.path() / "new" / "session");
    EXPECT_TRUE(fs::is_directory(folder.path() / "new" / "session"));
    EXPECT_TRUE(fresh.readySlots(Stream::video()).empty());
}

TEST(SessionSlots, ServesOwnFilesBeforeAliasesAndForgetsVanishedOnes) {
    test_support::TemporaryFolder folder;
    folder.write("v_2.m4s");
    SessionSlots slots(folder.path());
    fs::remove(folder.path() / "v_2.m4s");
    // The file went away behind the store's back. Asking for it notices this and also drops the
    // slot from the ready set.
    EXPECT_EQ(slots.readySegmentFile(Stream::video(), 2), std::nullopt);
    EXPECT_TRUE(slots.readySlots(Stream::video()).empty());

    RecordedEvents events;
    writeText(folder.path() / "c7", "seven");
    slots.commitChunk(Stream::video(), 7, {folder.path() / "c7"}, events);
    // Slots 8 and 9 are made to stand for 7, and the result is the last slot reached. No file is
    // copied: the next line gets the path of slot 7.
    EXPECT_EQ(slots.aliasMissing(Stream::video(), 8, 9, 7, events), 9);
    EXPECT_EQ(slots.readySegmentFile(Stream::video(), 9), folder.path() / "v_7.m4s");
    writeText(folder.path() / "c9", "nine");
    // An alias doesn't block a real chunk. Slot 9 now has its own file and is announced a second
    // time.
    slots.commitChunk(Stream::video(), 9, {folder.path() / "c9"}, events);
    EXPECT_EQ(slots.readySegmentFile(Stream::video(), 9), folder.path() / "v_9.m4s");
    EXPECT_EQ(events.ready,
              (std::vector<std::pair<std::string, std::int64_t>>{{"v", 7}, {"v", 8}, {"v", 9}, {"v", 9}}));

    // A slot that has its own file keeps it; the new chunk goes.
    writeText(folder.path() / "again", "later run");
    slots.commitChunk(Stream::video(), 9, {folder.path() / "again"}, events);
    EXPECT_EQ(readText(folder.path() / "v_9.m4s"), "nine");
    EXPECT_FALSE(present(folder.path() / "again"));
    EXPECT_EQ(events.ready.size(), 4u);
}

TEST(SessionSlots, RemovesOnlyTheRunsScratchFiles) {
    test_support::TemporaryFolder folder;
    SessionSlots slots(folder.path());
    for (const char* name : {"r3_v_0.m4s", "r3_a0_init.mp4", "r31_v_0.m4s", "v_3.m4s"}) folder.write(name);
    // The underscore after the number belongs to the match, otherwise run 3 would also take the
    // files of run 31.
    slots.removeRunFiles(3);
    EXPECT_FALSE(present(folder.path() / "r3_v_0.m4s"));
    EXPECT_FALSE(present(folder.path() / "r3_a0_init.mp4"));
    EXPECT_TRUE(present(folder.path() / "r31_v_0.m4s"));
    EXPECT_TRUE(present(folder.path() / "v_3.m4s"));
}

TEST(SessionSlots, TrimKeepsTwoHundredSlotsBehindThePlayhead) {
    test_support::TemporaryFolder folder;
    for (int slot = 0; slot < 60; ++slot) {
        folder.write("v_" + std::to_string(slot) + ".m4s");
        folder.write("a0_" + std::to_string(slot) + ".m4s");
    }
    folder.write("v_init.mp4", initSegment(1000));
    // Opened after the files are written, because the scan at construction is what makes them
    // known.
    SessionSlots slots(folder.path());
    const std::vector<Stream> streams{Stream::video(), Stream::audio(0)};
    slots.trimBehind(200, streams);
    EXPECT_EQ(slots.readySlots(Stream::video()).size(), 60u);
    // With the playhead at 250, slots below 250 - 200 = 50 go and slot 50 is the first one kept.
    // At 200 the limit was 0, so nothing went. The init file is not a slot and stays.
    slots.trimBehind(250, streams);
    for (const auto& stream : streams) {
        EXPECT_EQ(*slots.readySlots(stream).begin(), 50) << stream.name();
        EXPECT_FALSE(present(folder.path() / (stream.name() + "_49.m4s"))) << stream.name();
        EXPECT_TRUE(present(folder.path() / (stream.name() + "_50.m4s"))) << stream.name();
    }
    EXPECT_TRUE(present(folder.path() / "v_init.mp4"));
}

TEST(SessionSlots, ChunkSlots) {
    const auto plan = planOfSlots(10);
    struct Case {
        double slot;
        Stream::Kind kind;
        std::optional<std::int64_t> expected;
    };
    // Audio goes to the nearest slot, so 4.5 becomes 5. Video is rounded down with a small
    // tolerance: 4.9995 is 3 ms before slot 5 and counts as 5, while 4.998 is 12 ms before it and
    // stays in 4. Times outside the plan go to its first or last slot, 0 or 9.
    for (const auto& c : std::vector<Case>{{4.5, Stream::Kind::audio, 5},
                                           {4.49, Stream::Kind::audio, 4},
                                           {4.9995, Stream::Kind::video, 5},
                                           {4.998, Stream::Kind::video, 4},
                                           {-1.5, Stream::Kind::video, 0},
                                           {12, Stream::Kind::video, 9},
                                           {12, Stream::Kind::audio, 9}}) {
        EXPECT_EQ(chunkSlot(std::uint64_t((10 + 6 * c.slot) * 100000), 100000, plan, c.kind), c.expected)
            << c.slot << (c.kind == Stream::Kind::video ? " video" : " audio");
    }
    // A timescale of zero can't be turned into seconds, so there is no slot.
    EXPECT_EQ(chunkSlot(5, 0, plan, Stream::Kind::video), std::nullopt);
    // Time zero lies 10 s before slot 0 on this timeline and must not wrap around as an unsigned
    // value.
    EXPECT_EQ(chunkSlot(0, 1000, plan, Stream::Kind::video), 0);
}

TEST(SessionSlots, ReadsSpeed) {
    EXPECT_EQ(parseSpeed("1.37x"), 1.37);
    EXPECT_EQ(parseSpeed("12x"), 12.0);
    // The text has to begin with the number; anything else, even a leading space, means unknown.
    EXPECT_EQ(parseSpeed("N/A"), std::nullopt);
    EXPECT_EQ(parseSpeed(" 1.2x"), std::nullopt);
    EXPECT_EQ(parseSpeed("x"), std::nullopt);
}

// A session folder with one video stream and run 1 writing into it.
class ChunkCollection : public ::testing::Test {
protected:
    void writeRunInit(std::uint32_t timescale = 1000) { folder.write("r1_v_init.mp4", initSegment(timescale)); }
    void writeChunk(double slot, const std::string& tag) {
        // Files are numbered in writing order, whatever slot their decode time belongs to.
        folder.write("r1_v_" + std::to_string(written++) + ".m4s", chunkAt(slotTime(slot), tag));
    }
    void collect() { slots.collectChunks(run, plan, streams, events); }
    std::string slotFile(std::int64_t slot) { return readText(folder.path() / ("v_" + std::to_string(slot) + ".m4s")); }

    test_support::TemporaryFolder folder;
    // Needs the folder's path, so the folder must be declared above it.
    SessionSlots slots{folder.path()};
    TranscodePlan plan = planOfSlots(100);
    std::vector<Stream> streams{Stream::video()};
    // Carries the next chunk number, the pending slot and the head of each stream from one collect
    // to the next.
    RunChunks run;
    RecordedEvents events;
    int written = 0;
};

TEST_F(ChunkCollection, AdoptsTheInitOnceChunkZeroExists) {
    writeRunInit();
    collect();
    // An init without a chunk is not adopted yet; the first chunk file is the sign to take it.
    EXPECT_FALSE(slots.isInitReady(Stream::video()));
    writeChunk(3, "a");
    collect();
    EXPECT_TRUE(slots.isInitReady(Stream::video()));
    EXPECT_EQ(slots.timescale(Stream::video()), 1000u);
    EXPECT_EQ(readText(folder.path() / "v_init.mp4"), initSegment(1000));
    // The init is announced under its own slot number, ahead of any media slot.
    EXPECT_EQ(events.ready.front(), (std::pair<std::string, std::int64_t>{"v", initSlot}));
}

TEST_F(ChunkCollection, GroupsChunksOfASlotAndAliasesSkippedSlots) {
    writeRunInit();
    writeChunk(3, "first");
    writeChunk(3.5, "second");
    writeChunk(4, "third");
    collect();
    EXPECT_EQ(slotFile(3), chunkAt(slotTime(3), "first") + chunkAt(slotTime(3.5), "second"));
    EXPECT_FALSE(present(folder.path() / "r1_v_0.m4s"));
    // The chunk at slot 4 closed slot 3, but slot 4 stays pending because more chunks may still
    // belong to it. The head therefore names the last committed slot, 3.
    EXPECT_EQ(run.pending.at(Stream::video()).slot, 4);
    EXPECT_EQ(run.head.at(Stream::video()), 3);

    events.ready.clear();
    // A chunk at slot 7 shows that 4 is complete and that this run has nothing for 5 and 6.
    writeChunk(7.0, "fourth");
    collect();
    // Slot 4 is committed; 5 and 6 stand for it, in order.
    EXPECT_EQ(events.ready, (std::vector<std::pair<std::string, std::int64_t>>{{"v", 4}, {"v", 5}, {"v", 6}}));
    EXPECT_EQ(run.head.at(Stream::video()), 6);
    EXPECT_EQ(slots.readySegmentFile(Stream::video(), 5), folder.path() / "v_4.m4s");
}

TEST_F(ChunkCollection, ASkippedSlotWithAFileIsLeftAlone) {
    folder.write("v_5.m4s", "kept");
    // A second store is needed: the fixture's own scanned the folder before this file was there.
    SessionSlots withFive(folder.path());
    writeRunInit();
    writeChunk(3, "a");
    writeChunk(6, "b");
    withFive.collectChunks(run, plan, streams, events);
    EXPECT_EQ(events.ready, (std::vector<std::pair<std::string, std::int64_t>>{{"v", initSlot}, {"v", 3}, {"v", 4}}));
    // Aliasing stops at the first slot that already has a file, so the head stays at 4 and slot 5
    // is not announced again.
    EXPECT_EQ(run.head.at(Stream::video()), 4);
    EXPECT_EQ(readText(folder.path() / "v_5.m4s"), "kept");
}

TEST_F(ChunkCollection, DropsChunksThatGoBackOrCannotBeRead) {
    writeRunInit();
    writeChunk(5, "a");
    writeChunk(4, "b");
    folder.write("r1_v_2.m4s", "no fragment here");
    // Keeps the counter in step with the chunk written by hand above.
    ++written;
    collect();
    EXPECT_EQ(events.diagnostics,
              (std::vector<std::string>{"Chunk r1_v_1.m4s went back to slot 4", "Unreadable chunk r1_v_2.m4s"}));
    EXPECT_FALSE(present(folder.path() / "r1_v_1.m4s"));
    EXPECT_FALSE(present(folder.path() / "r1_v_2.m4s"));
    EXPECT_EQ(run.pending.at(Stream::video()).slot, 5);
    // Dropped chunks are counted as handled, so the next collect doesn't meet them again, and slot
    // 5 is still pending.
    EXPECT_EQ(run.nextChunk.at(Stream::video()), 3);
}

TEST_F(ChunkCollection, AKeptInitWithoutTimescaleHoldsTheChunksBack) {
    folder.write("v_init.mp4", "no boxes");
    SessionSlots broken(folder.path());
    writeRunInit();
    writeChunk(0, "a");
    writeChunk(1, "b");
    // Without a timescale in the kept init no chunk can be placed. Each collect reports this again
    // and leaves both the chunks and the kept init untouched.
    broken.collectChunks(run, plan, streams, events);
    broken.collectChunks(run, plan, streams, events);
    EXPECT_EQ(events.diagnostics, (std::vector<std::string>{"Run init for v differs from the first run's",
                                                            "Run init for v differs from the first run's"}));
    EXPECT_TRUE(run.pending.empty());
    EXPECT_TRUE(present(folder.path() / "r1_v_0.m4s"));
    EXPECT_EQ(readText(folder.path() / "v_init.mp4"), "no boxes");
}

TEST_F(ChunkCollection, ACleanEndCommitsAndAliasesToTheLastSlot) {
    writeRunInit();
    writeChunk(96, "a");
    writeChunk(97, "b");
    collect();
    // No later chunk will come to close slot 97, so the end of the run commits it. The plan has
    // 100 slots, so 98 and 99 then stand for it.
    slots.finishRun(run, plan, streams, events);
    EXPECT_EQ(slotFile(97), chunkAt(slotTime(97), "b"));
    EXPECT_EQ(slots.readySegmentFile(Stream::video(), 99), folder.path() / "v_97.m4s");
    // Parentheses matter here: they copy the range of the last three events, where braces would
    // make a vector of two iterators.
    EXPECT_EQ(std::vector(events.ready.end() - 3, events.ready.end()),
              (std::vector<std::pair<std::string, std::int64_t>>{{"v", 97}, {"v", 98}, {"v", 99}}));
}

}  // namespace
}  // namespace velmora
