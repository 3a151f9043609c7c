#pragma once

// The program's link service for tests and benchmarks against the fake Velmora app:
// its link key and pairings in `keys`, this computer named "Studio", and pairing waits
// short enough for a test.

#include <boost/asio/any_io_executor.hpp>

#include <chrono>
#include <memory>
#include <string>

#include "base/secret_store.h"
#include "tv/link_identity.h"
#include "tv/tv_link_service.h"

namespace velmora::test_support {

inline std::shared_ptr<TVLinkService> makeTestLinkService(asio::any_io_executor executor,
                                                          std::shared_ptr<MemorySecretStore> keys) {
    TVLinkService::Options options;
    options.pinTimeout = std::chrono::seconds(2);
    options.approvalTimeout = std::chrono::seconds(2);
    TVLinkService::Seams seams{[keys] { return loadLinkIdentity(*keys, linkIdentityService, linkCommonName); }, keys,
                               [] { return std::string("Studio"); }};
    return std::make_shared<TVLinkService>(std::move(executor), std::move(seams), options);
}

}  // namespace velmora::test_support
