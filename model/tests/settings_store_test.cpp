#include "model/settings_store.h"

#include <gtest/gtest.h>

#include <cctype>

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
    EXPECT_EQ(settings.transcodeSettings(),
              (TranscodeSettings{TranscodeSettings::Quality::balanced, true, 21474836480}));
    const std::string& id = settings.companionID();
    ASSERT_EQ(id.size(), 36u);
    for (size_t i = 0; i < id.size(); ++i) {
        const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        EXPECT_TRUE(hyphen ? id[i] == '-' : std::isxdigit(id[i]) && !std::islower(id[i])) << id;
    }
    EXPECT_EQ(defaults.string("companionID"), settings.companionID());
    EXPECT_FALSE(defaults.object("port")) << "only the companion id is written at construction";
}

TEST(SettingsStore, CompanionIDIsMintedOnce) {
    MemoryUserDefaults defaults;
    const std::string first = SettingsStore(defaults).companionID();
    EXPECT_EQ(SettingsStore(defaults).companionID(), first);
}

TEST(SettingsStore, WrongTypedValuesReadAsAbsent) {
    struct Case {
        const char* key;
        nlohmann::json stored;
        std::function<bool(const SettingsStore&)> readsAsDefault;
    };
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

TEST(SettingsStore, StoredValuesAreRead) {
    MemoryUserDefaults defaults;
    defaults.set("port", 9001);
    defaults.set("quality", "high");
    defaults.set("ffmpegFolder", 42);
    defaults.set("selectedTVID", "10.0.0.2:8080");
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
    auto token = settings.observe([&](Setting setting) { changes.push_back(setting); });

    settings.setPort(8790);
    EXPECT_EQ(defaults.object("port"), nlohmann::json(8790)) << "the same value is still written";
    EXPECT_TRUE(changes.empty());

    settings.setPort(9000);
    settings.setQuality(TranscodeSettings::Quality::efficient);
    EXPECT_EQ(defaults.object("quality"), nlohmann::json("efficient"));
    EXPECT_EQ(changes, (std::vector{Setting::port, Setting::quality}));

    settings.setSelectedTVID("tv:1");
    settings.setSelectedTVID("tv:1");
    EXPECT_EQ(changes.size(), 3u);
    settings.setSelectedTVID(std::nullopt);
    EXPECT_FALSE(defaults.object("selectedTVID"));
    EXPECT_EQ(changes.size(), 4u);

    token.reset();
    settings.setShowInDock(false);
    EXPECT_EQ(changes.size(), 4u) << "a cancelled observation hears nothing";
}

TEST(SettingsStore, CacheLimitNeverShiftsIntoANegativeOrWrappedValue) {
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
