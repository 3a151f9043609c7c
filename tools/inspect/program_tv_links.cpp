#include <boost/asio/any_io_executor.hpp>

#include "tools/inspect/tv_target.h"
#include "tv/link_identity.h"
#include "tv/tv_link_service.h"

namespace velmora::inspect {

std::shared_ptr<TVLinks> makeProgramTVLinks(asio::any_io_executor executor, SecretStore& secrets) {
    // The caller's store outlives the command's links; share it without owning it.
    std::shared_ptr<SecretStore> store(std::shared_ptr<SecretStore>{}, &secrets);
    TVLinkService::Seams seams{[store] { return loadLinkIdentity(*store, linkIdentityService, linkCommonName); },
                               store, pairingComputerName};
    return std::make_shared<TVLinkService>(std::move(executor), std::move(seams));
}

}  // namespace velmora::inspect
