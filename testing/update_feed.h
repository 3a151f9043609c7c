#pragma once

// A signed update on a loopback HTTPS feed (testing/https_file_server.h): a
// folder packed as the feed's archive, and the feed's JSON that offers it.
//
//   publishUpdate(server, offerUpdate(server, folder, "1.1"));

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/base64.h"
#include "testing/https_file_server.h"

namespace velmora::test_support {

inline std::string sha256Hex(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) text += {digits[digest[i] >> 4], digits[digest[i] & 15]};
    return text;
}

// Packs `source` as "update.tar.gz" of the feed (`tarOptions` name the members
// instead of "." when given) and returns the feed's JSON offering it as `version`,
// with its size, SHA-256 and the server's Ed25519 signature.
inline nlohmann::json offerUpdate(const HttpsFileServer& server, const std::filesystem::path& source,
                                  const std::string& version, const std::string& tarOptions = "") {
    const std::filesystem::path archive = server.files() / "update.tar.gz";
    const std::string pack = "cd '" + source.string() + "' && tar -czf '" + archive.string() + "' " + tarOptions +
                             " " + (tarOptions.empty() ? "." : "");
    EXPECT_EQ(std::system(pack.c_str()), 0) << pack;
    const std::string bytes = HttpsFileServer::read(archive);
    const std::string signature = server.sign(archive);
    return {{"version", version},
            {"build", "8"},
            {"archive", server.url("/update.tar.gz")},
            {"size", bytes.size()},
            {"sha256", sha256Hex(bytes)},
            {"signature",
             base64Encode({reinterpret_cast<const std::uint8_t*>(signature.data()), signature.size()})}};
}

inline void publishUpdate(const HttpsFileServer& server, const nlohmann::json& feed) {
    std::ofstream(server.files() / "feed.json") << feed.dump();
}

}  // namespace velmora::test_support
