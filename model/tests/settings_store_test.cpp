/*
 * Checks how stored user settings turn into effective ones: which values are used, replaced or
 * clamped, what is logged, and when a change is written and announced. The tests use an in-memory
 * defaults object, usually filled before a settings store is built on top of it, and compare the
 * getters with what the defaults then hold. That object is the one piece of state shared between
 * two stores in a test, so it carries the companion id from one to the next. The setters are
 * tested the other way round, from the store into the defaults and out to an observer.
 */
#include "model/settings_store.h"

#include <gtest/gtest.h>

#include <cctype>

#include "base/log.h"

namespace velmora {
namespace {

using Setting = SettingsStore::Setting;

TEST(SettingsStore, EmptyDefaultsGiveTheDefaultsAndStoreANewCompanionID) {
    MemoryUserDefaults defaults;
    SettingsStore settings(defaults);
    EXPECT_EQ(settings.port(), 8790);
    EXPECT_TRUE(settings.sharingEnabled());
    EXPECT_EQ(settings.quality(), TranscodeSettings::Quality::balanced);
    EXPECT_TRUE(settings.allowSoftwareDecode());
    EXPECT_EQ(settings.maxCacheGB(), 20);
    EXPECT_EQ(settings.ffmpegFolder(), "");
    EXPECT_TRUE(settings.showInDock());
    EXPECT_EQ(settings.selectedTVID(), std::nullopt);
    // The cache limit reaches the transcoder in bytes: 20 GB is 20 << 30 = 21474836480, so a
    // gigabyte here is 2^30 bytes.
    EXPECT_EQ(settings.transcodeSettings(),
              (TranscodeSettings{TranscodeSettings::Quality::balanced, true, 21474836480}));
    const std::string& id = settings.companionID();
    ASSERT_EQ(id.size(), 36u);
    for (size_t i = 0; i < id.size(); ++i) {
        // The id has the usual UUID layout of 8-4-4-4-12 digits, which puts the hyphens at 8, 13,
        // 18 and 23 and gives 32 + 4 = 36 characters.
        const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        // The conditional binds more loosely than &&, so both checks on the right belong to the
        // digit positions. Decimal digits pass them as well, since they are not lower case; a
        // letter passes from A to F but not from a to f.
        EXPECT_TRUE(hyphen ? id[i] == '-' : std::isxdigit(id[i]) && !std::islower(id[i])) << id;
    }
    EXPECT_EQ(defaults.string("companionID"), settings.companionID());
    EXPECT_FALSE(defaults.object("port")) << "only the companion id is written at construction";
}

TEST(SettingsStore, CompanionIDIsMintedOnce) {
    MemoryUserDefaults defaults;
    // The id is copied because the temporary store is gone at the end of the statement. The second
    // store can then learn the id from the defaults alone, and a store that minted one at every
    // start would give a different text.
    const std::string first = SettingsStore(defaults).companionID();
    EXPECT_EQ(SettingsStore(defaults).companionID(), first);
}

// A value of the wrong JSON type, or a text that names no known quality, behaves as if the key
// were missing. The stored value stays as it was, so reading a setting never destroys what
// somebody put there.
TEST(SettingsStore, WrongTypedValuesReadAsAbsent) {
    struct Case {
        const char* key;
        nlohmann::json stored;
        std::function<bool(const SettingsStore&)> readsAsDefault;
    };
    // Nothing is coerced in these rows: the text "9000" is no port, 9000.5 is not rounded to 9000,
    // the number 0 does not mean false, and "High" fails because the quality names are case
    // sensitive. An explicit null counts as a wrong type too.
    const std::vector<Case> cases = {
        {"port", "9000", [](auto& s) { return s.port() == 8790; }},
        {"port", 9000.5, [](auto& s) { return s.port() == 8790; }},
        {"port", true, [](auto& s) { return s.port() == 8790; }},
        {"sharingEnabled", "false", [](auto& s) { return s.sharingEnabled(); }},
        {"sharingEnabled", 0, [](auto& s) { return s.sharingEnabled(); }},
        {"quality", "High", [](auto& s) { return s.quality() == TranscodeSettings::Quality::balanced; }},
        {"quality", "ultra", [](auto& s) { return s.quality() == TranscodeSettings::Quality::balanced; }},
        {"quality", 3, [](auto& s) { return s.quality() == TranscodeSettings::Quality::balanced; }},
        {"maxCacheGB", "40", [](auto& s) { return s.maxCacheGB() == 20; }},
        {"showInDock", nullptr, [](auto& s) { return s.showInDock(); }},
        {"selectedTVID", false, [](auto& s) { return !s.selectedTVID(); }},
    };
    for (const auto& testCase : cases) {
        MemoryUserDefaults defaults;
        defaults.set(testCase.key, testCase.stored);
        SettingsStore settings(defaults);
        EXPECT_TRUE(testCase.readsAsDefault(settings)) << testCase.key << " = " << testCase.stored.dump();
        EXPECT_EQ(defaults.object(testCase.key), testCase.stored) << "nothing is written back";
    }
}

// Every stored value that is not used as it is: one line with the key, what was found and what is used.
TEST(SettingsStore, EachUnusedValueIsLoggedWithWhatIsUsedInstead) {
    // A row pairs the exact log line with the value the getter must return, so the message cannot
    // promise one replacement while the store uses another.
    struct Case {
        const char* key;
        nlohmann::json stored;
        std::string line;  // empty: nothing logged
        std::function<bool(const SettingsStore&)> reads;
    };
    // Out-of-range numbers are treated in two ways. A port falls back to the default, so 70000
    // gives 8790 and not 65535, while the cache size goes to the nearer bound, so 1000 gives 500
    // and 0 gives 2. The largest unsigned 64-bit number does not fit a signed one and is reported
    // as not a whole number. Long values are cut after 80 characters: the bracket and the quote
    // plus 78 of the 100 letters, then the ellipsis.
    const std::vector<Case> cases = {
        {"port", 70000, R"(The setting "port" is 70000, outside 1–65535; using 8790 instead.)",
         [](auto& s) { return s.port() == 8790; }},
        {"port", 0, R"(The setting "port" is 0, outside 1–65535; using 8790 instead.)",
         [](auto& s) { return s.port() == 8790; }},
        {"port", -1, R"(The setting "port" is -1, outside 1–65535; using 8790 instead.)",
         [](auto& s) { return s.port() == 8790; }},
        {"port", 18446744073709551615ULL,
         R"(The setting "port" is 18446744073709551615, not a whole number; using 8790 instead.)",
         [](auto& s) { return s.port() == 8790; }},
        {"port", "9000", R"(The setting "port" is "9000", not a whole number; using 8790 instead.)",
         [](auto& s) { return s.port() == 8790; }},
        {"port", 65535, "", [](auto& s) { return s.port() == 65535; }},
        {"port", 1, "", [](auto& s) { return s.port() == 1; }},
        {"quality", 5,
         R"(The setting "quality" is 5, not "efficient", "balanced" or "high"; using "balanced" instead.)",
         [](auto& s) { return s.quality() == TranscodeSettings::Quality::balanced; }},
        {"quality", "High",
         R"(The setting "quality" is "High", not "efficient", "balanced" or "high"; using "balanced" instead.)",
         [](auto& s) { return s.quality() == TranscodeSettings::Quality::balanced; }},
        {"quality",
         {{"q", 1}},
         R"(The setting "quality" is {"q":1}, not a text; using "balanced" instead.)",
         [](auto& s) { return s.quality() == TranscodeSettings::Quality::balanced; }},
        {"maxCacheGB", 1000, R"(The setting "maxCacheGB" is 1000, outside 2–500; using 500 instead.)",
         [](auto& s) { return s.maxCacheGB() == 500; }},
        {"maxCacheGB", 0, R"(The setting "maxCacheGB" is 0, outside 2–500; using 2 instead.)",
         [](auto& s) { return s.maxCacheGB() == 2; }},
        {"maxCacheGB", 2.5, R"(The setting "maxCacheGB" is 2.5, not a whole number; using 20 instead.)",
         [](auto& s) { return s.maxCacheGB() == 20; }},
        {"sharingEnabled", "false",
         R"(The setting "sharingEnabled" is "false", not true or false; using true instead.)",
         [](auto& s) { return s.sharingEnabled(); }},
        {"showInDock", nullptr, R"(The setting "showInDock" is null, not true or false; using true instead.)",
         [](auto& s) { return s.showInDock(); }},
        {"allowSoftwareDecode", 1, R"(The setting "allowSoftwareDecode" is 1, not true or false; using true instead.)",
         [](auto& s) { return s.allowSoftwareDecode(); }},
        {"ffmpegFolder", nlohmann::json::array({"/opt"}),
         R"(The setting "ffmpegFolder" is ["/opt"], not a text; using none instead.)",
         [](auto& s) { return s.ffmpegFolder().empty(); }},
        {"selectedTVID", false, R"(The setting "selectedTVID" is false, not a text; using none instead.)",
         [](auto& s) { return !s.selectedTVID(); }},
        {"selectedTVID", std::string(200, 'x'),
         "",  // a long text is a text
         [](auto& s) { return s.selectedTVID() == std::string(200, 'x'); }},
        {"companionID", true, R"(The setting "companionID" is true, not a text; using a new id instead.)",
         [](auto& s) { return s.companionID().size() == 36; }},
        {"selectedTVID", nlohmann::json::array({"\xff"}),
         R"(The setting "selectedTVID" is ["�"], not a text; using none instead.)",
         [](auto& s) { return !s.selectedTVID(); }},
        {"selectedTVID", nlohmann::json::array({std::string(100, 'y')}),
         R"(The setting "selectedTVID" is [")" + std::string(78, 'y') + R"(…, not a text; using none instead.)",
         [](auto& s) { return !s.selectedTVID(); }},
    };
    for (const auto& testCase : cases) {
        // By default dump throws on text that is not valid UTF-8, and the row with the byte 0xff
        // would end the test there. The replace handler puts the replacement character in its
        // place.
        SCOPED_TRACE(std::string(testCase.key) + " = " +
                     testCase.stored.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
        MemoryUserDefaults defaults;
        defaults.set(testCase.key, testCase.stored);
        // With an id already stored there is none to mint, so the captured lines concern the key
        // under test. The comparison goes through string_view because comparing the bare pointers
        // would compare addresses, not text.
        if (std::string_view(testCase.key) != "companionID") defaults.set("companionID", "ID");
        std::vector<std::string> lines;
        // The capture must exist before the store is built, or lines logged during construction
        // would be missed. The vector is declared first so that it outlives the callback that
        // refers to it.
        const LogCapture capture([&](const std::string&, const std::string& message) { lines.push_back(message); });
        SettingsStore settings(defaults);
        EXPECT_TRUE(testCase.reads(settings));
        if (testCase.line.empty()) {
            // The message part is evaluated only when the check fails, so front() is not called on
            // an empty vector.
            EXPECT_TRUE(lines.empty()) << lines.front();
        } else {
            // Comparing the whole vector also fails when the same value is logged twice.
            EXPECT_EQ(lines, std::vector<std::string>{testCase.line});
        }
    }
}

TEST(SettingsStore, StoredValuesAreRead) {
    MemoryUserDefaults defaults;
    defaults.set("port", 9001);
    defaults.set("quality", "high");
    defaults.set("ffmpegFolder", 42);
    defaults.set("selectedTVID", "10.0.0.2:8080");
    // A stored text is kept as the id whatever its shape: "ABC" is far from 36 characters and is
    // still not replaced.
    defaults.set("companionID", "ABC");
    SettingsStore settings(defaults);
    EXPECT_EQ(settings.port(), 9001);
    EXPECT_EQ(settings.quality(), TranscodeSettings::Quality::high);
    EXPECT_EQ(settings.ffmpegFolder(), "42") << "the text accessor turns numbers into text";
    EXPECT_EQ(settings.selectedTVID(), "10.0.0.2:8080");
    EXPECT_EQ(settings.companionID(), "ABC");
}

TEST(SettingsStore, SettingWritesThroughAndNotifiesOnlyOnChange) {
    MemoryUserDefaults defaults;
    SettingsStore settings(defaults);
    std::vector<Setting> changes;
    // The observation lasts as long as the token, so the token has to be held in a variable;
    // resetting it below ends the notifications.
    auto token = settings.observe([&](Setting setting) { changes.push_back(setting); });

    // The key is absent at this point and 8790 is merely the default. The write creates the key,
    // yet no observer hears of it, because the effective value before and after is the same.
    settings.setPort(8790);
    EXPECT_EQ(defaults.object("port"), nlohmann::json(8790)) << "the same value is still written";
    EXPECT_TRUE(changes.empty());

    settings.setPort(9000);
    settings.setQuality(TranscodeSettings::Quality::efficient);
    EXPECT_EQ(defaults.object("quality"), nlohmann::json("efficient"));
    EXPECT_EQ(changes, (std::vector{Setting::port, Setting::quality}));

    settings.setSelectedTVID("tv:1");
    // Repeating the value adds no notification: port, quality and the first selection make three.
    settings.setSelectedTVID("tv:1");
    EXPECT_EQ(changes.size(), 3u);
    // Clearing the selection removes the key instead of storing a null, which would be read as a
    // wrong type and logged at the next start.
    settings.setSelectedTVID(std::nullopt);
    EXPECT_FALSE(defaults.object("selectedTVID"));
    EXPECT_EQ(changes.size(), 4u);

    token.reset();
    settings.setShowInDock(false);
    EXPECT_EQ(changes.size(), 4u) << "a cancelled observation hears nothing";
}

TEST(SettingsStore, CacheLimitNeverShiftsIntoANegativeOrWrappedValue) {
    // The size is clamped to 2–500 before it is shifted by 30 bits. Unclamped, 2^40 GB would need
    // 2^70 bytes, beyond 64 bits, and -1 would give a negative limit; clamped, they give 500 << 30
    // and 2 << 30.
    const std::vector<std::pair<std::int64_t, std::int64_t>> cases = {
        {20, 20LL << 30}, {2, 2LL << 30},           {500, 500LL << 30},      {0, 2LL << 30},
        {-1, 2LL << 30},  {INT64_MAX, 500LL << 30}, {1LL << 40, 500LL << 30}};
    for (auto [stored, bytes] : cases) {
        MemoryUserDefaults defaults;
        defaults.set("maxCacheGB", stored);
        EXPECT_EQ(SettingsStore(defaults).transcodeSettings().maxCacheBytes, bytes) << stored;
    }
}

}  // namespace
}  // namespace velmora
