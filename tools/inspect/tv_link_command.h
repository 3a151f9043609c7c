#pragma once

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>
#include <nlohmann/json.hpp>

#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/inspect/tv_target.h"
#include "tv/apple_tv.h"
#include "tv/tv_link_service.h"

namespace velmora::inspect {

// The TV of the tv-need, tv-pair and tv-forget commands: HOST PORT [--name NAME], a
// hand-added Apple TV ("Apple TV" unless named). Options after it stay in `options`.
struct TVArguments {
    AppleTV tv;
    std::vector<std::string> options;
};

inline TVArguments tvArguments(std::vector<std::string> args, const std::string& usage) {
    if (args.size() < 2) throw std::invalid_argument("usage: " + usage);
    AppleTV tv = takeTVArguments(args);
    return {std::move(tv), std::move(args)};
}

// The links of this computer, with the keys of its support folder, on a thread of their
// own; every link is closed at the end.
class LinkCommandRun {
public:
    LinkCommandRun() : links_(TVLinkService::standard(pool_.get_executor())) {}
    ~LinkCommandRun() {
        run(links_->closeLinks());
        pool_.join();
    }

    TVLinkService& links() { return *links_; }

    template <typename T>
    T run(boost::asio::awaitable<T> operation) {
        return boost::asio::co_spawn(pool_, std::move(operation), boost::asio::use_future).get();
    }

private:
    boost::asio::thread_pool pool_{1};
    std::shared_ptr<TVLinkService> links_;
};

// {"failure": "unreachable", "message"} or {"failure": "noLink"}; the failure status.
inline int printLinkFailure(const TVLinkFailure& failure) {
    nlohmann::json line;
    switch (failure.kind()) {
        case TVLinkFailure::Kind::unreachable:
            line = {{"failure", "unreachable"}, {"message", failure.message()}};
            break;
        case TVLinkFailure::Kind::noLink:
            line = {{"failure", "noLink"}};
            break;
        case TVLinkFailure::Kind::pairing:
            line = {{"failure", "pairing"}};
            break;
    }
    std::cout << line.dump() << '\n';
    return 1;
}

}  // namespace velmora::inspect
