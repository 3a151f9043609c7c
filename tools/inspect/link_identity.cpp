#include "tv/link_identity.h"

#include <nlohmann/json.hpp>

#include <iostream>
#include <stdexcept>

#include "base/base64.h"
#include "base/secret_store.h"
#include "tools/inspect/command.h"

namespace velmora::inspect {
namespace {

// link-identity [--certificate]: this computer's link key fingerprint (the key is made
// and stored on first use), and with --certificate a new certificate of it.
int runLinkIdentity(const std::vector<std::string>& args) {
    const bool withCertificate = args.size() == 1 && args[0] == "--certificate";
    if (!args.empty() && !withCertificate) throw std::invalid_argument("usage: link-identity [--certificate]");
    try {
        FileSecretStore store(FileSecretStore::standardRoot());
        const LinkIdentity identity = loadLinkIdentity(store, linkIdentityService, linkCommonName);
        nlohmann::json line{{"fingerprint", publicKeyFingerprint(*identity.key).value_or("")}};
        if (withCertificate)
            line["certificate"] = base64Encode(makeSelfSignedCertificate(*identity.key, identity.commonName));
        std::cout << line.dump() << '\n';
        return 0;
    } catch (const SecretStoreError& error) {
        std::cout << nlohmann::json{{"error", error.sentence()}}.dump() << '\n';
        return 1;
    }
}

const Registration linkIdentityCommand{"link-identity", "[--certificate]", runLinkIdentity};

}  // namespace
}  // namespace velmora::inspect
