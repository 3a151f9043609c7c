/*
 * Checks how a parsed manifest becomes a plan: pass the streams through, transcode, or refuse with
 * a sentence for the viewer. The decision needs two network operations, a probe and the fetch of
 * init bytes; here both are coroutines with canned answers that record their calls, so the tests
 * can also check how many requests are made and in which order. Video facts come from captured
 * ffprobe output, adjusted to look like an MP4 stream. The last tests skip the full decision and
 * call the choice of representation, the choice of reference period and the check of a single
 * video representation directly.
 */
#include "streams/dash_plan.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>
#include <string>
#include <vector>

#include "base/atomic_file.h"
#include "media/mp4_sample_entry.h"
#include "media/video_facts.h"
#include "testing/dash_test_support.h"
#include "testing/run_awaitable.h"

namespace velmora {
namespace {

namespace asio = boost::asio;
using Manifest = DASHManifest;
using PlanKind = DASHPlan::Kind;
using test_support::mpd;

std::string planData(const std::string& name) { return std::string(VELMORA_TEST_DATA) + "/dash/" + name; }

// Facts of a captured ffprobe answer, as the relay's probe of an MP4 file gives them.
VideoFacts capturedFacts(const std::string& name, std::optional<std::string> codecTag) {
    const auto text = readFile(std::string(VELMORA_TEST_DATA) + "/../../../media/tests/data/ffprobe/" + name);
    // EXPECT is used because ASSERT cannot return from a function that has a result. The value_or
    // fallbacks then keep a missing or unreadable capture from throwing or dereferencing an empty
    // optional, while the failure is still reported.
    EXPECT_TRUE(text) << name;
    auto facts = videoFactsFromProbeJSON(nlohmann::json::parse(text.value_or("{}")), "dash-probe.mp4");
    EXPECT_TRUE(facts) << name;
    VideoFacts result = facts.value_or(VideoFacts{});
    // Some captures come from MKV or WebM files. Container and tag are overwritten so that the
    // verdict depends on the codec facts and on the sample entry the test asks for.
    result.container = VideoFacts::Container::mp4;
    result.containerName = "MP4";
    result.codecTag = std::move(codecTag);
    // The captured file may hold sound as well, but in these manifests audio comes from sets of
    // its own.
    result.audio.reset();
    return result;
}

VideoFacts hevcSDR() { return capturedFacts("captured_hevc_hvc1_sdr.mp4.json", "hvc1"); }
VideoFacts h264() { return capturedFacts("captured_h264_aac.mp4.json", "avc1"); }

// Canned answers of the relay's two operations, with a record of the calls.
struct FakeRelay {
    // An id without an entry gets an empty answer, which stands for a probe that could not read
    // the video.
    std::map<std::string, DASHProbedVideo> probes;  // by representation id; others fail
    std::map<std::string, std::string> inits;       // by representation id
    std::vector<std::string> calls;

    // Parses the document, takes its reference period and runs the decision to its end before
    // returning.
    DASHPlan decide(const std::string& document) {
        const auto manifest = test_support::parseBothForms(document);
        // A coroutine lambda reaches its captures through the closure object, so probe and
        // fetchInit must outlive the coroutines made from them. They do, because runAwaitable
        // finishes the plan while both are still local variables here.
        DASHProbe probe = [this](const Manifest::Representation& r,
                                 const Manifest::Period&) -> asio::awaitable<DASHProbedVideo> {
            calls.push_back("probe " + r.id);
            const auto found = probes.find(r.id);
            co_return found == probes.end() ? DASHProbedVideo{} : found->second;
        };
        DASHFetchInit fetchInit = [this](const Manifest::Representation& r,
                                         const Manifest::Period&) -> asio::awaitable<std::optional<std::string>> {
            calls.push_back("init " + r.id);
            const auto found = inits.find(r.id);
            co_return found == inits.end() ? std::nullopt : std::optional(found->second);
        };
        return test_support::runAwaitable(decidePlan(manifest, referencePeriodIndex(manifest), probe, fetchInit));
    }
};

// The element is closed at once, so cases that need children such as BaseURL or SegmentTemplate
// write the Representation out by hand.
std::string representation(const std::string& id, std::int64_t bandwidth, const std::string& codecs,
                           const std::string& extra = "") {
    return "<Representation id=\"" + id + "\" bandwidth=\"" + std::to_string(bandwidth) + "\" codecs=\"" + codecs +
           "\" " + extra + "/>";
}

std::string set(const std::string& mime, const std::string& inside, const std::string& extra = "") {
    return "<AdaptationSet mimeType=\"" + mime + "\" " + extra + ">" + inside + "</AdaptationSet>";
}

std::string onePeriod(const std::string& sets, const std::string& mpdAttributes = "") {
    return mpd("<Period duration=\"PT60S\">" + sets + "</Period>", mpdAttributes);
}

const std::string liveAttributes = "type=\"dynamic\" availabilityStartTime=\"2024-01-01T00:00:00Z\"";

// Gives entries such as "v0:v1", the track's name and then the id of its representation, so one
// comparison covers selection, order and numbering.
std::vector<std::string> trackNames(const DASHPlan& plan) {
    std::vector<std::string> names;
    for (const auto& track : plan.tracks) names.push_back(trackName(track) + ":" + track.representationID);
    return names;
}

TEST(DASHPlanDecision, AnHEVCLadderWithDolbyDigitalPlusPassesThrough) {
    FakeRelay relay;
    // The fields are the facts, the init bytes and whether the sample entry is encrypted.
    relay.probes["v1"] = {hevcSDR(), std::string(), false};
    // The representations are listed out of order on purpose: the tracks come out by rising
    // bandwidth, from v1 with 1000000 to v4 with 9000000.
    const auto plan = relay.decide(onePeriod(
        set("video/mp4",
            representation("v3", 6000000, "hvc1.1.6.L120.90", "width=\"1920\" height=\"1080\"") +
                representation("v1", 1000000, "hvc1.1.6.L93.90", "width=\"640\" height=\"360\"") +
                representation("v4", 9000000, "hvc1.1.6.L123.90") +
                representation("v2", 3000000, "hvc1.1.6.L93.90", "width=\"1280\" height=\"720\" frameRate=\"50\"")) +
        set("audio/mp4", representation("a1", 640000, "ec-3"), "lang=\"en\"")));
    EXPECT_EQ(relay.calls, std::vector<std::string>{"probe v1"}) << "one probe, of the cheapest, and no init fetch";
    ASSERT_EQ(plan.kind, PlanKind::passthrough) << plan.text;
    EXPECT_EQ(trackNames(plan), (std::vector<std::string>{"v0:v1", "v1:v2", "v2:v3", "v3:v4", "a0:a1"}));
    const auto probed = hevcSDR();
    EXPECT_EQ(plan.text, "HEVC " + std::to_string(probed.width) + "\u00D7" + std::to_string(probed.height) +
                             " \u00B7 4 renditions")
        << "the richest track's summary; v4 has no size of its own and takes the probed one";
    // The manifest's own frame rate has precedence; v1 below names none and takes the probed one.
    EXPECT_EQ(plan.tracks[1].frameRate, 50);
    EXPECT_EQ(plan.tracks[0].frameRate, probed.fps);
    EXPECT_EQ(plan.tracks[0].codecs, "hvc1.1.6.L93.90");
    EXPECT_FALSE(plan.tracks[0].retagTo);
    EXPECT_EQ(plan.tracks[0].videoRange, "SDR");
    EXPECT_EQ(plan.tracks[4].name, "English Stereo");
    // When passing through, audio is grouped by codec family, so the family is part of the group's
    // name.
    EXPECT_EQ(plan.tracks[4].group, "aud-ec-3");
    EXPECT_TRUE(plan.tracks[4].isDefault);
}

TEST(DASHPlanDecision, RefusalsAndTheirOrder) {
    struct Case {
        std::string message;
        std::string document;
        std::map<std::string, DASHProbedVideo> probes;
        PlanKind kind;
        std::string text;
    };
    // Shared by the cases whose video is fine, so that their verdict depends on the audio alone.
    const DASHProbedVideo playable{h264(), std::string(), false};
    const std::string avc = set("video/mp4", representation("v", 1000, "avc1.64001f"));
    // The order of the checks shows in which sentence wins. An empty probe map would make probed
    // video unreadable, yet the protected set is reported as DRM, and so is the encrypted entry
    // that comes without facts. The list of unplayable audio has one name per representation in
    // document order, with repeats kept: opus, dtsc, opus, dtse gives "Opus, DTS, Opus, DTS".
    // Video without any audio passes, whereas video whose audio cannot be played is refused.
    const std::vector<Case> cases = {
        {"audio only, AAC",
         onePeriod(set("audio/mp4", representation("a", 1, "mp4a.40.2"))),
         {},
         PlanKind::passthrough,
         "Audio only"},
        {"audio only, Opus",
         onePeriod(set("audio/mp4", representation("a", 1, "opus"))),
         {},
         PlanKind::refuse,
         "This DASH stream has nothing the Apple TV can play."},
        {"a protected video set with playable audio",
         onePeriod(set("video/mp4", "<ContentProtection/>" + representation("v", 1, "avc1.64001f")) +
                   set("audio/mp4", representation("a", 1, "mp4a.40.2"))),
         {},
         PlanKind::refuse,
         "This stream is protected (DRM): only its own app can play it."},
        {"an encrypted sample entry",
         onePeriod(avc),
         {{"v", {std::nullopt, "init", true}}},
         PlanKind::refuse,
         "This stream is protected (DRM): only its own app can play it."},
        {"a WebM set",
         onePeriod(set("video/webm", representation("v", 1, "vp9"))),
         {},
         PlanKind::refuse,
         "WebM DASH isn't supported."},
        {"an unreadable probe",
         onePeriod(set("video/mp4", representation("v", 1, "hev1"))),
         {},
         PlanKind::refuse,
         "The hev1 video can't be read."},
        {"playable video, Opus and DTS audio",
         onePeriod(avc + set("audio/mp4", representation("a", 1, "opus")) +
                   set("audio/mp4", representation("b", 1, "dtsc") + representation("c", 1, "opus")) +
                   set("audio/mp4", representation("d", 1, "dtse"))),
         {{"v", playable}},
         PlanKind::refuse,
         "The video plays on the Apple TV, but its audio (Opus, DTS, Opus, DTS) doesn't."},
        {"playable video, protected audio",
         onePeriod(avc + set("audio/mp4", "<ContentProtection/>" + representation("a", 1, "mp4a.40.2"))),
         {{"v", playable}},
         PlanKind::refuse,
         "This stream's audio is protected (DRM): only its own app can play it."},
        {"playable video, no audio at all", onePeriod(avc), {{"v", playable}}, PlanKind::passthrough, ""},
    };
    for (const auto& c : cases) {
        FakeRelay relay;
        relay.probes = c.probes;
        const auto plan = relay.decide(c.document);
        EXPECT_EQ(plan.kind, c.kind) << c.message << ": " << plan.text;
        // An empty text means "not compared"; that summary depends on the captured file.
        if (!c.text.empty()) {
            EXPECT_EQ(plan.text, c.text) << c.message;
        }
        // A refusal carries no tracks, even when its video had already been found playable.
        if (plan.kind == PlanKind::refuse) {
            EXPECT_TRUE(plan.tracks.empty()) << c.message;
        }
    }
}

TEST(DASHPlanDecision, MixedFamiliesAreProbedOnceEachInTextOrder) {
    FakeRelay relay;
    // There is an answer for a1 but none for a2. Since a2 is the cheapest avc1 member it is the
    // one probed, its probe fails, and a1 is dropped with it although a1 could have been read.
    relay.probes["h1"] = {hevcSDR(), std::string(), false};
    relay.probes["a1"] = {h264(), std::string(), false};
    const auto plan = relay.decide(onePeriod(
        set("video/mp4", representation("h2", 900, "hvc1.1.6.L93.90") + representation("h1", 800, "hvc1.1.6.L93.90") +
                             representation("a1", 700, "avc1.64001f") + representation("a2", 600, "avc1.64001e"))));
    EXPECT_EQ(relay.calls, (std::vector<std::string>{"probe a2", "probe h1"})) << "avc1 first, the cheapest member";
    EXPECT_EQ(plan.kind, PlanKind::passthrough) << plan.text;
    EXPECT_EQ(trackNames(plan), (std::vector<std::string>{"v0:h1", "v1:h2"})) << "a2 could not be read: no avc1 track";
    FakeRelay both;
    both.probes = relay.probes;
    // With a2 readable as well, the avc1 family returns in full and the numbering of the HEVC
    // tracks moves up by two.
    both.probes["a2"] = both.probes["a1"];
    const auto played = both.decide(onePeriod(
        set("video/mp4", representation("h2", 900, "hvc1.1.6.L93.90") + representation("h1", 800, "hvc1.1.6.L93.90") +
                             representation("a1", 700, "avc1.64001f") + representation("a2", 600, "avc1.64001e"))));
    EXPECT_EQ(trackNames(played), (std::vector<std::string>{"v0:a2", "v1:a1", "v2:h1", "v3:h2"}));
}

TEST(DASHPlanDecision, SubtitlesOfOnDemandStreamsOnly) {
    // Six subtitle sets: s1 has a language, s2 a label, s3 neither, s4 the undetermined language
    // "und", s5 is cut into segments and s6 is TTML. Just the first four, WebVTT in one whole
    // file, can become tracks.
    const std::string sets =
        set("audio/mp4", representation("a", 1, "mp4a.40.2")) +
        set("text/vtt", "<Representation id=\"s1\" bandwidth=\"5\"><BaseURL>en.vtt</BaseURL></Representation>",
            "lang=\"en\"") +
        set("text/vtt", "<Label>Director</Label>" + representation("s2", 1, "")) +
        set("text/vtt", representation("s3", 1, "")) +
        set("text/vtt", representation("s4", 1, "", "") + "", "lang=\"und\"") +
        set("text/vtt",
            "<Representation id=\"s5\"><SegmentTemplate media=\"$Number$.vtt\" duration=\"4\"/></Representation>") +
        set("application/ttml+xml", representation("s6", 1, "stpp"));
    FakeRelay relay;
    const auto plan = relay.decide(onePeriod(sets));
    ASSERT_EQ(plan.kind, PlanKind::passthrough);
    EXPECT_EQ(plan.text, "Audio only");
    // The same sets are used again below with video, so the missing subtitles here are due to the
    // audio-only plan and not to the sets.
    EXPECT_EQ(trackNames(plan), std::vector<std::string>{"a0:a"}) << "an audio-only plan has no subtitles";

    FakeRelay withVideo;
    withVideo.probes["v"] = {h264(), std::string(), false};
    const auto videoPlan =
        withVideo.decide(onePeriod(set("video/mp4", representation("v", 1000, "avc1.64001f")) + sets));
    EXPECT_EQ(trackNames(videoPlan), (std::vector<std::string>{"v0:v", "a0:a", "t0:s1", "t1:s2", "t2:s3", "t3:s4"}));
    std::vector<std::string> names;
    for (const auto& track : videoPlan.tracks) names.push_back(track.name);
    // A subtitle is named by its label or language. Without either, or with "und", it gets its
    // position among the subtitle tracks counted from 1, so s3 is "Subtitles 3". The video track
    // has no name.
    EXPECT_EQ(names,
              (std::vector<std::string>{"", "Audio Stereo", "English", "Director", "Subtitles 3", "Subtitles 4"}));
    // The manifest gives s1 no codecs; wvtt is filled in for WebVTT.
    EXPECT_EQ(videoPlan.tracks[2].codecs, "wvtt");
    EXPECT_EQ(videoPlan.tracks[2].language, "en");
    // The set index counts the sets of the period and not the subtitles: video is 0, audio 1 and
    // s1's set 2.
    EXPECT_EQ(videoPlan.tracks[2].setIndex, 2);

    FakeRelay live;
    live.probes["v"] = {h264(), std::string(), false};
    // Same sets and same probe as above; the dynamic type alone removes the subtitles.
    const auto livePlan =
        live.decide(onePeriod(set("video/mp4", representation("v", 1000, "avc1.64001f")) + sets, liveAttributes));
    EXPECT_EQ(trackNames(livePlan), (std::vector<std::string>{"v0:v", "a0:a"}));
}

TEST(DASHPlanDecision, NoPlayableVideoGivesATranscodeOnDemandAndARefusalLive) {
    const VideoFacts vp9 = capturedFacts("captured_vp9_opus.webm.json", "vp09");
    // "small" is the cheapest and is the one probed, but the representation to convert is picked
    // by size and bandwidth, so the probed and the chosen one differ.
    const std::string sets =
        set("video/mp4", representation("small", 1000000, "vp09.00.10.08", "width=\"1280\" height=\"720\"") +
                             representation("big", 9000000, "vp09.00.40.08", "width=\"3840\" height=\"2160\"") +
                             representation("huge", 30000000, "vp09.00.50.08", "width=\"7680\" height=\"4320\"")) +
        set("audio/mp4", representation("a", 128000, "mp4a.40.2") + representation("o", 96000, "opus"), "lang=\"fr\"");
    FakeRelay relay;
    relay.probes["small"] = {vp9, std::string(), false};
    const auto plan = relay.decide(onePeriod(sets));
    ASSERT_EQ(plan.kind, PlanKind::transcode);
    EXPECT_EQ(plan.text, "The Apple TV plays VP9 only when Velmora opens it as a file.");
    // A transcode keeps one video track, "big", because "huge" is beyond the accepted size. The
    // Opus audio is kept too, although it would not be passed through.
    EXPECT_EQ(trackNames(plan), (std::vector<std::string>{"v0:big", "a0:a", "a1:o"}));
    // The codec name comes from the probe of "small" and the size from the manifest's entry for
    // "big".
    EXPECT_EQ(plan.tracks[0].summary, "VP9 3840\u00D72160");
    EXPECT_EQ(plan.tracks[0].codecs, "vp09.00.40.08");
    EXPECT_FALSE(plan.tracks[0].retagTo);
    // The tracks share one group here, without the codec suffix used when passing through.
    EXPECT_EQ(plan.tracks[1].group, "aud");
    EXPECT_EQ(plan.tracks[2].group, "aud");
    EXPECT_EQ(plan.tracks[1].name, "French Stereo");
    EXPECT_TRUE(plan.tracks[1].isDefault);
    EXPECT_TRUE(plan.tracks[2].isDefault) << "defaults as the groups of the passthrough naming left them";

    FakeRelay live;
    live.probes["small"] = {vp9, std::string(), false};
    const auto livePlan = live.decide(onePeriod(sets, liveAttributes));
    EXPECT_EQ(livePlan.kind, PlanKind::refuse);
    // The refusal puts the on-demand plan's reason after its own opening, so a change to that
    // sentence shows up in both places.
    EXPECT_EQ(livePlan.text,
              "Live DASH in VP9 can't be converted: The Apple TV plays VP9 only when Velmora opens it as a file.");
}

TEST(DASHPlanDecision, PreferredRepresentationAndReferencePeriod) {
    auto rep = [](std::string id, std::optional<std::int64_t> width, std::optional<std::int64_t> height,
                  std::int64_t bandwidth) {
        Manifest::Representation r;
        r.id = std::move(id);
        r.width = width;
        r.height = height;
        r.bandwidth = bandwidth;
        return r;
    };
    // 8k has the highest bandwidth but is too large; among those that fit, the highest bandwidth
    // wins, 15 over 3.
    EXPECT_EQ(
        preferredRepresentation({rep("hd", 1280, 720, 3), rep("uhd", 3840, 2160, 15), rep("8k", 7680, 4320, 40)})->id,
        "uhd");
    // When none fits, the rule turns round and the lowest bandwidth wins. 8k-a and 8k-c tie at 30
    // and the earlier one is kept.
    EXPECT_EQ(
        preferredRepresentation({rep("8k-b", 7680, 4320, 40), rep("8k-a", 7680, 4320, 30), rep("8k-c", 7680, 4320, 30)})
            ->id,
        "8k-a");
    // A representation without a size is not ruled out, and with both bandwidths at 5 the first in
    // the list is taken.
    EXPECT_EQ(preferredRepresentation({rep("x", std::nullopt, std::nullopt, 5), rep("y", 4096, std::nullopt, 5)})->id,
              "x");
    EXPECT_FALSE(preferredRepresentation({}));

    // Each character is one period: a dash has no duration, and a digit counts hundreds of
    // seconds. "166" therefore means 100, 600 and 600 seconds.
    auto periods = [](const std::string& durations, bool live) {
        std::string body;
        for (char c : durations)
            body += c == '-' ? "<Period/>" : "<Period duration=\"PT" + std::to_string((c - '0') * 100) + "S\"/>";
        return parseManifest(mpd(body, live ? "type=\"dynamic\"" : ""), test_support::manifestURL);
    };
    // On demand the longest period is the reference, and of two equally long ones the earlier.
    EXPECT_EQ(referencePeriodIndex(periods("166", false)), 1u);
    EXPECT_EQ(referencePeriodIndex(periods("--", false)), 0u);
    // Live takes the last period, even though it is the shortest here with 100 seconds against 900
    // and 600.
    EXPECT_EQ(referencePeriodIndex(periods("961", true)), 2u);
    EXPECT_EQ(referencePeriodIndex(periods("1", false)), 0u);
}

TEST(DASHVideoCheck, CodecStringsRenamesAndRefusals) {
    Manifest::Period period;
    // Judges one representation against facts probed from another, whose id is "probed".
    // probedInit holds the init bytes the probe already had, ownInit is what a fetch would return,
    // and calls records which ids were fetched. The 2 and 5 are the set and track index that the
    // resulting track must carry.
    auto check = [&](const VideoFacts& facts, Manifest::Representation r, std::optional<std::string> probedInit,
                     std::optional<std::string> ownInit, std::vector<std::string>* calls = nullptr) {
        Manifest::Representation probedRepresentation;
        probedRepresentation.id = "probed";
        DASHFetchInit fetchInit = [ownInit, calls](
                                      const Manifest::Representation& rep,
                                      const Manifest::Period&) -> asio::awaitable<std::optional<std::string>> {
            if (calls) calls->push_back(rep.id);
            co_return ownInit;
        };
        return test_support::runAwaitable(
            checkVideoRepresentation(facts, r, probedRepresentation, probedInit, period, 2, 5, fetchInit));
    };
    const auto hevcInit = readFile(planData("hevc_init0.mp4")).value_or("");
    // The expected string is computed from the same init file instead of being written out; the
    // ASSERT below also catches a missing file, which is read as an empty string.
    const auto hevcCodec =
        mp4CodecString(ByteView(reinterpret_cast<const std::uint8_t*>(hevcInit.data()), hevcInit.size()));
    ASSERT_TRUE(hevcCodec);

    Manifest::Representation bare;
    bare.id = "other";
    // A bare "hvc1" lacks profile and level, so the check looks for init bytes to complete it.
    bare.codecs = "hvc1";
    std::vector<std::string> calls;
    auto judged = check(hevcSDR(), bare, std::nullopt, std::nullopt, &calls);
    ASSERT_TRUE(std::holds_alternative<DASHTrack>(judged));
    EXPECT_EQ(std::get<DASHTrack>(judged).codecs, "hvc1") << "no init bytes: the manifest's codecs";
    EXPECT_EQ(calls, std::vector<std::string>{"other"});

    judged = check(hevcSDR(), bare, std::nullopt, hevcInit);
    // The part after the first dot comes from the init bytes while the tag in front is fixed as
    // hvc1, so the comparison does not rely on the tag in the file.
    EXPECT_EQ(std::get<DASHTrack>(judged).codecs, "hvc1" + hevcCodec->substr(hevcCodec->find('.')));

    // With the id of the probed representation, the init bytes from the probe apply and a second
    // request would be wasted.
    bare.id = "probed";
    calls.clear();
    judged = check(hevcSDR(), bare, hevcInit, std::nullopt, &calls);
    EXPECT_EQ(std::get<DASHTrack>(judged).codecs, "hvc1" + hevcCodec->substr(hevcCodec->find('.')));
    EXPECT_TRUE(calls.empty()) << "the probed representation reuses the probe's init bytes";

    // avc3 is renamed to avc1 in the codec string with the profile part unchanged, and retagTo
    // tells that the media's sample entry must be renamed to match. If just one of the two
    // changed, playlist and media would disagree.
    Manifest::Representation avc3;
    avc3.id = "x";
    avc3.codecs = "avc3.640028";
    const auto track = std::get<DASHTrack>(check(capturedFacts("captured_h264_aac.mp4.json", "avc3"), avc3, {}, {}));
    EXPECT_EQ(track.codecs, "avc1.640028");
    EXPECT_EQ(track.retagTo, "avc1");
    EXPECT_EQ(track.index, 5);
    EXPECT_EQ(track.setIndex, 2);
    EXPECT_EQ(track.width, h264().width) << "no width in the manifest: the probed one";

    Manifest::Representation dolbyVision;
    dolbyVision.id = "dv";
    dolbyVision.codecs = "dvhe.05.06";
    const auto dvTrack = std::get<DASHTrack>(check(capturedFacts("dv_p5_hevc.mkv.json", "dvhe"), dolbyVision, {}, {}));
    // Dolby Vision follows the same pattern: dvhe becomes dvh1, and profile 05 and level 06 stay.
    EXPECT_EQ(dvTrack.codecs, "dvh1.05.06");
    EXPECT_EQ(dvTrack.retagTo, "dvh1");
    EXPECT_TRUE(dvTrack.summary.ends_with(" \u00B7 Dolby Vision")) << dvTrack.summary;

    Manifest::Representation dvav;
    dvav.id = "dvav";
    dvav.codecs = "dvav.09.05";
    const auto refused = check(capturedFacts("captured_h264_aac.mp4.json", "dvav"), dvav, {}, {});
    // The check returns either a track or a sentence with the reason. Asserting the alternative
    // first gives a clear failure, where std::get on the wrong one would throw.
    ASSERT_TRUE(std::holds_alternative<std::string>(refused));
    EXPECT_TRUE(std::get<std::string>(refused).ends_with(" needs the Apple TV's own remux."))
        << std::get<std::string>(refused);

    Manifest::Representation hdr;
    hdr.id = "hdr";
    hdr.codecs = "hev1.2.4.L120.90";
    const auto hdrTrack = std::get<DASHTrack>(check(capturedFacts("captured_hevc_pq10.mkv.json", "hev1"), hdr, {}, {}));
    EXPECT_EQ(hdrTrack.codecs, "hvc1.2.4.L120.90");
    EXPECT_EQ(hdrTrack.retagTo, "hvc1");
    // The codec string comes from the manifest, while range and HDR10 label follow from the probed
    // facts, here a 10-bit PQ capture.
    EXPECT_EQ(hdrTrack.videoRange, "PQ");
    EXPECT_TRUE(hdrTrack.summary.starts_with("HEVC ") && hdrTrack.summary.ends_with(" \u00B7 HDR10"))
        << hdrTrack.summary;
}

}  // namespace
}  // namespace velmora
