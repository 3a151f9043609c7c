/*
 * Converts between bytes and padded base64 text through OpenSSL's block functions, sizing the
 * output beforehand because those functions don't check its room.
 */
#include "base/base64.h"

#include <openssl/evp.h>

namespace velmora {

std::string base64Encode(std::span<const std::uint8_t> bytes) {
    // Each started group of three bytes takes four characters: 5 bytes give 4 * ((5 + 2) / 3) = 8.
    std::string text(4 * ((bytes.size() + 2) / 3), '\0');
    const int length =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), bytes.data(), static_cast<int>(bytes.size()));
    text.resize(static_cast<size_t>(length));
    return text;
}

std::optional<std::vector<std::uint8_t>> base64Decode(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::vector<std::uint8_t> bytes(3 * (text.size() / 4));
    const int length = EVP_DecodeBlock(bytes.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                       static_cast<int>(text.size()));
    if (length < 0) return std::nullopt;
    // EVP_DecodeBlock counts the padding as zero bytes.
    size_t padding = 0;
    if (!text.empty() && text.back() == '=') ++padding;
    if (text.size() > 1 && text[text.size() - 2] == '=') ++padding;
    // "TQ==" decodes to 3 bytes, of which 2 are padding, leaving the single byte "M".
    bytes.resize(static_cast<size_t>(length) - padding);
    return bytes;
}

}  // namespace velmora
