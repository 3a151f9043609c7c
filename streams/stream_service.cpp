/*
 * Refuses a manifest URL with a sentence for the user and answers an id with no session.
 */
#include "streams/stream_service.h"

namespace velmora {

asio::awaitable<std::shared_ptr<DASHSession>> NoStreamService::sessionForURL(std::string) {
    throw UserError(std::string(noFFmpegDASHMessage));
    // Never reached, but it makes this a coroutine, so the error is thrown at the await, not at
    // the call.
    co_return nullptr;
}

asio::awaitable<std::shared_ptr<DASHSession>> NoStreamService::sessionForID(std::string) { co_return nullptr; }

}  // namespace velmora
