// The DASH manifest parser against pugixml's own parse and walk of the same
// 1 MB MPD, measured side by side (target: ratio <= 2), and the segment list
// plus media playlist of a 2-hour timeline of 3,600 entries (target < 2 ms).
// The ratio is of the medians of the iterations' times.
// Run with --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
// and read the medians.
#include "bench/bench_support.h"
#include "streams/dash_manifest.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <pugixml.hpp>
#include <string>
#include <vector>

#include "streams/dash_playlists.h"
#include "streams/dash_segments.h"

namespace {

using velmora::bench::median;

using Clock = std::chrono::steady_clock;

std::string timeline(int entries, bool withTimes) {
    std::string text = "<SegmentTimeline>";
    for (int i = 0; i < entries; ++i) {
        text += withTimes ? "<S t=\"" + std::to_string(i * 96256) + "\" d=\"96256\"/>" : "<S d=\"96256\" r=\"0\"/>";
    }
    return text + "</SegmentTimeline>";
}

// About 1 MB: periods of video and audio sets with long timelines.
const std::string& largeMPD() {
    static const std::string text = [] {
        std::string body;
        int period = 0;
        while (body.size() < 1'000'000) {
            body += "<Period id=\"p" + std::to_string(period) + "\" start=\"PT" + std::to_string(period * 600) + "S\">";
            body +=
                "<AdaptationSet contentType=\"video\" mimeType=\"video/mp4\" segmentAlignment=\"true\">"
                "<SegmentTemplate timescale=\"48000\" initialization=\"$RepresentationID$/init.mp4\" "
                "media=\"$RepresentationID$/$Time$.m4s\">" +
                timeline(300, true) + "</SegmentTemplate>";
            for (int r = 0; r < 6; ++r) {
                body += "<Representation id=\"v" + std::to_string(r) + "\" bandwidth=\"" +
                        std::to_string(1000000 * (r + 1)) +
                        "\" codecs=\"avc1.64001f\" width=\"1920\" height=\"1080\" frameRate=\"30000/1001\"/>";
            }
            body +=
                "</AdaptationSet><AdaptationSet contentType=\"audio\" lang=\"en\"><Label>English</Label>"
                "<Role schemeIdUri=\"urn:mpeg:dash:role:2011\" value=\"main\"/>"
                "<Representation id=\"a\" bandwidth=\"128000\" codecs=\"mp4a.40.2\" mimeType=\"audio/mp4\">"
                "<AudioChannelConfiguration schemeIdUri=\"urn:mpeg:dash:23003:3:audio_channel_configuration:2011\" "
                "value=\"2\"/><SegmentTemplate timescale=\"48000\" media=\"a/$Number$.m4s\">" +
                timeline(300, false) + "</SegmentTemplate></Representation></AdaptationSet></Period>";
            ++period;
        }
        return "<?xml version=\"1.0\"?><MPD xmlns=\"urn:mpeg:dash:schema:mpd:2011\" type=\"static\" "
               "mediaPresentationDuration=\"PT10H\"><BaseURL>https://cdn.example/vod/</BaseURL>" +
               body + "</MPD>";
    }();
    return text;
}

// What any reader of the document has to do at least: parse and visit every element and attribute.
std::size_t walk(pugi::xml_node node) {
    std::size_t seen = 0;
    for (auto attribute = node.first_attribute(); attribute; attribute = attribute.next_attribute())
        seen += std::char_traits<char>::length(attribute.value());
    for (auto child = node.first_child(); child; child = child.next_sibling()) seen += 1 + walk(child);
    return seen;
}

// Medians of the iterations' times: on a shared machine a few iterations are
// preempted, and a sum would charge that to whichever side it hit.
void BM_ParseManifestAgainstPugixml(benchmark::State& state) {
    const std::string& text = largeMPD();
    std::vector<double> pugixmlSeconds;
    std::vector<double> parserSeconds;
    for (auto _ : state) {
        const auto start = Clock::now();
        {
            // Freed inside the timing, as the parser's own document is.
            pugi::xml_document document;
            document.load_buffer(text.data(), text.size());
            benchmark::DoNotOptimize(walk(document));
        }
        const auto middle = Clock::now();
        benchmark::DoNotOptimize(velmora::parseManifest(text, "https://cdn.example/vod/manifest.mpd"));
        const auto end = Clock::now();
        pugixmlSeconds.push_back(std::chrono::duration<double>(middle - start).count());
        parserSeconds.push_back(std::chrono::duration<double>(end - middle).count());
    }
    state.counters["ratio"] = median(parserSeconds) / median(pugixmlSeconds);
    state.counters["parse_ms"] = 1000 * median(parserSeconds);
    state.counters["pugixml_ms"] = 1000 * median(pugixmlSeconds);
    state.SetLabel(std::to_string(text.size()) + " bytes; target ratio <= 2");
}
BENCHMARK(BM_ParseManifestAgainstPugixml)->Unit(benchmark::kMillisecond);

void BM_TwoHourTimelinePlaylist(benchmark::State& state) {
    const std::string text =
        "<MPD xmlns=\"urn:mpeg:dash:schema:mpd:2011\" mediaPresentationDuration=\"PT2H\"><Period>"
        "<AdaptationSet mimeType=\"audio/mp4\"><Representation id=\"a\" bandwidth=\"128000\">"
        "<SegmentTemplate timescale=\"48000\" initialization=\"$RepresentationID$/init.mp4\" "
        "media=\"$RepresentationID$/seg-$Number%05d$.m4s\">" +
        [] {
            std::string entries = "<SegmentTimeline>";
            for (int i = 0; i < 3600; ++i) entries += "<S t=\"" + std::to_string(i * 96000) + "\" d=\"96000\"/>";
            return entries + "</SegmentTimeline>";
        }() +
        "</SegmentTemplate></Representation></AdaptationSet></Period></MPD>";
    const auto manifest = velmora::parseManifest(text, "https://cdn.example/vod/manifest.mpd");
    const auto& period = manifest.periods[0];
    const auto& representation = period.sets[0].representations[0];
    for (auto _ : state) {
        const auto resolved = velmora::resolveSegments(manifest, representation, period, 0);
        std::vector<velmora::DASHMediaEntry> entries;
        entries.reserve(resolved.segments.size());
        for (const auto& segment : resolved.segments)
            entries.push_back(
                {segment.url, segment.range, segment.duration, resolved.initialization->url, std::nullopt, false});
        benchmark::DoNotOptimize(velmora::dashMediaPlaylist(entries, 0, 0, false));
        if (resolved.segments.size() != 3600) state.SkipWithError("expected 3,600 segments");
    }
    state.SetLabel("3,600 segments; target < 2 ms");
}
BENCHMARK(BM_TwoHourTimelinePlaylist)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
