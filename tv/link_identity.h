#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "base/secret_store.h"

namespace velmora {

// This computer's identity on the link: one lasting P-256 signing key in the secret
// store, a fresh self-signed certificate for every opening of a link, and the key
// fingerprint (64 lower-case hex digits of the SHA-256 of a P-256 key's DER
// SubjectPublicKeyInfo) by which both sides are recognised.
//
// The key never reaches a log or an error text.

using DerBytes = std::vector<std::uint8_t>;

struct PKeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct X509Free {
    void operator()(X509* certificate) const { X509_free(certificate); }
};
using PKeyPointer = std::shared_ptr<EVP_PKEY>;
using X509Pointer = std::unique_ptr<X509, X509Free>;

inline constexpr const char* linkIdentityService = "eu.vexo.VelmoraCompanion.link-identity";
inline constexpr const char* linkIdentityAccount = "identity";
inline constexpr const char* linkIdentityLabel = "Velmora link key";
inline constexpr const char* linkCommonName = "Velmora Companion";

struct LinkIdentity {
    PKeyPointer key;  // P-256, with its private scalar
    std::string commonName;
};

// The certificate or the TLS identity can't be made from the key.
class LinkTLSError : public std::runtime_error {
public:
    LinkTLSError() : std::runtime_error("identity") {}
};

// The key stored under `service`, or a new one stored in its place when there is none or
// it is not a 32-byte P-256 scalar. A failed store of the new key is logged and the key
// serves this process only. Throws SecretStoreError when the store refuses its item file.
LinkIdentity loadLinkIdentity(SecretStore& store, const std::string& service, const std::string& commonName);

// A P-256 key from its 32-byte big-endian private scalar; nothing when out of range.
PKeyPointer p256KeyFromScalar(std::span<const std::uint8_t> scalar);
PKeyPointer newP256Key();
DerBytes p256PrivateScalar(const EVP_PKEY& key);

// SubjectPublicKeyInfo of a P-256 key with its uncompressed point (91 bytes): nothing
// for any other key.
std::optional<DerBytes> p256SubjectPublicKeyInfo(const EVP_PKEY& key);
std::optional<std::string> publicKeyFingerprint(const EVP_PKEY& key);
std::optional<std::string> certificateKeyFingerprint(const X509& certificate);
std::string lowercaseHex(std::span<const std::uint8_t> bytes);

// A new certificate (new serial number and signature) for the key. Throws LinkTLSError.
DerBytes makeSelfSignedCertificate(const EVP_PKEY& key, const std::string& commonName);

// What an opening of a link presents: a new certificate and the key.
struct TLSIdentity {
    std::shared_ptr<X509> certificate;
    PKeyPointer key;
};
TLSIdentity makeTLSIdentity(const LinkIdentity& identity);

// The DER writer of the certificate (distinguished encoding of the few types used).
DerBytes derTLV(std::uint8_t tag, std::span<const std::uint8_t> content);
DerBytes derLength(std::size_t count);
DerBytes derInteger(std::span<const std::uint8_t> bytes);
// Throws std::invalid_argument for fewer than two arcs or a first byte above 255.
DerBytes derObjectIdentifier(std::span<const std::uint64_t> arcs);
DerBytes derBitString(std::span<const std::uint8_t> bytes, std::uint8_t unusedBits);
DerBytes derConstructed(const std::vector<DerBytes>& elements, std::uint8_t tag);
DerBytes derString(std::string_view text, std::uint8_t tag);
DerBytes randomSerialNumber();
DerBytes concatenatedData(std::span<const std::uint8_t> first, std::span<const std::uint8_t> second);

}  // namespace velmora
