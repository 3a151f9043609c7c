/*
 * Opens the standard defaults file through the settings store and prints what the store answers as
 * one indented JSON object. The static registration at the end ties the function to its command
 * name, and arguments are ignored.
 */
#include <iostream>

#include "model/settings_store.h"
#include "tools/inspect/command.h"

namespace velmora::inspect {
namespace {

int runSettings(const std::vector<std::string>&) {
    FileUserDefaults defaults(FileUserDefaults::standardFile());
    SettingsStore settings(defaults);
    // The ordered variant keeps the keys in the order they are added here; plain json would sort
    // them by name.
    nlohmann::ordered_json out;
    out["port"] = settings.port();
    out["sharingEnabled"] = settings.sharingEnabled();
    out["quality"] = std::string(rawValue(settings.quality()));
    out["allowSoftwareDecode"] = settings.allowSoftwareDecode();
    out["maxCacheGB"] = settings.maxCacheGB();
    out["ffmpegFolder"] = settings.ffmpegFolder();
    out["showInDock"] = settings.showInDock();
    // With no TV selected the key stays in the output as null.
    out["selectedTVID"] = settings.selectedTVID() ? nlohmann::ordered_json(*settings.selectedTVID()) : nullptr;
    out["companionID"] = settings.companionID();
    out["maxCacheBytes"] = settings.transcodeSettings().maxCacheBytes;
    std::cout << out.dump(2) << '\n';
    return 0;
}

const Registration settingsCommand{"settings", "(prints every setting as the store reads it)", runSettings};

}  // namespace
}  // namespace velmora::inspect
