/*
 * Opens a link channel with this computer's stored identity and blocks the caller until the
 * opening has ended on the session's own thread. Link, key and user errors become one printed JSON
 * line and a null result, while a bad port throws.
 */
#include "tools/inspect/link_session.h"

#include <nlohmann/json.hpp>

#include <iostream>
#include <stdexcept>

#include "base/secret_store.h"
#include "tv/link_identity.h"

namespace velmora::inspect {

LinkSession::~LinkSession() {
    // The channel is cancelled first because join waits for the work left on the pool. It is null
    // when the opening failed before the channel was made.
    if (channel) channel->cancel();
    pool.join();
}

std::unique_ptr<LinkSession> openLinkSession(const std::string& host, const std::string& port) {
    const unsigned long number = std::stoul(port);
    if (number > 65535) throw std::invalid_argument("port out of range");
    auto session = std::make_unique<LinkSession>();
    try {
        FileSecretStore store(FileSecretStore::standardRoot());
        const LinkIdentity identity = loadLinkIdentity(store, linkIdentityService, linkCommonName);
        session->channel = LinkChannel::make(session->pool.get_executor(), host, static_cast<std::uint16_t>(number),
                                             makeTLSIdentity(identity));
        // run rethrows the coroutine's exception on this thread, where the handlers below can turn
        // it into a line.
        session->run(session->channel->open());
        return session;
    } catch (const LinkOpenError& error) {
        if (error.which() == LinkOpenError::Case::refused)
            std::cout << nlohmann::json{{"error", "refused"}}.dump() << '\n';
        else
            std::cout << nlohmann::json{{"error", "failed"}, {"message", error.sentence()}}.dump() << '\n';
    } catch (const UserError& error) {
        std::cout << nlohmann::json{{"error", "failed"}, {"message", error.sentence()}}.dump() << '\n';
    } catch (const LinkTLSError&) {
        std::cout
            << nlohmann::json{{"error", "failed"}, {"message", "This computer's link key couldn't be used."}}.dump()
            << '\n';
    }
    return nullptr;
}

}  // namespace velmora::inspect
