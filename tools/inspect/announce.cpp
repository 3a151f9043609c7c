/*
 * Offers a command that announces a service by hand and keeps it up until a signal. The arguments
 * are parsed first, then DnsSdAdvertiser publishes on the command's own io_context, which runs
 * until the signal handler stops it.
 */
#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>

#include <iostream>

#include "tools/inspect/command.h"
#include "tv/dns_sd_advertiser.h"

namespace velmora::inspect {
namespace {

// Publishes a "_http._tcp" service (twice with --twice), prints the outcome,
// and withdraws it on SIGINT or SIGTERM.
int runAnnounce(const std::vector<std::string>& args) {
    std::vector<std::string> words;
    bool twice = false;
    for (const auto& arg : args) {
        if (arg == "--twice")
            twice = true;
        else
            words.push_back(arg);
    }
    if (words.size() < 2) throw std::invalid_argument("usage: announce [--twice] NAME PORT [KEY=VALUE...]");
    std::map<std::string, std::string> txt;
    for (size_t i = 2; i < words.size(); ++i) {
        // Splits at the first '=': "path=/a=b" gives key "path" and value "/a=b". A word without
        // '=' becomes a key with an empty value, and a repeated key keeps its last value.
        const auto equals = words[i].find('=');
        txt[words[i].substr(0, equals)] = equals == std::string::npos ? "" : words[i].substr(equals + 1);
    }
    const auto port = static_cast<std::uint16_t>(std::stoul(words[1]));

    boost::asio::io_context context;
    DnsSdAdvertiser advertiser(context.get_executor());
    auto token = advertiser.observeFailure([](std::optional<std::int32_t> failure) {
        if (failure) std::cout << "failure " << *failure << std::endl;
    });
    advertiser.publish(words[0], port, txt);
    if (twice) advertiser.publish(words[0], port, txt);
    // Only a failure known by now gives exit code 1; past this point the command waits for a
    // signal and returns 0.
    if (advertiser.failure()) return 1;
    std::cout << "published" << std::endl;

    boost::asio::signal_set signals(context, SIGINT, SIGTERM);
    // This pending wait also keeps run() from returning for lack of work.
    signals.async_wait([&](boost::system::error_code, int) {
        advertiser.stop();
        context.stop();
    });
    context.run();
    return 0;
}

const Registration announceCommand{"announce", "[--twice] NAME PORT [KEY=VALUE...]", runAnnounce};

}  // namespace
}  // namespace velmora::inspect
