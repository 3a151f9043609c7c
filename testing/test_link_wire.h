#pragma once

// What the test stand-ins for the Velmora app's link port share: a TLS server
// context of their own (made with OpenSSL's X509 API, apart from the program's
// link code) and the link's frame layout.

#include <nlohmann/json.hpp>
#include <openssl/ssl.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace velmora::test_support {

// SHA-256 of the key's DER SubjectPublicKeyInfo, lower-case hex; empty when it has none.
std::string publicKeyFingerprint(EVP_PKEY* key);

struct TestServerIdentity {
    const char* commonName = "Test TV";
    long serial = 1;
    bool rsa = false;        // RSA 2048 instead of P-256
    bool tls12Only = false;  // TLS 1.2 at most instead of 1.3 at least
};

// A server context with a new self-signed certificate that asks every client for
// one and accepts any. `fingerprint` gets the key's fingerprint. The caller frees it.
SSL_CTX* makeTestServerContext(const TestServerIdentity& identity, std::string& fingerprint);

// Appends `value` as four big-endian bytes.
void appendBigEndian32(std::string& bytes, std::uint32_t value);

// The big-endian 32-bit value at `offset`.
std::uint32_t readBigEndian32(const std::string& bytes, std::size_t offset);

// A link frame: total length, header length, JSON header, body.
std::string encodeTestFrame(const nlohmann::json& header, const std::string& body);

}  // namespace velmora::test_support
