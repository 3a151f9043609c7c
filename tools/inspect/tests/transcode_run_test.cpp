// Runs the command of a transcode with the system's ffmpeg on short generated
// clips and checks where each chunk starts.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "base/process_runner.h"
#include "media/ffmpeg_tools.h"
#include "media/media_probe.h"
#include "media/mp4_fragment.h"
#include "media/mp4_sample_entry.h"
#include "testing/files.h"
#include "testing/inspect_command.h"
#include "testing/local_http_server.h"
#include "testing/run_awaitable.h"
#include "testing/temporary_folder.h"
#include "transcode/hls_playlists.h"
#include "transcode/session_slots.h"
#include "transcode/transcode_arguments.h"
#include "transcode/video_encoding.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

// The view owns nothing, so `text` has to outlive it and stay unchanged while it is in use.
ByteView bytesOf(const std::string& text) { return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}; }

// The type of the first picture NAL unit of a chunk's media data (4-byte lengths).
std::optional<int> firstPictureNALType(const std::string& chunk) {
    const auto bytes = bytesOf(chunk);
    const auto mdat = findBox("mdat", bytes);
    if (!mdat) return std::nullopt;
    // Five bytes must be left, four for the length and one for the header byte read below. Each
    // step moves on by at least four, so a unit of length 0 can't stall the loop.
    for (std::size_t at = mdat->start; at + 5 <= mdat->end;) {
        const std::uint32_t length = readUInt32BE(bytes, at);
        // In HEVC the type sits in the six bits after the top one. A first byte of 0x26 gives 19,
        // and 0x40 gives 32, a parameter set.
        const int type = (bytes[at + 4] >> 1) & 0x3f;
        // Types below 32 hold picture data. Parameter sets and messages are numbered from 32 up
        // and are stepped over.
        if (type < 32) return type;
        // The length doesn't count its own four bytes. It is widened first so that the sum can't
        // wrap around at 32 bits.
        at += 4 + std::size_t{length};
    }
    return std::nullopt;
}

// Lets a test drive SessionSlots without a listener, while any diagnostic it reports fails the
// test.
struct IgnoredEvents : SlotEvents {
    void slotReady(const Stream&, std::int64_t) override {}
    void diagnostic(const std::string& text) override { ADD_FAILURE() << text; }
};

class TranscodeRun : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The tools are looked up once for the whole suite. The optional stays empty when they
        // aren't found, so it may be read through `**tools` only after SetUp has checked it.
        tools = new std::optional<FFmpegTools>(test_support::runAwaitable(locateToolsIn({"/usr/bin"})));
    }
    static void TearDownTestSuite() {
        delete tools;
        tools = nullptr;
    }

    // The order matters: the encoders can't be asked for before the tools are known to exist. A
    // skip in SetUp also keeps the test body from running.
    void SetUp() override {
        if (!*tools) GTEST_SKIP() << "no ffmpeg in /usr/bin";
        const auto hardware = transcodeHardware(**tools, {});
        if (!hardware.h264Encoder || !hardware.hevcEncoder) GTEST_SKIP() << "ffmpeg lacks libx264 or libx265";
    }

    // A clip of testsrc2 and a sine tone, made with `encoder`'s options.
    fs::path makeClip(const std::string& name, const std::string& rate, int seconds, std::vector<std::string> encoder) {
        const auto file = folder.path() / name;
        std::vector<std::string> arguments{"-hide_banner",
                                           "-loglevel",
                                           "error",
                                           "-f",
                                           "lavfi",
                                           "-i",
                                           "testsrc2=size=96x64:rate=" + rate + ":duration=" + std::to_string(seconds),
                                           "-f",
                                           "lavfi",
                                           "-i",
                                           "sine=duration=" + std::to_string(seconds)};
        // Placed after both inputs, so ffmpeg applies these options to the output file. -shortest
        // then ends the clip with the shorter of its two streams.
        arguments.insert(arguments.end(), encoder.begin(), encoder.end());
        arguments.insert(arguments.end(), {"-c:a", "aac", "-shortest", file.string()});
        const auto made = test_support::runAwaitable(ProcessRunner::runTool((*tools)->ffmpeg, arguments));
        EXPECT_EQ(made.status, 0) << made.stderrText();
        return file;
    }

    MediaInfo infoOf(const fs::path& clip) {
        return test_support::runAwaitable(probeMedia(fileURL(clip), **tools)).info;
    }

    TranscodePlan planOf(const fs::path& clip) {
        // Uses the quality, the software decoding and the hardware that inspectArguments writes
        // into its request, so both describe the same plan.
        return makeTranscodePlan(clip.filename().string(), infoOf(clip), TranscodeSettings::Quality::balanced, true,
                                 transcodeHardware(**tools, {}));
    }

    // The arguments that the developer command prints for the same run.
    std::vector<std::string> inspectArguments(const fs::path& clip, int runID, std::int64_t startSlot) {
        // hardwareDecode is false here and in `run`, so no render node is needed and the tests
        // don't depend on a graphics device.
        const nlohmann::json request{{"title", clip.filename().string()},
                                     {"info", infoOf(clip)},
                                     {"quality", "balanced"},
                                     {"allowSoftwareDecode", true},
                                     {"hardware", transcodeHardware(**tools, {})},
                                     {"source", clip.string()},
                                     {"folder", folder.path().string()},
                                     {"runID", runID},
                                     {"startSlot", startSlot},
                                     {"hardwareDecode", false}};
        const auto file = folder.path() / ("request" + std::to_string(runID) + ".json");
        test_support::writeText(file, request.dump());
        const auto printed = test_support::runInspect({"transcode-args", file.string()});
        EXPECT_EQ(printed.status, 0);
        return nlohmann::json::parse(printed.output).get<std::vector<std::string>>();
    }

    struct Chunk {
        double start = 0;  // on the source's timeline
        std::string bytes;
    };

    // Runs run `runID` from `startSlot` and gives its video chunks in order.
    std::vector<Chunk> run(const TranscodePlan& plan, const fs::path& clip, int runID, std::int64_t startSlot) {
        return runWith(plan, runArguments(plan, fileURL(clip), folder.path(), runID, startSlot, false), runID);
    }

    std::vector<Chunk> runWith(const TranscodePlan& plan, const std::vector<std::string>& arguments, int runID) {
        const auto output = test_support::runAwaitable(ProcessRunner::runTool((*tools)->ffmpeg, arguments));
        EXPECT_EQ(output.status, 0);
        // Warnings and errors that ffmpeg prints fail the test even when it ends with status 0.
        EXPECT_EQ(output.stderrText(), "");
        // The run's number is part of its file names, so two runs of one test can share the folder
        // without mixing their chunks. Run 2 writes r2_v_init.mp4, r2_v_0.m4s and so on.
        const std::string base = "r" + std::to_string(runID) + "_v";
        const auto init = test_support::readText(folder.path() / (base + "_init.mp4"));
        const auto timescale = initTimescale(bytesOf(init));
        EXPECT_TRUE(timescale);
        std::vector<Chunk> chunks;
        // Stops at the first number without a file. A gap therefore shows up as too few chunks,
        // which expectOneChunkPerSlot reports.
        for (int index = 0;; ++index) {
            const auto file = folder.path() / (base + "_" + std::to_string(index) + ".m4s");
            if (!fs::exists(file)) break;
            Chunk chunk{0, test_support::readText(file)};
            const auto decodeTime = baseMediaDecodeTime(bytesOf(chunk.bytes));
            EXPECT_TRUE(decodeTime) << file;
            // Chunk times are shifted by the plan's offset, which is taken off again. With a
            // timescale of 30000 and an offset of 10 s, a decode time of 480000 is 16 s and gives
            // 6 s, the start of slot 1. The cast keeps the division from dropping the fraction.
            if (decodeTime && timescale) chunk.start = double(*decodeTime) / *timescale - plan.timelineOffset;
            chunks.push_back(std::move(chunk));
        }
        return chunks;
    }

    // Chunk k holds slot startSlot + k from its first frame.
    void expectOneChunkPerSlot(const TranscodePlan& plan, const std::vector<Chunk>& chunks, std::int64_t startSlot) {
        // A run goes from its first slot to the end of the clip: with 7 slots and a start at slot
        // 3, four chunks are expected.
        EXPECT_EQ(std::ssize(chunks), segmentCount(plan) - startSlot);
        for (std::size_t k = 0; k < chunks.size(); ++k) {
            const double slotStart = plan.segmentLength * double(startSlot + std::int64_t(k));
            // A chunk may not begin before its slot. The tiny margin is for rounding in the
            // floating point sums.
            EXPECT_GE(chunks[k].start, slotStart - 1e-9) << "chunk " << k << " from slot " << startSlot;
            // Frames seldom fall exactly on a slot border. At 30000/1001 the first frame at or
            // after 6 s is number 180, at 6.006 s. The 0.1 s leave room for that but not for a
            // chunk cut at the wrong key frame.
            EXPECT_LT(chunks[k].start, slotStart + 0.1) << "chunk " << k << " from slot " << startSlot;
        }
    }

    // Video packets that ffprobe reads from `input` (a file or a link).
    std::int64_t videoPackets(const std::string& input) {
        // The whitelist names file as well as http and tcp, because the same call reads a local
        // clip and a playlist with its chunks over HTTP.
        const auto output = test_support::runAwaitable(ProcessRunner::runTool(
            (*tools)->ffprobe,
            {"-v", "error", "-protocol_whitelist", "file,http,tcp", "-count_packets", "-select_streams", "v",
             "-show_entries", "stream=nb_read_packets", "-of", "json", input}));
        EXPECT_EQ(output.status, 0) << output.stderrText();
        const auto streams = nlohmann::json::parse(output.stdoutBytes).at("streams");
        // No video stream gives -1, which can't be mistaken for a real count.
        if (streams.empty()) return -1;
        // ffprobe writes this count as a string in its JSON, hence the conversion.
        return std::stoll(streams.at(0).at("nb_read_packets").get<std::string>());
    }

    static inline std::optional<FFmpegTools>* tools = nullptr;
    test_support::TemporaryFolder folder;
};

const std::vector<std::string> h264Clip{"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"};

// 40 s make six full slots and one of 4 s. The arguments come from the tool itself, so this also
// shows that what transcode-args prints can be run as it is.
TEST_F(TranscodeRun, H264At2997FromTheFirstAndALaterSlot) {
    const auto clip = makeClip("ntsc.mp4", "30000/1001", 40, h264Clip);
    const auto plan = planOf(clip);
    ASSERT_EQ(segmentCount(plan), 7);
    ASSERT_EQ(plan.audio.size(), 1u);
    expectOneChunkPerSlot(plan, runWith(plan, inspectArguments(clip, 1, 0), 1), 0);
    // Starting at slot 3, the chunks must still lie at 18, 24, 30 and 36 s of the source and not
    // count from zero again.
    expectOneChunkPerSlot(plan, runWith(plan, inspectArguments(clip, 2, 3), 2), 3);
    // The audio goes through the same run into files of its own, numbered from 0 whatever the
    // start slot.
    EXPECT_TRUE(fs::exists(folder.path() / "r2_a0_init.mp4"));
    EXPECT_TRUE(fs::exists(folder.path() / "r2_a0_0.m4s"));
}

// 14 s leave a last slot of 2 s, which stands on its own, so the run from slot 2 yields a single
// chunk.
TEST_F(TranscodeRun, H264At23976FromTheFirstAndALaterSlot) {
    const auto clip = makeClip("film.mp4", "24000/1001", 14, h264Clip);
    const auto plan = planOf(clip);
    ASSERT_EQ(segmentCount(plan), 3);
    expectOneChunkPerSlot(plan, run(plan, clip, 1, 0), 0);
    expectOneChunkPerSlot(plan, run(plan, clip, 2, 2), 2);
}

// The 10-bit source makes the plan choose HEVC and keep the ten bits. x265 has a log of its own,
// which is turned down separately from ffmpeg's.
TEST_F(TranscodeRun, TenBitSourceGivesHvc1ChunksThatStartWithAnIDRPicture) {
    const auto clip = makeClip(
        "ten.mkv", "30000/1001", 13,
        {"-c:v", "libx265", "-preset", "ultrafast", "-pix_fmt", "yuv420p10le", "-x265-params", "log-level=error"});
    const auto plan = planOf(clip);
    ASSERT_EQ(plan.video.codec, TranscodePlan::Video::Codec::hevc);
    ASSERT_TRUE(plan.video.tenBit);
    for (const std::int64_t startSlot : {0, 1}) {
        // A number for each pass, 1 and 2, keeps the second run from reading chunks that the first
        // one left behind.
        const int runID = int(startSlot) + 1;
        const auto chunks = run(plan, clip, runID, startSlot);
        expectOneChunkPerSlot(plan, chunks, startSlot);
        const auto init = test_support::readText(folder.path() / ("r" + std::to_string(runID) + "_v_init.mp4"));
        const auto entry = sampleEntryType(bytesOf(init));
        ASSERT_TRUE(entry);
        // hvc1 says that the parameter sets are in the init file, where hev1 would also allow them
        // inside the chunks.
        EXPECT_EQ(entry->type, "hvc1");
        for (std::size_t k = 0; k < chunks.size(); ++k) {
            const auto type = firstPictureNALType(chunks[k].bytes);
            // 19 and 20 are the two IDR types of HEVC. A player can start at such a picture
            // without any earlier one, which a seek to any slot depends on. A chunk without a
            // picture compares unequal to both and is printed as -1.
            EXPECT_TRUE(type == 19 || type == 20) << "chunk " << k << " begins with NAL type " << type.value_or(-1);
        }
    }
}

// Goes the whole way from ffmpeg's run to a player: the chunks are collected into slots, served
// beside generated playlists and read back by ffprobe.
TEST_F(TranscodeRun, SlotFilesServedWithThePlaylistsPlayInFFprobeOverLoopback) {
    const auto clip = makeClip("film.mp4", "24000/1001", 14, h264Clip);
    const auto plan = planOf(clip);
    const auto session = folder.path() / "session";
    // Set up on the session folder before ffmpeg is started, since the run writes its chunks
    // there.
    SessionSlots slots(session);
    const std::vector<Stream> streams{Stream::video(), Stream::audio(0)};
    const auto output = test_support::runAwaitable(
        ProcessRunner::runTool((*tools)->ffmpeg, runArguments(plan, fileURL(clip), session, 1, 0, false)));
    ASSERT_EQ(output.status, 0) << output.stderrText();
    RunChunks run;
    IgnoredEvents events;
    // The chunks are collected while the run's files are still there. finishRun comes next, and
    // the files of run 1 are removed last, so what is left for the server is the slots.
    slots.collectChunks(run, plan, streams, events);
    slots.finishRun(run, plan, streams, events);
    slots.removeRunFiles(1);
    ASSERT_TRUE(slots.videoCodecs());
    // 64 is hexadecimal for 100, the number of the H.264 High profile that the arguments ask for.
    EXPECT_TRUE(slots.videoCodecs()->starts_with("avc1.64")) << *slots.videoCodecs();

    std::map<std::string, testhttp::CannedReply> routes;
    const std::string prefix = "/hls/session/";
    // Each file is served under its own name, which has to match the names that the media
    // playlists below put together from the stream and the slot number.
    for (const auto& entry : fs::directory_iterator(session))
        routes[prefix + entry.path().filename().string()] = {200, {}, test_support::readText(entry.path())};
    // Uses the codec string taken from the finished run, so the master playlist names what was
    // really encoded.
    routes[prefix + "master.m3u8"] = {200, {}, transcodeMasterPlaylist(plan, prefix, *slots.videoCodecs())};
    for (const auto& stream : streams) {
        routes[prefix + stream.name() + ".m3u8"] = {
            200, {}, transcodeMediaPlaylist(plan, stream.name(), "m4s", stream.name() + "_init.mp4")};
    }
    testhttp::LocalHttpServer server(routes);
    // Equal counts mean that no frame was lost or doubled where one slot meets the next.
    EXPECT_EQ(videoPackets(server.url(prefix + "master.m3u8")), videoPackets(clip.string()));
}

}  // namespace
}  // namespace velmora
