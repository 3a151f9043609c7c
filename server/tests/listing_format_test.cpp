/*
 * Pins down how a folder listing is ordered, dated, written as JSON and given its link and
 * playlist names. Where there are many results, they are compared with a plain reference: a stable
 * sort by whole keys, the C library's calendar or a document dump; elsewhere with fixed texts.
 * ListingOrderMemo carries state from one call to the next, so the order of the calls in its test
 * matters.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "base/unicode_text.h"
#include "server/listing_dates.h"
#include "server/listing_entry.h"
#include "server/listing_json.h"
#include "server/listing_names.h"
#include "server/path_segment.h"

namespace velmora {
namespace {

using namespace std::chrono;

// Size, date and the fifth field stay empty in both helpers, so entries made by them differ by
// name and kind alone.
ListingEntry directory(std::string name) { return {std::move(name), ListingEntry::Directory{}, {}, {}, {}}; }
ListingEntry file(std::string name) { return {std::move(name), ListingEntry::File{}, {}, {}, {}}; }

std::vector<std::string> names(const std::vector<ListingEntry>& entries) {
    std::vector<std::string> result;
    for (const auto& entry : entries) result.push_back(entry.name);
    return result;
}

// Digits compare by value, so "Season 9" comes before "Season 10" and "a2.mkv" before "a10.mkv".
// The accented name sorts near e, after C and before S, not after z as its bytes would put it.
TEST(ListingOrder, FoldersFirstThenNumericCaseInsensitiveStable) {
    std::vector<ListingEntry> entries{
        file("alpha.mkv"),
        file("C.mkv"),
        directory("Season 10"),
        file("b.mkv"),
        {"x.m3u8", ListingEntry::Transcoded{"x.mkv"}, {}, {}, {}},
        directory("zeta"),
        directory("Season 9"),
        file("a10.mkv"),
        file("a2.mkv"),
        file("Same.txt"),
        file("same.txt"),
        file("\u00e9t\u00e9.mkv"),
    };
    sortListingEntries(entries);
    EXPECT_EQ(names(entries),
              (std::vector<std::string>{"Season 9", "Season 10", "zeta", "a2.mkv", "a10.mkv", "alpha.mkv", "b.mkv",
                                        "C.mkv", "\u00e9t\u00e9.mkv", "Same.txt", "same.txt", "x.m3u8"}));

    // Names equal but for case keep their first order.
    std::vector<ListingEntry> swapped{file("same.txt"), file("Same.txt")};
    sortListingEntries(swapped);
    EXPECT_EQ(names(swapped), (std::vector<std::string>{"same.txt", "Same.txt"}));
}

// Sorting looks at a few key bytes past the start that a folder's names share
// before it reads whole keys: names that differ only far along, names that
// start others, and names equal but for case must come out as a plain stable
// sort by whole keys puts them.
TEST(ListingOrder, SameAsAStableSortByWholeKeys) {
    const std::vector<std::string> longStarts{"The Long Running Show Season 01 Episode ",
                                              "the long running show season 01 episode ",
                                              "Th\u00e9 Long Running Show Season 01 Episode "};
    // The long starts are alike but for case and an accent. Adding these short ones takes the
    // common beginning away, so the second round sorts the same long names without one.
    const std::vector<std::string> shortStarts{"", "a", "a a", "a.mkv", "A"};
    const std::vector<std::string> ends{
        "", "1", "2", "10", "9 part two", "9 part one", "009", ".mkv", " final cut.mkv"};
    std::vector<std::string> allStarts = longStarts;
    allStarts.insert(allStarts.end(), shortStarts.begin(), shortStarts.end());
    for (const auto& starts : {longStarts, allStarts}) {
        std::vector<ListingEntry> entries;
        for (std::size_t i = 0; i < starts.size(); ++i) {
            for (std::size_t j = 0; j < ends.size(); ++j) {
                const std::string name = starts[i] + ends[j];
                if (name.empty()) continue;
                entries.push_back((i + j) % 3 == 0 ? directory(name) : file(name));
                entries.push_back(file(name));  // a twin keeps its place after the first
            }
        }
        std::vector<ListingEntry> expected = entries;
        // The reference order: folders before files, then the whole key, with entries of equal key
        // left in their first order by the stable sort.
        std::stable_sort(expected.begin(), expected.end(), [](const ListingEntry& a, const ListingEntry& b) {
            if (a.isDirectory() != b.isDirectory()) return a.isDirectory();
            return standardSortKey(a.name) < standardSortKey(b.name);
        });
        sortListingEntries(entries);
        EXPECT_EQ(names(entries), names(expected)) << starts.size() << " starts";
        // Names alone would not show a folder and a file of the same name changing places, so
        // whole entries are compared too.
        EXPECT_EQ(entries, expected) << starts.size() << " starts";
    }
}

// A folder's order is reused only when its entries read exactly as they did
// last time; whatever changed, the result is the one a fresh sort gives.
TEST(ListingOrder, AReusedOrderIsTheOneAFreshSortGives) {
    std::vector<ListingEntry> base;
    for (int i = 0; i < 1500; ++i) {
        // 7919 shares no factor with 1500, so each number from 0 to 1499 comes up once, in
        // scattered order: i = 1 gives 419, i = 2 gives 838. The list is far from sorted and no
        // two names are equal.
        const std::string name = "Show S01E" + std::to_string(i * 7919 % 1500) + (i % 3 ? ".mkv" : "");
        base.push_back(i % 5 == 0 ? directory(name) : file(name));
    }
    auto renamed = base;
    renamed[700].name = "Another.mkv";
    auto swapped = base;
    // The sorted outcome is the same as for base, yet this must not count as a repeat, since two
    // entries arrive in other places.
    std::swap(swapped[3], swapped[1200]);
    auto kindChanged = base;
    // Entry 10 is a folder, as 10 is divisible by 5. It becomes a file of the same name, which a
    // comparison of names alone would miss.
    kindChanged[10] = file(base[10].name);
    auto longer = base;
    longer.push_back(file("zz.mkv"));
    auto shortened = base;
    // Entry 5 goes from "Show S01E595.mkv" to "Show S01E595.mk", and below to "Show S01E595.mkvx".
    // One text starts the other, so the lengths must count when names are compared.
    shortened[5].name.pop_back();
    auto lengthened = base;
    lengthened[5].name += "x";
    const std::vector<ListingEntry> small(base.begin(), base.begin() + 100);

    ListingOrderMemo memo;
    // The memo sorts the list in place and returns whether it used a kept order. Both that answer
    // and the result are checked, the result against a sort without a memo. All calls share one
    // memo, so a step's answer depends on the steps before it.
    const auto check = [&memo](const std::string& folder, const std::vector<ListingEntry>& entries, bool reused,
                               const std::string& what) {
        std::vector<ListingEntry> expected = entries;
        sortListingEntries(expected);
        std::vector<ListingEntry> sorted = entries;
        EXPECT_EQ(memo.sort(folder, sorted), reused) << what;
        EXPECT_EQ(sorted, expected) << what;
    };
    check("/a", base, false, "first listing");
    check("/a", base, true, "the same again");
    const std::vector<std::pair<const char*, const std::vector<ListingEntry>*>> changes = {
        {"a name changed", &renamed},       {"two entries swapped", &swapped}, {"a file that was a folder", &kindChanged},
        {"one more entry", &longer},        {"a name shortened", &shortened},  {"a name lengthened", &lengthened},
    };
    // The changed list replaces what was kept for "/a", which is why base is sorted afresh right
    // after it and reused only on the second try. Each change thus starts with base as the last
    // listing.
    for (const auto& [what, changed] : changes) {
        check("/a", *changed, false, what);
        check("/a", base, false, std::string("as it was, after ") + what);
        check("/a", base, true, std::string("as it was again, after ") + what);
    }
    // Orders are kept by folder: the same entries under "/b" are sorted anew, and that does not
    // push out the order of "/a".
    check("/b", base, false, "another folder");
    check("/a", base, true, "the first folder, still kept");
    // A list of 100 entries is sorted afresh even when it comes again unchanged, unlike the one of
    // 1500.
    check("/c", small, false, "a small folder");
    check("/c", small, false, "a small folder again");
}

TEST(ListingDates, FixedEnglishFormsInUTC) {
    // The 900 ms are cut off, not rounded up to 04:13:16, and the HTML form drops the seconds as
    // well. The second date lies before 1970, so its count from the epoch is negative.
    const auto date = sys_days{2026y / December / 15} + 4h + 13min + 15s + 900ms;
    EXPECT_EQ(jsonListingDate(date), "Tue, 15 Dec 2026 04:13:15 GMT");
    EXPECT_EQ(htmlListingDate(date), "15-Dec-2026 04:13");
    const auto early = sys_days{1969y / July / 20} + 20h + 17min;
    EXPECT_EQ(jsonListingDate(early), "Sun, 20 Jul 1969 20:17:00 GMT");
    EXPECT_EQ(htmlListingDate(early), "20-Jul-1969 20:17");
}

// Written by calendar arithmetic, the dates read as the C library's UTC
// calendar gives them, across centuries, leap days and the ends of days.
TEST(ListingDates, ReadAsTheCLibraryCalendarGivesThem) {
    // Mostly edges: the epoch and the second before it, the first and last second of 29 February
    // 2000, the last second of 28 February 2100, a year without a leap day, and the starts of 1900
    // and 2200.
    std::vector<std::int64_t> times = {0, -1, 951782400, 951868799, 4107542399, -2208988800, 7258118400, 1700000000};
    std::uint64_t state = 42;
    for (int i = 0; i < 2000; ++i) {
        // The starting state is fixed, so every run tries the same times. Unsigned arithmetic
        // wraps around by definition, so the overflow here is harmless.
        state = state * 6364136223846793005u + 1442695040888963407u;
        times.push_back(static_cast<std::int64_t>(state >> 30) % 18000000000 - 9000000000);  // about 1685 to 2255
    }
    static constexpr const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    for (const std::int64_t time : times) {
        const std::time_t seconds = time;
        std::tm t{};
        ASSERT_NE(gmtime_r(&seconds, &t), nullptr);
        char json[64];
        char html[48];
        std::snprintf(json, sizeof json, "%s, %02d %s %04d %02d:%02d:%02d GMT", days[t.tm_wday], t.tm_mday,
                      months[t.tm_mon], t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec);
        std::snprintf(html, sizeof html, "%02d-%s-%04d %02d:%02d", t.tm_mday, months[t.tm_mon], t.tm_year + 1900,
                      t.tm_hour, t.tm_min);
        // The extra 999 ms must vanish by rounding down, also before 1970. For time -1 the date is
        // 1 ms before the epoch and has to read 23:59:59 on 31 December 1969; cutting towards zero
        // would give midnight on 1 January 1970.
        const ListingDate date = ListingDate(std::chrono::seconds(time)) + 999ms;
        ASSERT_EQ(jsonListingDate(date), json) << time;
        ASSERT_EQ(htmlListingDate(date), html) << time;
    }
}

// The text must stay byte for byte what a document dump gives: clients compare it.
TEST(ListingJSON, SameBytesAsTheDocumentDump) {
    const auto date = sys_days{2026y / December / 15} + 4h + 13min + 15s;
    // The names starting with "only" hold one kind of special character each, so an escape that is
    // missed when no other kind is present shows up. JSON does not require DEL (0x7f) to be
    // escaped, unlike the bytes below 0x20.
    const std::vector<ListingEntry> entries{
        {"Kids", ListingEntry::Directory{}, 12, date, {}},
        {"film.m3u8", ListingEntry::Transcoded{"film.mkv"}, 1000, date, {}},
        {"show.m3u8", ListingEntry::Stream{"show.mpd"}, -20, {}, {}},
        {"a/b \"c\"\\ \t\n\x01\x7f.txt", ListingEntry::File{}, 0, {}, "detail"},
        {"caf\u00e9 \U0001F3AC.mkv", ListingEntry::File{}, {}, date, {}},
        {" !#$%&'()*+,-./09:;<=>?@AZ[]^_`az{|}~", ListingEntry::File{}, 1, {}, {}},
        {"only \"quoted\".txt", ListingEntry::File{}, 2, {}, {}},
        {"only back\\slash.txt", ListingEntry::File{}, 3, {}, {}},
        {"only tab\tand\x1f.txt", ListingEntry::File{}, 4, {}, {}},
        {"only del\x7f.txt", ListingEntry::File{}, 5, {}, {}},
    };
    // This type keeps object keys sorted, so the expected text has mtime, name, size and type in
    // that order, however they are set. An absent date or size leaves its key out, and so does a
    // folder's size, here 12.
    nlohmann::json document = nlohmann::json::array();
    for (const auto& entry : entries) {
        nlohmann::json object{{"name", entry.name}, {"type", entry.isDirectory() ? "directory" : "file"}};
        if (entry.modified) object["mtime"] = jsonListingDate(*entry.modified);
        if (entry.size && !entry.isDirectory()) object["size"] = *entry.size;
        document.push_back(std::move(object));
    }
    EXPECT_EQ(listingJSON(entries), document.dump());
    // One bad name empties the whole listing, so "ok" is missing as well. The document dump cannot
    // serve as the reference here, as it throws on invalid UTF-8.
    EXPECT_EQ(listingJSON({file("ok"), file("bad \xff")}), "[]") << "invalid UTF-8 gives an empty listing";
}

TEST(ListingJSON, KeysByKind) {
    EXPECT_EQ(listingJSON({}), "[]");
    const auto date = sys_days{2026y / December / 15} + 4h + 13min + 15s;
    std::vector<ListingEntry> entries{
        {"Kids", ListingEntry::Directory{}, 12, date, {}},
        {"film.m3u8", ListingEntry::Transcoded{"film.mkv"}, 1000, date, {}},
        {"show.m3u8", ListingEntry::Stream{"show.mpd"}, 20, {}, {}},
        {"a/b \"c\".txt", ListingEntry::File{}, {}, {}, "detail"},
    };
    const std::string text = listingJSON(entries);
    // Parsing hides spacing, so the compact form is checked in the text first: no line breaks, and
    // no space after a key's colon or between objects.
    EXPECT_EQ(text.find('\n'), std::string::npos);
    EXPECT_EQ(text.find("\": "), std::string::npos);
    EXPECT_EQ(text.find("}, {"), std::string::npos);
    EXPECT_NE(text.find("a/b"), std::string::npos) << "the slash is not escaped";
    const auto json = nlohmann::json::parse(text);
    EXPECT_EQ(json, nlohmann::json::parse(R"([
        {"name":"Kids","type":"directory","mtime":"Tue, 15 Dec 2026 04:13:15 GMT"},
        {"name":"film.m3u8","type":"file","mtime":"Tue, 15 Dec 2026 04:13:15 GMT","size":1000},
        {"name":"show.m3u8","type":"file","size":20},
        {"name":"a/b \"c\".txt","type":"file"}
    ])"));
}

// Bytes are encoded one by one with uppercase hex digits: an accented e is C3 A9 in UTF-8 and
// becomes %C3%A9. A slash, question mark or hash in a name must not end the segment, and the
// percent sign is encoded so that decoding gives back the name itself.
TEST(PathSegment, EncodesAllButTheSegmentCharacters) {
    struct Case {
        std::string name;
        std::string encoded;
    };
    const std::vector<Case> cases{
        {"Kids Films", "Kids%20Films"},
        {"a;b", "a%3Bb"},
        {"100%", "100%25"},
        {"a/b?c#d", "a%2Fb%3Fc%23d"},
        {"&'()*+,-.:=@_~!$", "&'()*+,-.:=@_~!$"},
        {"<\">", "%3C%22%3E"},
        {"\u00e9\u6620\u753b", "%C3%A9%E6%98%A0%E7%94%BB"},
    };
    for (const auto& c : cases) EXPECT_EQ(encodePathSegment(c.name), c.encoded) << c.name;
}

// The input is taken as plain text, so an ampersand is escaped even in text that looks escaped
// already; a second call would change what is shown. The apostrophe stays, so the result fits
// between double quotes in an attribute, not between single ones.
TEST(PathSegment, EscapesHTMLOnce) {
    EXPECT_EQ(escapeHTML("a&b<c>d\"e'f"), "a&amp;b&lt;c&gt;d&quot;e'f");
    EXPECT_EQ(escapeHTML("&amp;"), "&amp;amp;");
}

// The last extension gives way to .m3u8, so show.part.two.mpd becomes show.part.two.m3u8. When
// that name is taken, or two sources would share it, .m3u8 is added to the full name instead:
// film.mkv and film.mpd both lead to film.m3u8, so they become film.mkv.m3u8 and film.mpd.m3u8.
TEST(ListingNames, SyntheticPlaylistNames) {
    struct Case {
        std::vector<std::string> sources;
        std::set<std::string> taken;
        std::map<std::string, std::string> expected;
    };
    const std::vector<Case> cases{
        {{"film.mkv"}, {"film.mkv"}, {{"film.mkv", "film.m3u8"}}},
        {{"film.mkv", "film.mpd"},
         {"film.mkv", "film.mpd"},
         {{"film.mkv", "film.mkv.m3u8"}, {"film.mpd", "film.mpd.m3u8"}}},
        {{"film.mkv"}, {"film.mkv", "film.m3u8"}, {{"film.mkv", "film.mkv.m3u8"}}},
        {{"show.part.two.mpd"}, {"show.part.two.mpd"}, {{"show.part.two.mpd", "show.part.two.m3u8"}}},
        {{}, {}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(virtualPlaylistNames(c.sources, c.taken), c.expected);
}

// Files of one base name are gathered even when others stand between them, as b.mkv does here.
TEST(ListingNames, GroupsByBaseName) {
    EXPECT_EQ(namesByBaseName({"a.mkv", "b.mkv", "a.mpd"}),
              (std::map<std::string, std::vector<std::string>>{{"a", {"a.mkv", "a.mpd"}}, {"b", {"b.mkv"}}}));
}

}  // namespace
}  // namespace velmora
