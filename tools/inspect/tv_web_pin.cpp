#include <nlohmann/json.hpp>

#include <iostream>

#include "base/secret_store.h"
#include "tools/inspect/command.h"
#include "tools/inspect/tv_target.h"
#include "tv/tv_client.h"

namespace velmora::inspect {
namespace {

// tv-web-pin HOST PORT [--name NAME] [PIN]: stores the TV's web remote PIN, or removes
// it without one, and prints {"pin": the stored PIN or null}.
int runTVWebPIN(const std::vector<std::string>& arguments) {
    std::vector<std::string> args = arguments;
    const AppleTV tv = takeTVArguments(args);
    if (args.size() > 1) throw std::invalid_argument("usage: tv-web-pin HOST PORT [--name NAME] [PIN]");
    FileSecretStore secrets(FileSecretStore::standardRoot());
    saveWebPIN(secrets, args.empty() ? std::nullopt : std::optional<std::string>(args[0]), tv);
    const auto stored = loadWebPIN(secrets, tv);
    std::cout << nlohmann::json{{"pin", stored ? nlohmann::json(*stored) : nlohmann::json()}}.dump() << '\n';
    return 0;
}

const Registration tvWebPINCommand{"tv-web-pin", "HOST PORT [--name NAME] [PIN]", runTVWebPIN};

}  // namespace
}  // namespace velmora::inspect
