#pragma once

#include <boost/asio/any_io_executor.hpp>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/decimal_integer.h"
#include "base/secret_store.h"
#include "tv/apple_tv.h"
#include "tv/tv_links.h"

namespace velmora::inspect {

// `HOST PORT [--name NAME]` at the front of `args`: a hand-added Apple TV, named
// "Apple TV" unless named. The words used are removed from `args`.
inline AppleTV takeTVArguments(std::vector<std::string>& args) {
    if (args.size() < 2) throw std::invalid_argument("expected HOST PORT [--name NAME]");
    const auto port = parseDecimalInteger(args[1]);
    if (!port) throw std::invalid_argument("PORT must be a decimal integer: " + args[1]);
    AppleTV tv{"Apple TV", args[0], *port, true};
    args.erase(args.begin(), args.begin() + 2);
    if (args.size() >= 2 && args[0] == "--name") {
        tv.name = args[1];
        args.erase(args.begin(), args.begin() + 2);
    }
    return tv;
}

// The program's links to Apple TVs, over `secrets` (the link key and the pairings).
std::shared_ptr<TVLinks> makeProgramTVLinks(asio::any_io_executor executor, SecretStore& secrets);

}  // namespace velmora::inspect
