#include <boost/asio/any_io_executor.hpp>

#include "tools/inspect/tv_target.h"
#include "tv/link_connection.h"

namespace velmora::inspect {
namespace {

// Stands in until the program's own TVLinks is wired in here: every TV offers no link.
class NoTVLinks : public TVLinks {
public:
    asio::awaitable<std::shared_ptr<TVLinkConnection>> linkConnection(AppleTV) override {
        co_return refuse<std::shared_ptr<TVLinkConnection>>();
    }
    asio::awaitable<std::optional<TVPairingNeed>> pairingNeed(AppleTV, std::shared_ptr<TVLinkConnection>) override {
        co_return std::nullopt;
    }
    asio::awaitable<LinkHeader::Outcome> pair(AppleTV, std::optional<std::string>) override {
        co_return refuse<LinkHeader::Outcome>();
    }
    asio::awaitable<void> forget(AppleTV) override { co_return; }
    asio::awaitable<bool> isPaired(AppleTV) override { co_return false; }

private:
    template <typename T>
    static T refuse() {
        throw Failure::noLink();
    }
};

}  // namespace

std::shared_ptr<TVLinks> makeProgramTVLinks(asio::any_io_executor, SecretStore&) {
    return std::make_shared<NoTVLinks>();
}

}  // namespace velmora::inspect
