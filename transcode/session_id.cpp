/*
 * Turns a source and an encoding plan into a short text id. The source's stamp, the plan's
 * fingerprint and the encoder name are joined by "|" and hashed, so a change in any of them gives
 * another id.
 */
#include "transcode/session_id.h"

#include <openssl/evp.h>

#include <sys/stat.h>

#include <charconv>
#include <cstdio>

#include "base/reference_date.h"

namespace velmora {

std::string sourceStampText(const std::string& source) {
    std::string size = "0";
    std::string modified = "0.0";
    struct stat status {};
    // Only absolute paths are looked up; a URL keeps the defaults and ends in "|0|0.0".
    if (source.starts_with('/') && ::stat(source.c_str(), &status) == 0) {
        size = std::to_string(static_cast<long long>(status.st_size));
        modified =
            secondsText(static_cast<double>(status.st_mtim.tv_sec) + static_cast<double>(status.st_mtim.tv_nsec) / 1e9);
    }
    return source + "|" + size + "|" + modified;
}

std::string transcodeSessionIDText(const std::string& source, const TranscodePlan& plan, std::string_view encoderName) {
    return sourceStampText(source) + "|" + planFingerprint(plan) + "|" + std::string(encoderName);
}

std::string transcodeSessionID(const std::string& source, const TranscodePlan& plan, std::string_view encoderName) {
    return sha256Prefix(transcodeSessionIDText(source, plan, encoderName), 10);
}

std::string sha256Prefix(std::string_view text, std::size_t bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // A failed digest gives an empty string. Asking for more than 32 bytes gives 64 digits, the
    // whole hash.
    if (EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr) != 1) length = 0;
    std::string hex;
    for (std::size_t i = 0; i < bytes && i < length; ++i) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", digest[i]);
        hex += pair;
    }
    return hex;
}

}  // namespace velmora
