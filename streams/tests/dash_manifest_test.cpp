/*
 * Feeds small MPD texts to the manifest parser and checks the model it builds: periods, adaptation
 * sets, representations and the addressing of their segments. The helpers nest strings in the same
 * way as the elements, so a case writes out just the attributes it is about. Most of the rules
 * concern what happens when something is missing, unreadable or given at several levels, where the
 * nearest level usually wins. The later tests cover the small value readers, the failures for
 * input that is no usable manifest, and the agreement between timeline numbers and the general
 * integer parser.
 */
#include "streams/dash_manifest.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/decimal_integer.h"
#include "testing/dash_test_support.h"

namespace velmora {
namespace {

using test_support::mpd;
using test_support::parseBothForms;
using Manifest = DASHManifest;
using Kind = Manifest::AdaptationSet::Kind;

// The attributes argument replaces the default mimeType as a whole, so the same helper also builds
// audio and text sets, or a set with no type at all.
std::string videoSet(const std::string& inside = "<Representation id=\"v\" bandwidth=\"1\"/>",
                     const std::string& attributes = "mimeType=\"video/mp4\"") {
    return "<AdaptationSet " + attributes + ">" + inside + "</AdaptationSet>";
}

std::string period(const std::string& inside, const std::string& attributes = "") {
    return "<Period " + attributes + ">" + inside + "</Period>";
}

TEST(DASHManifestParse, AnEmptyPeriodAndTheLiveType) {
    const auto manifest = parseBothForms(mpd("<Period/>"));
    EXPECT_EQ(manifest.url, test_support::manifestURL);
    EXPECT_FALSE(manifest.isLive);
    ASSERT_EQ(manifest.periods.size(), 1u);
    // A period without an id is named by its position, counted from 0 and kept as text.
    EXPECT_EQ(manifest.periods[0].id, "0");
    EXPECT_EQ(manifest.periods[0].start, 0);
    // With no duration attribute, no following period and no duration on the MPD there is nothing
    // to derive a length from, so it stays absent instead of becoming 0.
    EXPECT_FALSE(manifest.periods[0].duration);
    EXPECT_TRUE(manifest.periods[0].sets.empty());

    // The type is compared with its exact case, so "Dynamic" does not make the manifest live.
    EXPECT_FALSE(parseBothForms(mpd("<Period/>", "type=\"Dynamic\"")).isLive);
    const auto live = parseBothForms(mpd("<Period/>",
                                         "type=\"dynamic\" minimumUpdatePeriod=\"PT2S\" timeShiftBufferDepth=\"PT30S\" "
                                         "availabilityStartTime=\"1970-01-01T00:16:40Z\""));
    EXPECT_TRUE(live.isLive);
    EXPECT_EQ(live.minimumUpdatePeriod, 2);
    EXPECT_EQ(live.timeShiftBufferDepth, 30);
    // Times of day become seconds since the Unix epoch: 16 minutes and 40 seconds are 16 * 60 + 40
    // = 1000.
    EXPECT_EQ(live.availabilityStartTime, 1000);
}

TEST(DASHManifestParse, PeriodStartsAndDurations) {
    // Expected starts and durations stand in document order, in seconds; nullopt means that the
    // length is unknown.
    struct Case {
        std::string message;
        std::string document;
        std::vector<double> starts;
        std::vector<std::optional<double>> durations;
    };
    // A period's length is the next start minus its own, as in 30 - 0 = 30, and the MPD's total
    // closes the last one with 100 - 30 = 70. The last period's rest is held at 0 when it would be
    // negative (100 - 120), while the difference between two periods is not, so 20 - 50 stays -30.
    // Code that uses these durations has to expect negative values.
    const std::vector<Case> cases = {
        {"a start follows the previous period's duration attribute",
         mpd(period("", "duration=\"PT10S\"") + period("")),
         {0, 10},
         {10, std::nullopt}},
        {"without that attribute the next period starts at 0", mpd(period("") + period("")), {0, 0}, {0, std::nullopt}},
        {"the MPD's duration gives the last period its rest",
         mpd(period("", "start=\"PT0S\"") + period("", "start=\"PT30S\""), "mediaPresentationDuration=\"PT100S\""),
         {0, 30},
         {30, 70}},
        {"a last period after the MPD's end gets 0",
         mpd(period("", "start=\"PT120S\""), "mediaPresentationDuration=\"PT100S\""),
         {120},
         {0}},
        {"periods out of order get a negative duration",
         mpd(period("", "start=\"PT50S\"") + period("", "start=\"PT20S\"")),
         {50, 20},
         {-30, std::nullopt}},
        {"an unreadable start counts as absent",
         mpd(period("", "duration=\"PT4S\"") + period("", "start=\"soon\"")),
         {0, 4},
         {4, std::nullopt}},
    };
    for (const auto& c : cases) {
        const auto manifest = parseBothForms(c.document);
        std::vector<double> starts;
        std::vector<std::optional<double>> durations;
        for (const auto& p : manifest.periods) {
            starts.push_back(p.start);
            durations.push_back(p.duration);
        }
        // Whole vectors are compared, so a missing or surplus period fails here too.
        EXPECT_EQ(starts, c.starts) << c.message;
        EXPECT_EQ(durations, c.durations) << c.message;
    }
    const auto ids = parseBothForms(mpd(period("", "id=\"intro\"") + period("")));
    EXPECT_EQ(ids.periods[0].id, "intro");
    // The position counts all periods, including those with an id of their own, so the second one
    // is "1" and not "0".
    EXPECT_EQ(ids.periods[1].id, "1");
}

// Each BaseURL is resolved against the result of the level above it, beginning with the manifest's
// own address. The order matters because a relative part means something different under another
// parent.
TEST(DASHManifestParse, BaseAddressesResolveThroughTheChain) {
    const auto relative =
        parseBothForms(mpd("<BaseURL>video/</BaseURL>" +
                           period(videoSet("<Representation id=\"a\"><BaseURL>720p/</BaseURL></Representation>"))));
    // The manifest lies in /live/, so "video/" gives /live/video/ and "720p/" is then appended to
    // that.
    EXPECT_EQ(relative.periods[0].sets[0].representations[0].baseURL, "https://cdn.example/live/video/720p/");

    // An absolute address on the period discards what the MPD level had built up. From /p/ the
    // "../x/" climbs to the root and ends in /x/.
    const auto absolute = parseBothForms(mpd(
        "<BaseURL>video/</BaseURL>" + period("<BaseURL>https://other.example/p/</BaseURL>" +
                                             videoSet("<Representation><BaseURL>../x/</BaseURL></Representation>"))));
    EXPECT_EQ(absolute.periods[0].sets[0].representations[0].baseURL, "https://other.example/x/");

    // Text made of white space counts as no BaseURL, so the base remains the manifest's full
    // address, file name included.
    const auto blank = parseBothForms(mpd(period("<BaseURL> \n </BaseURL>" + videoSet())));
    EXPECT_EQ(blank.periods[0].sets[0].representations[0].baseURL, test_support::manifestURL);

    // When an element offers several BaseURLs the first is taken; the later ones are neither
    // alternatives nor chained onto it.
    const auto onlyFirst = parseBothForms(
        mpd(period(videoSet("<Representation><BaseURL>a/</BaseURL><BaseURL>b/</BaseURL></Representation>"))));
    EXPECT_EQ(onlyFirst.periods[0].sets[0].representations[0].baseURL, "https://cdn.example/live/a/");
}

TEST(DASHManifestParse, AdaptationSetKinds) {
    // The codecs go on the representation and the attributes on the set, because a set's kind can
    // depend on both.
    struct Case {
        std::string attributes;
        std::string codecs;
        Kind kind;
    };
    // The mime type goes before contentType: audio with video/mp4 is video. The mime type is
    // matched without regard to case but contentType is not, so "Audio/MP4" is audio while "Video"
    // is other. For application/mp4, which says nothing about the content, contentType or the
    // codecs decide: stpp and wvtt mean text, and avc1 leaves the set as other.
    const Case cases[] = {
        {"contentType=\"audio\" mimeType=\"video/mp4\"", "", Kind::video},
        {"contentType=\"video\"", "", Kind::video},
        {"mimeType=\"Audio/MP4\"", "", Kind::audio},
        {"contentType=\"text\" mimeType=\"application/mp4\"", "", Kind::text},
        {"mimeType=\"text/vtt\"", "", Kind::text},
        {"mimeType=\"application/ttml+xml\"", "", Kind::text},
        {"mimeType=\"application/mp4\"", "stpp.ttml.im1t", Kind::text},
        {"mimeType=\"application/mp4\"", "wvtt", Kind::text},
        {"mimeType=\"application/mp4\"", "avc1.64001f", Kind::other},
        {"contentType=\"Video\"", "", Kind::other},
    };
    for (const auto& c : cases) {
        const auto manifest =
            parseBothForms(mpd(period(videoSet("<Representation codecs=\"" + c.codecs + "\"/>", c.attributes))));
        EXPECT_EQ(manifest.periods[0].sets[0].kind, c.kind) << c.attributes << " " << c.codecs;
    }
    // The first representation's mime type counts when the set has none.
    const auto fromRepresentation =
        parseBothForms(mpd(period(videoSet("<Representation mimeType=\"audio/mp4\"/>", ""))));
    EXPECT_EQ(fromRepresentation.periods[0].sets[0].kind, Kind::audio);
}

TEST(DASHManifestParse, SetPropertiesAtmosProtectionLabelsAndRoles) {
    // Joined to sets and representations below, to show at which level this property counts.
    const std::string joc =
        "<SupplementalProperty schemeIdUri=\"tag:dolby.com,2018:dash:EC3_ExtensionType:2018\" "
        "value=\"JOC\"/>";
    // Four sets go in. The first mixes the cases: a label with white space around it, a role with
    // a foreign scheme, a role without a value, and protection on just one of its two
    // representations. The third carries the property as EssentialProperty under a different
    // scheme, with the value in lower case.
    const auto manifest = parseBothForms(mpd(period(
        videoSet(joc + "<Label>\n  Main mix \n</Label><Role schemeIdUri=\"x\" value=\"main\"/><Role/>"
                       "<Role value=\"dub\"/><Representation/><Representation><ContentProtection/></Representation>",
                 "mimeType=\"audio/mp4\" lang=\"en\" id=\"7\"") +
        videoSet("<Representation>" + joc + "</Representation>", "mimeType=\"audio/mp4\"") +
        videoSet("<EssentialProperty schemeIdUri=\"urn:EC3_ExtensionType\" value=\"joc\"/><Representation/>",
                 "mimeType=\"audio/mp4\"") +
        videoSet("", "mimeType=\"video/mp4\""))));
    const auto& sets = manifest.periods[0].sets;
    ASSERT_EQ(sets.size(), 3u) << "a set without representations is left out";
    EXPECT_TRUE(sets[0].isAtmos);
    EXPECT_TRUE(sets[0].isProtected) << "one protected representation protects the set";
    EXPECT_EQ(sets[0].label, "Main mix");
    // Roles keep their document order and their scheme is not examined; the empty Role adds
    // nothing, not even an empty string.
    EXPECT_EQ(sets[0].roles, (std::vector<std::string>{"main", "dub"}));
    EXPECT_EQ(sets[0].language, "en");
    EXPECT_EQ(sets[0].id, "7");
    EXPECT_FALSE(sets[1].isAtmos) << "properties on representations are not examined";
    EXPECT_FALSE(sets[1].isProtected);
    EXPECT_FALSE(sets[2].isAtmos) << "the value JOC is compared exactly";
    // A set without an id has none, unlike periods and representations, which fall back to their
    // position.
    EXPECT_FALSE(sets[2].id);
}

// An attribute missing on a representation is taken from its set, while one that is present but
// unreadable hides the set's value. Code that reads these attributes must therefore keep "absent"
// and "unreadable" apart.
TEST(DASHManifestParse, RepresentationsInheritFromTheirSet) {
    const auto manifest = parseBothForms(mpd(period(
        videoSet("<Representation id=\"a\" bandwidth=\"2000\" width=\"abc\" frameRate=\"30000/1001\"/>"
                 "<Representation bandwidth=\"1.5e6\" codecs=\"HEV1.2.4\" audioSamplingRate=\"48000\"/>"
                 "<Representation/>",
                 "mimeType=\"video/mp4\" codecs=\"avc1.64001f\" width=\"1920\" height=\"1080\" frameRate=\"25\""))));
    const auto& representations = manifest.periods[0].sets[0].representations;
    ASSERT_EQ(representations.size(), 3u);
    EXPECT_EQ(representations[0].id, "a");
    EXPECT_EQ(representations[0].bandwidth, 2000);
    EXPECT_EQ(representations[0].codecs, "avc1.64001f");
    EXPECT_EQ(representations[0].mimeType, "video/mp4");
    EXPECT_FALSE(representations[0].width) << "an unreadable own attribute does not fall back";
    EXPECT_EQ(representations[0].height, 1080);
    EXPECT_NEAR(*representations[0].frameRate, 29.97, 0.001);
    EXPECT_EQ(representations[1].id, "1");
    // Bandwidth has to be a plain integer, so "1.5e6" is unreadable and counts as 0.
    EXPECT_EQ(representations[1].bandwidth, 0);
    // The family is in lower case although the manifest wrote HEV1.
    EXPECT_EQ(representations[1].codecFamily(), "hev1");
    EXPECT_EQ(representations[1].sampleRate, 48000);
    // The second representation names no frame rate, so the set's 25 applies, whereas the first
    // one's fraction replaced it.
    EXPECT_EQ(representations[1].frameRate, 25);
    EXPECT_EQ(representations[2].id, "2");
    // With no segment element at any level, the representation is addressed as one whole file.
    EXPECT_TRUE(std::holds_alternative<Manifest::Whole>(representations[2].addressing));
}

TEST(DASHManifestParse, CodecFamilies) {
    // The family is the first non-empty piece between dots, in lower case. Leading dots are
    // skipped, a string of dots alone gives an empty family, and in a list of codecs the first one
    // counts.
    const std::pair<std::string, std::string> cases[] = {
        {"avc1.64001f,mp4a.40.2", "avc1"}, {"EC-3", "ec-3"}, {"..hvc1.x", "hvc1"}, {"", ""}, {"...", ""}};
    for (const auto& [codecs, family] : cases) {
        Manifest::Representation representation;
        representation.codecs = codecs;
        EXPECT_EQ(representation.codecFamily(), family) << codecs;
    }
}

TEST(DASHManifestParse, AnInheritedTimelineServesEachRepresentationAndComparesByEntries) {
    // The set holds the timeline; "a" adds nothing, "b" adds just a timescale, and "c" brings its
    // own timeline. The length of the last entry is a parameter, so that two documents can differ
    // in that single number.
    auto document = [](const std::string& lastLength) {
        return mpd(period(videoSet(
            "<SegmentTemplate media=\"$Time$.m4s\"><SegmentTimeline><S t=\"0\" d=\"4\" r=\"2\"/><S d=\"" + lastLength +
            "\"/></SegmentTimeline></SegmentTemplate>"
            "<Representation id=\"a\"/><Representation id=\"b\"><SegmentTemplate timescale=\"2\"/></Representation>"
            "<Representation id=\"c\"><SegmentTemplate><SegmentTimeline><S d=\"9\"/></SegmentTimeline>"
            "</SegmentTemplate></Representation>")));
    };
    const auto manifest = parseBothForms(document("3"));
    const auto& representations = manifest.periods[0].sets[0].representations;
    ASSERT_EQ(representations.size(), 3u);
    auto timelineOf = [&](std::size_t i) {
        return std::get<Manifest::SegmentTemplate>(representations[i].addressing).timeline;
    };
    // An entry holds t, d and r. A missing t stays absent, since it means "continue after the
    // previous entry", while a missing r becomes 0 repeats.
    const std::vector<Manifest::TimelineEntry> inherited = {{0, 4, 2}, {std::nullopt, 3, 0}};
    EXPECT_EQ(timelineOf(0), inherited);
    // A nearer template that changes another attribute does not cut off the inherited timeline.
    EXPECT_EQ(timelineOf(1), inherited);
    EXPECT_EQ(timelineOf(2), (std::vector<Manifest::TimelineEntry>{{std::nullopt, 9, 0}})) << "its own timeline wins";

    // Two reads of the same text hold their entries apart and still compare equal.
    EXPECT_EQ(parseManifest(document("3"), test_support::manifestURL), manifest);
    // One changed entry length, 5 instead of 3, is enough to make the whole manifests unequal, so
    // a comparison of manifests notices a changed timeline.
    EXPECT_NE(parseManifest(document("5"), test_support::manifestURL), manifest);
    EXPECT_EQ(Manifest::Timeline(inherited), *timelineOf(0));
    EXPECT_NE(Manifest::Timeline(), *timelineOf(0));
    // A timeline built from nothing and one built from an empty list are equal, although both
    // differ from having no timeline at all.
    EXPECT_EQ(Manifest::Timeline(), Manifest::Timeline(std::vector<Manifest::TimelineEntry>{}));
}

TEST(DASHManifestParse, AddressingMergesTheChain) {
    // Places a piece of XML in the period, the set and the representation, and returns the
    // addressing that results for the one representation "r1".
    auto addressingOf = [](const std::string& periodInside, const std::string& setInside,
                           const std::string& representationInside) {
        const auto manifest =
            parseBothForms(mpd(period(periodInside + videoSet(setInside + "<Representation id=\"r1\">" +
                                                              representationInside + "</Representation>"))));
        return manifest.periods[0].sets[0].representations[0].addressing;
    };

    // Attributes merge one by one: timescale and startNumber come from the period, while media is
    // replaced by the representation's.
    const auto merged = addressingOf("<SegmentTemplate timescale=\"90000\" media=\"p$Number$\" startNumber=\"5\"/>", "",
                                     "<SegmentTemplate media=\"$RepresentationID$/$Number$.m4s\"/>");
    const auto& segmentTemplate = std::get<Manifest::SegmentTemplate>(merged);
    EXPECT_EQ(segmentTemplate.timescale, 90000);
    EXPECT_EQ(segmentTemplate.startNumber, 5);
    EXPECT_EQ(segmentTemplate.media, "$RepresentationID$/$Number$.m4s");
    EXPECT_FALSE(segmentTemplate.timeline);

    // The kind of addressing is chosen before nearness counts, so the period's template beats a
    // SegmentBase on the representation itself.
    EXPECT_TRUE(std::holds_alternative<Manifest::SegmentTemplate>(
        addressingOf("<SegmentTemplate media=\"m\"/>", "", "<SegmentBase indexRange=\"0-9\"/>")))
        << "a template anywhere wins";

    // The set supplies the timescale and the Initialization child, whose sourceURL serves as the
    // template's initialization. The representation supplies media, endNumber, an unreadable
    // duration and an empty timeline.
    const auto withTimeline = std::get<Manifest::SegmentTemplate>(addressingOf(
        "",
        "<SegmentTemplate timescale=\"0\"><Initialization sourceURL=\"init.mp4\"/><SegmentTimeline>"
        "<S t=\"10\" d=\"5\" r=\"-1\"/><S d=\"x\"/></SegmentTimeline></SegmentTemplate>",
        "<SegmentTemplate media=\"m\" duration=\"z\" endNumber=\"12\"><SegmentTimeline/></SegmentTemplate>"));
    EXPECT_EQ(withTimeline.timescale, 1) << "a timescale below 1 counts as 1";
    EXPECT_EQ(withTimeline.initialization, "init.mp4");
    EXPECT_EQ(withTimeline.endNumber, 12);
    // The unreadable duration "z" leaves the field absent instead of 0, which could be mistaken
    // for a real length.
    EXPECT_FALSE(withTimeline.duration);
    EXPECT_EQ(withTimeline.timeline, std::vector<Manifest::TimelineEntry>{})
        << "the nearest timeline counts, even empty";

    const auto farTimeline =
        std::get<Manifest::SegmentTemplate>(addressingOf("",
                                                         "<SegmentTemplate><SegmentTimeline><S t=\"10\" d=\"5\" "
                                                         "r=\"-1\"/><S d=\"x\"/></SegmentTimeline></SegmentTemplate>",
                                                         "<SegmentTemplate media=\"m\"/>"));
    // An S with an unreadable length keeps its place with d = 0 instead of being dropped, and r =
    // -1 is passed on as it stands.
    EXPECT_EQ(farTimeline.timeline, (std::vector<Manifest::TimelineEntry>{{10, 5, -1}, {std::nullopt, 0, 0}}));

    // Timescale and segments come from the representation's list, duration and initialization from
    // the set's. The three SegmentURLs cover a missing media, an index that does not start where
    // the media range starts, and a media text with a space in it.
    const auto list = std::get<Manifest::SegmentList>(addressingOf(
        "", "<SegmentList duration=\"4\"><Initialization range=\"0-99\"/><SegmentURL media=\"far.m4s\"/></SegmentList>",
        "<BaseURL>file.mp4</BaseURL><SegmentList timescale=\"1000\">"
        "<SegmentURL mediaRange=\"0-999\" indexRange=\"0-99\"/>"
        "<SegmentURL media=\"b.m4s\" mediaRange=\"0-999\" indexRange=\"10-99\"/>"
        "<SegmentURL media=\"c d.m4s\" mediaRange=\"5-\"/></SegmentList>"));
    EXPECT_EQ(list.timescale, 1000);
    EXPECT_EQ(list.duration, 4);
    ASSERT_TRUE(list.initialization);
    // An Initialization without sourceURL means the representation's own base, file.mp4, even
    // though the element itself stands on the set.
    EXPECT_EQ(list.initialization->url, "https://cdn.example/live/file.mp4");
    EXPECT_EQ(list.initialization->range, (DASHByteRange{0, 99}));
    ASSERT_EQ(list.segments.size(), 3u) << "only the nearest list's SegmentURLs";
    EXPECT_EQ(list.segments[0].url, "https://cdn.example/live/file.mp4");
    // Media 0-999 and index 0-99 share their first byte, so the media proper begins at 99 + 1 =
    // 100.
    EXPECT_EQ(list.segments[0].range, (DASHByteRange{100, 999})) << "the index is cut off the media range";
    EXPECT_EQ(list.segments[1].url, "https://cdn.example/live/b.m4s");
    // This index begins at byte 10, inside the media range. Cutting it off would not leave one
    // continuous range, so the range stays whole.
    EXPECT_EQ(list.segments[1].range, (DASHByteRange{0, 999}));
    EXPECT_EQ(list.segments[2].url, "https://cdn.example/live/file.mp4") << "not a URL reference: the base";
    // "5-" has no last byte and is therefore no range; the segment is kept without one.
    EXPECT_FALSE(list.segments[2].range);

    // Timescale comes from the period, the ranges from the representation. The initialization of a
    // SegmentBase is just a byte range, so the sourceURL "x" does not show up in the result.
    const auto base = std::get<Manifest::SegmentBase>(addressingOf(
        "<SegmentBase timescale=\"48000\"/>", "",
        "<SegmentBase indexRange=\"900-1099\"><Initialization sourceURL=\"x\" range=\"0-899\"/></SegmentBase>"));
    EXPECT_EQ(base.timescale, 48000);
    EXPECT_EQ(base.indexRange, (DASHByteRange{900, 1099}));
    EXPECT_EQ(base.initialization, (DASHByteRange{0, 899}));
}

TEST(DASHManifestParse, SmallReaders) {
    // The results follow from splitting at the slash and setting aside the pieces that are no
    // numbers: one number left is the rate itself, as in "/25" and "x/2", and two are divided.
    // Three numbers, none, or a division by zero give no rate.
    EXPECT_EQ(parseFrameRate("25"), 25);
    EXPECT_NEAR(*parseFrameRate("30000/1001"), 29.97003, 1e-5);
    EXPECT_EQ(parseFrameRate("24/0"), std::nullopt);
    EXPECT_EQ(parseFrameRate("/25"), 25);
    EXPECT_EQ(parseFrameRate("x/2"), 2);
    EXPECT_EQ(parseFrameRate("1/2/3"), std::nullopt);
    EXPECT_EQ(parseFrameRate(""), std::nullopt);

    // Both ends are required and the first may not exceed the last. Spaces around the numbers are
    // accepted, but open ranges such as "100-" and "-5" are not.
    EXPECT_EQ(parseByteRange("0-99"), (DASHByteRange{0, 99}));
    EXPECT_EQ(parseByteRange(" 5 - 9 "), (DASHByteRange{5, 9}));
    for (const char* bad : {"100-", "-5", "9-3", "1-2-3", "a-b", ""})
        EXPECT_EQ(parseByteRange(bad), std::nullopt) << bad;

    // The scheme decides how the value is read; an absent count means that the pair says nothing
    // usable.
    struct Channels {
        const char* scheme;
        const char* value;
        std::optional<std::int64_t> count;
    };
    // The first scheme's value is a hexadecimal mask in either case: F801 has six bits set and
    // a000 has two, which are the expected counts. The second scheme's value is an index into
    // known layouts, not a count, so 13 gives 24 channels and 8 and 21 give none. A value with
    // trailing letters such as "2ch" is refused as a whole.
    const Channels channels[] = {
        {"tag:dolby.com,2014:dash:audio_channel_configuration:2011", "F801", 6},
        {"tag:dolby.com,2014:dash:audio_channel_configuration:2011", "a000", 2},
        {"tag:dolby.com,2014:dash:audio_channel_configuration:2011", "", std::nullopt},
        {"tag:dolby.com,2014:dash:audio_channel_configuration:2011", "xyz", std::nullopt},
        {"urn:mpeg:mpegB:cicp:ChannelConfiguration", "6", 6},
        {"urn:mpeg:mpegB:cicp:ChannelConfiguration", "13", 24},
        {"urn:mpeg:mpegB:cicp:ChannelConfiguration", "8", std::nullopt},
        {"urn:mpeg:mpegB:cicp:ChannelConfiguration", "21", std::nullopt},
        {"urn:mpeg:dash:23003:3:audio_channel_configuration:2011", "6", 6},
        {"urn:mpeg:dash:23003:3:audio_channel_configuration:2011", "2ch", std::nullopt},
    };
    for (const auto& c : channels)
        EXPECT_EQ(audioChannelCount(c.scheme, c.value), c.count) << c.scheme << " " << c.value;

    // The first representation has no configuration and takes the set's 2. The second one's own
    // element replaces it, and layout 12 stands for 8 channels.
    const auto manifest = parseBothForms(
        mpd(period(videoSet("<AudioChannelConfiguration "
                            "schemeIdUri=\"urn:mpeg:dash:23003:3:audio_channel_configuration:2011\" value=\"2\"/>"
                            "<Representation/><Representation><AudioChannelConfiguration "
                            "schemeIdUri=\"urn:mpeg:mpegB:cicp:ChannelConfiguration\" value=\"12\"/></Representation>",
                            "mimeType=\"audio/mp4\""))));
    EXPECT_EQ(manifest.periods[0].sets[0].representations[0].channels, 2);
    EXPECT_EQ(manifest.periods[0].sets[0].representations[1].channels, 8);
}

TEST(DASHManifestParse, RefusesWhatIsNoMPDAndAnMPDWithoutPeriods) {
    const std::string notDASH = "This address isn't an MPEG-DASH manifest.";
    // The inputs range from binary data to text, an empty string, a truncated MPD, and a root
    // element whose prefix is mpd but whose name is not MPD. The PNG bytes need an explicit length
    // because they contain zeros, at which a plain C string would end.
    const std::string inputs[] = {
        std::string("\x89PNG\r\n\x1a\n\0\0\xff\xfe", 12),
        "<!DOCTYPE html><html><head><title>404</title></head><body><p>Not found</p></body></html>",
        "#EXTM3U\n#EXT-X-VERSION:7\n#EXT-X-STREAM-INF:BANDWIDTH=1\nv0.m3u8\n",
        "",
        "<MPD><Period>",
        "<mpd:Manifest xmlns:mpd=\"urn:x\"/>",
    };
    for (const auto& input : inputs) {
        // Catching by hand instead of using EXPECT_THROW lets the kind and the sentence be checked
        // too. ADD_FAILURE does not throw, so it is reported and the loop continues.
        try {
            parseManifest(input, test_support::manifestURL);
            ADD_FAILURE() << "parsed: " << input;
        } catch (const Manifest::Failure& failure) {
            EXPECT_EQ(failure.kind(), Manifest::Failure::Kind::notDASH);
            EXPECT_EQ(failure.sentence(), notDASH);
        }
    }
    try {
        // The document is a well-formed MPD, so it fails as unsupported with a sentence of its own
        // instead of being called no DASH manifest.
        parseManifest(mpd("<BaseURL>x/</BaseURL>"), test_support::manifestURL);
        ADD_FAILURE() << "an MPD without periods parsed";
    } catch (const Manifest::Failure& failure) {
        EXPECT_EQ(failure.kind(), Manifest::Failure::Kind::unsupported);
        EXPECT_STREQ(failure.sentence(), "The DASH manifest has no periods.");
    }
}

TEST(DASHManifestParse, TimelineNumbersReadAsEveryOtherInteger) {
    // Timelines are read by a faster path than other attributes; both must agree.
    const std::vector<std::string> texts = {"0",
                                            "+5",
                                            "-0",
                                            "-7",
                                            "007",
                                            "123456789012345678",
                                            "1234567890123456789",
                                            "9223372036854775807",
                                            "9223372036854775808",
                                            "-9223372036854775808",
                                            "-9223372036854775809",
                                            "18446744073709551616",
                                            "000000000000000000000000042",
                                            "",
                                            "+",
                                            "-",
                                            " 5",
                                            "5 ",
                                            "1e3",
                                            "12a",
                                            "++1"};
    for (const auto& text : texts) {
        SCOPED_TRACE("\"" + text + "\"");
        // The same text goes into t, d and r, so the three fields are compared for each input in
        // one parse.
        const auto manifest = parseManifest(mpd(period(videoSet("<Representation id=\"v\" bandwidth=\"1\">"
                                                                "<SegmentTemplate><SegmentTimeline><S t=\"" +
                                                                text + "\" d=\"" + text + "\" r=\"" + text +
                                                                "\"/></SegmentTimeline></SegmentTemplate>"
                                                                "</Representation>"))),
                                            test_support::manifestURL);
        const auto& addressing = manifest.periods.at(0).sets.at(0).representations.at(0).addressing;
        const auto& timeline = std::get<Manifest::SegmentTemplate>(addressing).timeline;
        // These two stop the test early, because front() on a missing or empty timeline would be
        // undefined behaviour.
        ASSERT_TRUE(timeline);
        ASSERT_EQ(timeline->size(), 1u);
        // The expectation comes from the general parser instead of being written out, so the test
        // holds the two paths to the same answer whatever that is.
        const auto expected = parseDecimalInteger(text);
        EXPECT_EQ(timeline->front().t, expected);
        // An unreadable t stays absent, but d and r have no absent state and fall back to 0: "12a"
        // gives t = nullopt, d = 0 and r = 0.
        EXPECT_EQ(timeline->front().d, expected.value_or(0));
        EXPECT_EQ(timeline->front().r, expected.value_or(0));
    }
}

}  // namespace
}  // namespace velmora
