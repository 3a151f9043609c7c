#pragma once

// An advertiser that keeps what it was asked to publish, in order, and reports
// the registration failure a test sets.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tv/dns_sd_advertiser.h"

namespace velmora::test_support {

class RecordingAdvertiser final : public ServiceAdvertiser {
public:
    struct Publication {
        std::string name;
        std::uint16_t port;
        std::map<std::string, std::string> txt;
    };
    void publish(const std::string& name, std::uint16_t port, const std::map<std::string, std::string>& txt) override {
        publications.push_back({name, port, txt});
        registered = true;
    }
    void stop() override {
        registered = false;
        ++withdrawals;
    }
    std::optional<std::int32_t> failure() const override { return failureCode; }

    std::vector<Publication> publications;
    bool registered = false;
    int withdrawals = 0;
    std::optional<std::int32_t> failureCode;
};

}  // namespace velmora::test_support
