#pragma once

// Apple TVs found by discovery, made through the fake DNS-SD back-end: an AirPlay
// instance named after the TV, and when Velmora runs on it, the app's instance
// on the same host (which gives the TV the app's port).

#include <cstdint>
#include <string>
#include <vector>

#include "tv/dns_sd_browser.h"

namespace velmora::test_support {

struct DiscoveredTV {
    std::string name;
    std::string address;  // IPv4
    std::uint16_t port = 8080;
    bool velmoraSeen = false;
};

// Answers the running browses of `backend`; false when one did not run.
inline bool discover(FakeDnsSdBrowser& backend, const DiscoveredTV& tv, int index) {
    const auto txt = [](const std::string& entry) {
        std::vector<std::uint8_t> bytes{static_cast<std::uint8_t>(entry.size())};
        bytes.insert(bytes.end(), entry.begin(), entry.end());
        return bytes;
    };
    const std::string host = "tv" + std::to_string(index) + ".local";
    const std::uint32_t interface = 2;
    if (!backend.addService("_airplay._tcp", tv.name, interface) ||
        !backend.resolveReply(tv.name, interface, 0, {interface, host, 7000, txt("model=AppleTV14,1")}) ||
        !backend.addressReply(host, interface, 0, tv.address))
        return false;
    if (!tv.velmoraSeen) return true;
    const std::string app = index == 0 ? "Velmora" : "Velmora (" + std::to_string(index + 1) + ")";
    return backend.addService("_http._tcp", app, interface) &&
           backend.resolveReply(app, interface, 0, {interface, host, tv.port, {}}) &&
           backend.addressReply(host, interface, 0, tv.address);
}

}  // namespace velmora::test_support
