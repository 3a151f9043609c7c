/*
 * Checks how a manifest's addressing turns into concrete segments with URLs, byte ranges, times
 * and numbers. One group of tests writes small XML manifests through oneRepresentation, resolves
 * the first representation at a given clock time, and compares one column of the result or the
 * failure's sentence. The expansion test calls the string functions directly. The last tests run
 * FFmpeg into a temporary folder and compare the resolved segments with the files written there,
 * so the folder object must outlive the checks. The clock is an argument in seconds, which keeps
 * the live cases independent of the real time.
 */
#include "streams/dash_segments.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "base/atomic_file.h"
#include "base/process_runner.h"
#include "testing/dash_test_support.h"
#include "testing/run_awaitable.h"
#include "testing/temporary_folder.h"

namespace velmora {
namespace {

using test_support::mpd;
using test_support::parseBothForms;
using Manifest = DASHManifest;

// The segments of the first representation of the first period.
ResolvedSegments segmentsOf(const std::string& document, double now = 0) {
    const auto manifest = parseBothForms(document);
    const auto& period = manifest.periods.at(0);
    return resolveSegments(manifest, period.sets.at(0).representations.at(0), period, now);
}

// Wraps addressing XML in one period, one set and one representation. The arguments are pasted in
// as they are, so they must be well-formed and bring their own quotes around attribute values. The
// id "v1" is what $RepresentationID$ expands to in these documents.
std::string oneRepresentation(const std::string& addressing, const std::string& periodAttributes = "",
                              const std::string& mpdAttributes = "") {
    return mpd("<Period " + periodAttributes +
                   "><AdaptationSet mimeType=\"video/mp4\"><Representation id=\"v1\" bandwidth=\"64\">" + addressing +
                   "</Representation></AdaptationSet></Period>",
               mpdAttributes);
}

// Three views of the same segments: the number is what $Number$ expands to, the time is in
// timescale ticks and includes the presentation time offset, and the start is in seconds and
// includes the period's start. With a period start of 1 s and an offset of 2 at timescale 1, the
// first segment has start 1 and time 2.
std::vector<std::int64_t> numbers(const ResolvedSegments& resolved) {
    std::vector<std::int64_t> result;
    for (const auto& segment : resolved.segments) result.push_back(segment.number);
    return result;
}
std::vector<std::int64_t> times(const ResolvedSegments& resolved) {
    std::vector<std::int64_t> result;
    for (const auto& segment : resolved.segments) result.push_back(segment.time);
    return result;
}
std::vector<double> starts(const ResolvedSegments& resolved) {
    std::vector<double> result;
    for (const auto& segment : resolved.segments) result.push_back(segment.start);
    return result;
}

// The last value is included when the steps land on it: range(0, 56, 4) gives 15 values, 0 to 56.
// The step must be positive, since a step of 0 would never reach the end.
std::vector<std::int64_t> range(std::int64_t first, std::int64_t last, std::int64_t step = 1) {
    std::vector<std::int64_t> result;
    for (std::int64_t value = first; value <= last; value += step) result.push_back(value);
    return result;
}

// Returns the sentence of the failure so that a test can compare it as text, and checks the
// failure's kind on the way. Other exception types are not caught here and fail the test through
// GoogleTest.
std::string failureOf(const std::string& document, double now = 0) {
    try {
        segmentsOf(document, now);
    } catch (const Manifest::Failure& failure) {
        EXPECT_EQ(failure.kind(), Manifest::Failure::Kind::unsupported);
        return failure.sentence();
    }
    // A marker that matches no expected sentence, so a document that resolves without failing
    // shows up clearly in the test output.
    return "(no failure)";
}

TEST(DASHSegments, NumberedTemplateOnDemand) {
    struct Case {
        std::string message;
        std::string periodDuration;
        std::string templateAttributes;
        std::vector<std::int64_t> numbers;
        std::vector<std::int64_t> times;
    };
    // The count is the period's length over the segment's length, rounded up: 61 / 4 is 15.25 and
    // gives 16. The rounding has a tolerance, so 60.000001 / 6 stays at 10 and no tiny extra
    // segment is requested. At 90 kHz, 180,000 ticks are 2 s, so 6 s give 3 segments, with times
    // counted from the offset of 900,000. Without endNumber, 100 s would give 25 segments.
    const std::vector<Case> cases = {
        {"60 s in 4 s segments", "PT60S", "duration=\"4\"", range(1, 15), range(0, 56, 4)},
        {"61 s gives a 16th segment at 60 s", "PT61S", "duration=\"4\"", range(1, 16), range(0, 60, 4)},
        {"a millionth of a second over does not add one", "PT60.000001S", "duration=\"6\"", range(1, 10),
         range(0, 54, 6)},
        {"90 kHz with an offset", "PT6S", "timescale=\"90000\" duration=\"180000\" presentationTimeOffset=\"900000\"",
         range(1, 3), range(900000, 1260000, 180000)},
        {"endNumber caps the count", "PT100S", "duration=\"4\" endNumber=\"10\"", range(1, 10), range(0, 36, 4)},
        {"startNumber moves the numbers only", "PT8S", "duration=\"4\" startNumber=\"0\"", range(0, 1), range(0, 4, 4)},
    };
    for (const auto& c : cases) {
        const auto resolved = segmentsOf(oneRepresentation(
            "<SegmentTemplate media=\"s$Number$.m4s\" initialization=\"$RepresentationID$/init.mp4\" " +
                c.templateAttributes + "/>",
            "start=\"PT10S\" duration=\"" + c.periodDuration + "\""));
        EXPECT_EQ(numbers(resolved), c.numbers) << c.message;
        EXPECT_EQ(times(resolved), c.times) << c.message;
        ASSERT_FALSE(resolved.segments.empty()) << c.message;
        // This holds for the row with a presentation time offset too: the offset shifts the ticks
        // in time but not the start in seconds.
        EXPECT_EQ(resolved.segments[0].start, 10) << c.message << ": the period's start included";
        EXPECT_EQ(resolved.segments[0].url, "https://cdn.example/live/s" + std::to_string(c.numbers[0]) + ".m4s");
        ASSERT_TRUE(resolved.initialization) << c.message;
        EXPECT_EQ(resolved.initialization->url, "https://cdn.example/live/v1/init.mp4");
    }
    // Durations come out in seconds, not ticks: 180,000 / 90,000 is 2. The 4 s period gives two
    // segments, so index 1 exists.
    EXPECT_EQ(segmentsOf(oneRepresentation("<SegmentTemplate media=\"s\" timescale=\"90000\" duration=\"180000\"/>",
                                           "duration=\"PT4S\""))
                  .segments[1]
                  .duration,
              2);
}

TEST(DASHSegments, NumberedTemplateInTheLiveWindow) {
    // Availability starts at the Unix epoch, so the clock value passed in is also the number of
    // seconds since the stream began.
    const std::string live = "type=\"dynamic\" availabilityStartTime=\"1970-01-01T00:00:00Z\" ";
    struct Case {
        std::string message;
        std::string mpdAttributes;
        std::string templateAttributes;
        double now;
        std::vector<std::int64_t> numbers;
    };
    // At 1000 s, 500 segments of 2 s have ended, and a 30 s buffer holds the last 15 of them, 486
    // to 500. A 4 s buffer would hold 2, but the window is widened to 3. At 1001.9 s segment 501
    // is still running until 1002, so the window has not moved yet. At 22.5 s the window is 9 to
    // 11, and endNumber then cuts it to 9 and 10 without pulling in earlier segments.
    const std::vector<Case> cases = {
        {"30 s buffer at 1000 s", live + "timeShiftBufferDepth=\"PT30S\"", "duration=\"2\"", 1000, range(486, 500)},
        {"no buffer depth means 60 s", live, "duration=\"2\"", 1000, range(471, 500)},
        {"a window of at least 3", live + "timeShiftBufferDepth=\"PT4S\"", "duration=\"2\"", 1000, range(498, 500)},
        {"before the availability start", live, "duration=\"2\"", -50, {}},
        {"endNumber inside the window", live + "timeShiftBufferDepth=\"PT6S\"", "duration=\"2\" endNumber=\"10\"", 22.5,
         range(9, 10)},
        {"the window moves with the clock", live + "timeShiftBufferDepth=\"PT6S\"", "duration=\"2\"", 1001.9,
         range(498, 500)},
    };
    for (const auto& c : cases) {
        const auto resolved =
            segmentsOf(oneRepresentation("<SegmentTemplate media=\"$Number$\" " + c.templateAttributes + "/>", "",
                                         c.mpdAttributes),
                       c.now);
        EXPECT_EQ(numbers(resolved), c.numbers) << c.message;
    }
    // Before the period's own start.
    EXPECT_TRUE(
        segmentsOf(oneRepresentation("<SegmentTemplate media=\"$Number$\" duration=\"2\"/>", "start=\"PT100S\"", live),
                   50)
            .segments.empty());
    EXPECT_EQ(
        failureOf(oneRepresentation("<SegmentTemplate media=\"$Number$\" duration=\"2\"/>", "", "type=\"dynamic\"")),
        "This DASH period has no duration.")
        << "live without an availability start is listed like on demand";
}

TEST(DASHSegments, TemplateTimelines) {
    struct Case {
        std::string message;
        std::string timeline;
        std::string periodAttributes;
        std::string mpdAttributes;
        double now;
        std::vector<std::int64_t> times;
        std::vector<std::int64_t> numbers;
    };
    const std::string live = "type=\"dynamic\" availabilityStartTime=\"1970-01-01T00:00:00Z\"";
    // Numbers start at 3 because the template below sets startNumber to 3, and ticks are seconds
    // because it sets no timescale. An entry without a start follows the previous one: three
    // segments of 10 put the next at 30. A negative repeat fills the gap up to the next start, so
    // 100 to 150 in steps of 10 gives five segments before the one at 150.
    const std::vector<Case> cases = {
        {"repeats, then a follower",
         "<S t=\"0\" d=\"10\" r=\"2\"/><S d=\"5\"/>",
         "",
         "",
         0,
         {0, 10, 20, 30},
         range(3, 6)},
        {"a negative repeat up to the next start",
         "<S t=\"100\" d=\"10\" r=\"-1\"/><S t=\"150\" d=\"10\"/>",
         "",
         "",
         0,
         {100, 110, 120, 130, 140, 150},
         range(3, 8)},
        {"a last negative repeat runs to the period's end", "<S t=\"0\" d=\"10\" r=\"-1\"/>", "duration=\"PT60S\"", "",
         0, range(0, 50, 10), range(3, 8)},
        {"a last negative repeat without any end is skipped", "<S t=\"0\" d=\"10\" r=\"-1\"/>", "", "", 0, {}, {}},
        {"a zero length lists nothing and keeps the number",
         "<S t=\"0\" d=\"0\" r=\"5\"/><S d=\"4\"/>",
         "",
         "",
         0,
         {0},
         {3}},
        {"live lists only what has ended by now",
         "<S t=\"0\" d=\"10\" r=\"-1\"/>",
         "",
         live,
         35,
         {0, 10, 20},
         range(3, 5)},
        {"live stops at the period's end",
         "<S t=\"0\" d=\"10\" r=\"9\"/>",
         "duration=\"PT25S\"",
         live,
         1000,
         {0, 10},
         range(3, 4)},
        {"live: an entry ending after now is not listed, the next start resumes",
         "<S t=\"0\" d=\"10\" r=\"3\"/><S t=\"20\" d=\"5\"/>",
         "",
         live,
         26,
         {0, 10, 20},
         {3, 4, 5}},
    };
    // The live rows drop a segment that is not complete. At 35 s the segment from 30 to 40 is left
    // out, and with a 25 s period so is the one from 20 to 30. Dropped segments use up no number:
    // in the last row the first entry stops after 0 and 10, numbered 3 and 4, and the second
    // entry's segment, 20 to 25, takes number 5.
    for (const auto& c : cases) {
        const auto resolved =
            segmentsOf(oneRepresentation("<SegmentTemplate media=\"$Time$\" startNumber=\"3\"><SegmentTimeline>" +
                                             c.timeline + "</SegmentTimeline></SegmentTemplate>",
                                         c.periodAttributes, c.mpdAttributes),
                       c.now);
        EXPECT_EQ(times(resolved), c.times) << c.message;
        EXPECT_EQ(numbers(resolved), c.numbers) << c.message;
    }
}

TEST(DASHSegments, ListsAndWholeFiles) {
    const std::string urls =
        "<SegmentURL media=\"a.m4s\"/><SegmentURL media=\"b.m4s\" mediaRange=\"10-19\"/>"
        "<SegmentURL media=\"c.m4s\"/>";
    // The period has no duration here, yet the list resolves, because the number of URLs sets the
    // count.
    const auto byDuration = segmentsOf(oneRepresentation(
        "<SegmentList duration=\"4\" startNumber=\"7\" presentationTimeOffset=\"2\">" + urls + "</SegmentList>",
        "start=\"PT1S\""));
    EXPECT_EQ(starts(byDuration), (std::vector<double>{1, 5, 9}));
    EXPECT_EQ(numbers(byDuration), range(7, 9));
    EXPECT_EQ(times(byDuration), (std::vector<std::int64_t>{2, 6, 10}));
    EXPECT_EQ(byDuration.segments[1].url, "https://cdn.example/live/b.m4s");
    EXPECT_EQ(byDuration.segments[1].range, (DASHByteRange{10, 19}));

    // The timeline has two lengths for three URLs, so the third URL gets no segment.
    const auto byTimeline = segmentsOf(oneRepresentation(
        "<SegmentList><SegmentTimeline><S t=\"0\" d=\"4\" r=\"1\"/></SegmentTimeline>" + urls + "</SegmentList>"));
    EXPECT_EQ(numbers(byTimeline), range(1, 2)) << "a reference without a length is left out";

    // The start values serve to count a negative repeat but do not place the segments. From 100 to
    // 104 in steps of 2 gives two lengths, so the lengths are 4, 2, 2 and 3, and the times add up
    // from 0 to 4, 6 and 8 with no jump to 100. Six URLs are offered, and the last two get no
    // length.
    const auto gaps = segmentsOf(oneRepresentation(
        "<SegmentList><SegmentTimeline><S t=\"0\" d=\"4\"/><S t=\"100\" d=\"2\" r=\"-1\"/><S t=\"104\" d=\"3\"/>"
        "</SegmentTimeline>" +
        urls + urls + "</SegmentList>"));
    EXPECT_EQ(times(gaps), (std::vector<std::int64_t>{0, 4, 6, 8})) << "only the lengths count";

    EXPECT_EQ(failureOf(oneRepresentation("<SegmentList>" + urls + "</SegmentList>")),
              "A DASH segment list has no durations.");
    // An empty list is not an error as long as it has a duration; the failure above comes from
    // URLs that cannot be timed.
    EXPECT_TRUE(segmentsOf(oneRepresentation("<SegmentList duration=\"4\"/>")).segments.empty());

    struct Whole {
        std::string periodAttributes;
        std::string mpdAttributes;
        double duration;
    };
    // A plain file becomes one segment that lasts as long as the period. The period's own duration
    // wins; otherwise the presentation's end minus the period's start is used, 99 - 3 = 96. With
    // neither known the duration is 0, which here means unknown and does not drop the segment.
    const Whole wholes[] = {{"start=\"PT3S\" duration=\"PT30S\"", "mediaPresentationDuration=\"PT99S\"", 30},
                            {"start=\"PT3S\"", "mediaPresentationDuration=\"PT99S\"", 96},
                            {"start=\"PT3S\"", "", 0}};
    for (const auto& w : wholes) {
        const auto whole =
            segmentsOf(oneRepresentation("<BaseURL>movie.mp4</BaseURL>", w.periodAttributes, w.mpdAttributes));
        ASSERT_EQ(whole.segments.size(), 1u);
        EXPECT_EQ(whole.segments[0],
                  (DASHSegment{"https://cdn.example/live/movie.mp4", std::nullopt, 3, w.duration, 0, 0}));
        EXPECT_FALSE(whole.initialization);
    }
}

TEST(DASHSegments, FailuresAndBounds) {
    const std::string tooMany = "This DASH manifest lists too many segments.";
    struct Case {
        std::string message;
        std::string document;
        std::string sentence;
    };
    // The same sentence covers too many segments and values that no longer fit. The row with times
    // past 64 bits has just four segments, but the second would end at 9223372036854775810, above
    // the largest signed value, 9223372036854775807. The startNumber row needs two numbers and
    // already begins at that largest value. The live row asks for an hour of nanosecond segments,
    // 3.6 x 10^12 of them.
    const std::vector<Case> cases = {
        {"no media", oneRepresentation("<SegmentTemplate duration=\"4\"/>", "duration=\"PT8S\""),
         "A DASH segment template names no media."},
        {"no duration", oneRepresentation("<SegmentTemplate media=\"m\"/>", "duration=\"PT8S\""),
         "A DASH segment template has neither a duration nor a timeline."},
        {"a duration below 1", oneRepresentation("<SegmentTemplate media=\"m\" duration=\"0\"/>", "duration=\"PT8S\""),
         "A DASH segment template has neither a duration nor a timeline."},
        {"no period duration", oneRepresentation("<SegmentTemplate media=\"m\" duration=\"4\"/>"),
         "This DASH period has no duration."},
        {"a segment base", oneRepresentation("<SegmentBase indexRange=\"0-9\"/>"), "Read the index first."},
        {"a repeat of 10^12",
         oneRepresentation("<SegmentTemplate media=\"m\"><SegmentTimeline><S d=\"1\" r=\"1000000000000\"/>"
                           "</SegmentTimeline></SegmentTemplate>"),
         tooMany},
        {"a negative repeat over a century of milliseconds",
         oneRepresentation("<SegmentTemplate media=\"m\" timescale=\"1000\"><SegmentTimeline><S d=\"1\" r=\"-1\"/>"
                           "</SegmentTimeline></SegmentTemplate>",
                           "duration=\"P36500D\""),
         tooMany},
        {"times past 64 bits",
         oneRepresentation(
             "<SegmentTemplate media=\"m\"><SegmentTimeline><S t=\"9223372036854775800\" d=\"5\" r=\"3\"/>"
             "</SegmentTimeline></SegmentTemplate>"),
         tooMany},
        {"a long period in tiny segments",
         oneRepresentation("<SegmentTemplate media=\"m\" timescale=\"1000000\" duration=\"1\"/>", "duration=\"PT1H\""),
         tooMany},
        {"an endless period",
         oneRepresentation("<SegmentTemplate media=\"m\" duration=\"1\"/>", "duration=\"P99999999999Y\""), tooMany},
        {"numbers past 64 bits",
         oneRepresentation("<SegmentTemplate media=\"m\" duration=\"4\" startNumber=\"9223372036854775807\"/>",
                           "duration=\"PT8S\""),
         tooMany},
        {"a live window in tiny segments",
         oneRepresentation(
             "<SegmentTemplate media=\"m\" timescale=\"1000000000\" duration=\"1\"/>", "",
             "type=\"dynamic\" availabilityStartTime=\"1970-01-01T00:00:00Z\" timeShiftBufferDepth=\"PT1H\""),
         tooMany},
    };
    for (const auto& c : cases) {
        // The time limit is part of the check: the bound has to stop the work early, because
        // listing 10^12 segments first and counting them afterwards would exhaust time or memory.
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(failureOf(c.document, 1.7e9), c.sentence) << c.message;
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5)) << c.message;
    }
    // Exactly at the bound is still fine.
    EXPECT_EQ(segmentsOf(oneRepresentation("<SegmentTemplate media=\"m\" duration=\"1\"/>", "duration=\"PT100000S\""))
                  .segments.size(),
              100000u);
}

TEST(DASHSegments, TemplateExpansion) {
    Manifest::Representation representation;
    representation.id = "video=1";
    representation.bandwidth = 64;
    struct Case {
        std::string text;
        std::string expanded;
    };
    // Unknown, wrongly cased or unclosed identifiers stay in the text as written. An unknown one
    // still uses up both of its dollar signs, which is why $Number$ expands correctly after
    // "$%%$b". A bad format or a width of 40 falls back to the plain number, and a format on
    // RepresentationID is ignored.
    const Case cases[] = {
        {"seg-$Number%05d$.m4s", "seg-00007.m4s"},
        {"$RepresentationID$/$Time$.mp4", "video=1/90000.mp4"},
        {"a$$b", "a$b"},
        {"x$Foo$y", "x$Foo$y"},
        {"x$Number", "x$Number"},
        {"$Bandwidth%03d$", "064"},
        {"$Number%5d$", "00007"},
        {"$Number%d$|$Number%$|$Number%x$", "7|7|7"},
        {"$Time%040d$", "90000"},
        {"a$%$b", "a$%$b"},
        {"a$%%$b$Number$", "a$%%$b7"},
        {"$RepresentationID%05d$", "video=1"},
        {"$number$", "$number$"},
        {"$Number%05d", "$Number%05d"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(expandSegmentTemplate(c.text, representation, 7, 90000), c.expanded) << c.text;

    // The width is a minimum and pads with zeros even without a leading 0 in the format. Longer
    // numbers are not cut, so 123456 with width 3 stays whole. An unsupported conversion loses its
    // width as well: "%05x" gives "42", neither hexadecimal nor padded.
    EXPECT_EQ(formatTemplateNumber(42, "%05d"), "00042");
    EXPECT_EQ(formatTemplateNumber(42, "%5d"), "00042");
    EXPECT_EQ(formatTemplateNumber(42, "%d"), "42");
    EXPECT_EQ(formatTemplateNumber(123456, "%03d"), "123456");
    EXPECT_EQ(formatTemplateNumber(42, "%05x"), "42");

    // The trailing slash matters: relative names are added after "v/", and ".." removes that
    // folder. An absolute URL ignores the base.
    const std::string base = "https://cdn.example/live/v/";
    EXPECT_EQ(resolveSegmentURL("seg 1.m4s", base), "https://cdn.example/live/v/seg%201.m4s");
    EXPECT_EQ(resolveSegmentURL("../a.m4s?x=1", base), "https://cdn.example/live/a.m4s?x=1");
    EXPECT_EQ(resolveSegmentURL("https://other.example/b", base), "https://other.example/b");
}

DASHManifest ffmpegManifest(const std::filesystem::path& folder) {
    const auto text = readFile(folder / "manifest.mpd");
    // EXPECT is used because GoogleTest's ASSERT macros need a function that returns void. An
    // unreadable file is reported here, and parsing goes on with empty text.
    EXPECT_TRUE(text);
    return parseManifest(text.value_or(""), "http://127.0.0.1:8080/show/manifest.mpd");
}

TEST(DASHSegmentsFromFFmpeg, TimelineOfIrregularAACSegments) {
    test_support::TemporaryFolder folder;
    test_support::makeDASHWithFFmpeg(folder.path(), 20, true, {"-use_timeline", "1", "-use_template", "1"});
    const auto manifest = ffmpegManifest(folder.path());
    const auto& period = manifest.periods.at(0);
    const auto& audio = period.sets.at(1);
    ASSERT_EQ(audio.kind, Manifest::AdaptationSet::Kind::audio);
    const auto resolved = resolveSegments(manifest, audio.representations.at(0), period, 0);

    // AAC is cut at whole frames of 1024 samples, so segments cannot all be exactly 2 s. At 48
    // kHz, 93 frames last 1.984 s and 94 last 2.005333 s. The values are rounded to six decimals,
    // hence the tolerance of 1e-6.
    const std::vector<double> expected = {1.984,    2.005333, 2.005333, 2.005333, 2.005333,
                                          2.005333, 2.005333, 1.984,    2.005333, 1.994667};
    ASSERT_EQ(resolved.segments.size(), expected.size());
    // Adds up the resolved durations rather than the rounded expected ones, so the tight 1e-9
    // check proves that the segments follow each other without gaps or overlaps.
    double start = 0;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const auto& segment = resolved.segments[i];
        EXPECT_NEAR(segment.duration, expected[i], 1e-6) << i;
        EXPECT_NEAR(segment.start, start, 1e-9) << i;
        EXPECT_EQ(segment.number, static_cast<std::int64_t>(i) + 1);
        start += segment.duration;
        // Every listed segment exists under the name the template gives it.
        const auto name = segment.url.substr(segment.url.rfind('/') + 1);
        EXPECT_TRUE(std::filesystem::exists(folder.path() / name)) << name;
    }
    ASSERT_TRUE(resolved.initialization);
    EXPECT_EQ(resolved.initialization->url, "http://127.0.0.1:8080/show/init-stream1.m4s");
    EXPECT_TRUE(std::filesystem::exists(folder.path() / "init-stream1.m4s"));

    const auto video = resolveSegments(manifest, period.sets.at(0).representations.at(0), period, 0);
    EXPECT_EQ(video.segments.size(), 10u);
    EXPECT_EQ(video.segments.back().url, "http://127.0.0.1:8080/show/chunk-stream0-00010.m4s");
}

TEST(DASHSegmentsFromFFmpeg, NumberedTemplate) {
    test_support::TemporaryFolder folder;
    test_support::makeDASHWithFFmpeg(folder.path(), 7, false, {"-use_timeline", "0", "-use_template", "1"});
    const auto manifest = ffmpegManifest(folder.path());
    const auto& period = manifest.periods.at(0);
    const auto resolved = resolveSegments(manifest, period.sets.at(0).representations.at(0), period, 0);
    // Four segments of 2 s cover 7 s. The last one keeps the nominal duration of 2 in the loop
    // below, although the content ends 1 s into it.
    ASSERT_EQ(resolved.segments.size(), 4u);
    for (std::size_t i = 0; i < resolved.segments.size(); ++i) {
        const auto& segment = resolved.segments[i];
        EXPECT_EQ(segment.start, 2.0 * static_cast<double>(i));
        EXPECT_EQ(segment.duration, 2);
        const auto name = segment.url.substr(segment.url.rfind('/') + 1);
        EXPECT_TRUE(std::filesystem::exists(folder.path() / name)) << name;
    }
}

TEST(DASHSegmentsFromFFmpeg, SingleFileSegmentListLeavesTheIndexOut) {
    test_support::TemporaryFolder folder;
    test_support::makeDASHWithFFmpeg(folder.path(), 6, false,
                                     {"-single_file", "1", "-use_template", "0", "-use_timeline", "0"});
    const auto manifest = ffmpegManifest(folder.path());
    const auto& period = manifest.periods.at(0);
    const auto& representation = period.sets.at(0).representations.at(0);
    // std::get throws if the addressing is of another kind, so this line also checks that the
    // manifest was parsed as a segment list.
    const auto& list = std::get<Manifest::SegmentList>(representation.addressing);
    const auto resolved = resolveSegments(manifest, representation, period, 0);
    ASSERT_EQ(resolved.segments.size(), 3u);

    const auto file = readFile(folder.path() / "manifest-stream0.mp4");
    ASSERT_TRUE(file);
    ASSERT_TRUE(resolved.initialization && resolved.initialization->range);
    EXPECT_EQ(resolved.initialization->url, "http://127.0.0.1:8080/show/manifest-stream0.mp4");
    EXPECT_EQ(resolved.initialization->range->first, 0);
    // Walks through the file byte by byte in effect: it begins right after the initialization
    // range and moves past each segment's last byte.
    std::int64_t expectedFirst = resolved.initialization->range->last + 1;
    for (const auto& segment : resolved.segments) {
        ASSERT_TRUE(segment.range);
        EXPECT_EQ(segment.url, "http://127.0.0.1:8080/show/manifest-stream0.mp4");
        // The index box sits first in each media range of the file; the list starts after it.
        EXPECT_EQ(file->substr(static_cast<std::size_t>(expectedFirst) + 4, 4), "sidx");
        EXPECT_GT(segment.range->first, expectedFirst);
        // An MP4 box starts with a 4-byte size followed by its 4-byte type, so the type is read at
        // offset 4.
        EXPECT_EQ(file->substr(static_cast<std::size_t>(segment.range->first) + 4, 4), "moof");
        expectedFirst = segment.range->last + 1;
    }
    // Ending exactly at the file's size shows that the initialization, the index boxes and the
    // segments account for the whole file.
    EXPECT_EQ(static_cast<std::size_t>(expectedFirst), file->size());
    EXPECT_EQ(list.segments.size(), 3u);
}

}  // namespace
}  // namespace velmora
