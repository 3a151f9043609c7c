/*
 * Gives a test TLS peer its identity and its framing. makeTestServerContext() makes a new key and
 * certificate for each call and reports the key through publicKeyFingerprint(), so a test can
 * compare it with what the other side saw. encodeTestFrame() writes its two lengths with
 * appendBigEndian32(), which readBigEndian32() reverses.
 */
#include "testing/test_link_wire.h"

#include <openssl/evp.h>
#include <openssl/x509.h>

namespace velmora::test_support {
namespace {

std::string sha256Hex(const unsigned char* data, std::size_t size) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(data, size, digest, &length, EVP_sha256(), nullptr);
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        // The high half comes first: 0xA3 becomes "a3".
        text += digits[digest[i] >> 4];
        text += digits[digest[i] & 0xF];
    }
    return text;
}

// Returning 1 tells OpenSSL to go on whatever its chain check found, so a self-signed client
// certificate completes the handshake.
int acceptAny(int, X509_STORE_CTX*) { return 1; }

}  // namespace

std::string publicKeyFingerprint(EVP_PKEY* key) {
    unsigned char* info = nullptr;
    // With `info` null, OpenSSL allocates the buffer, which the caller then has to release.
    const int length = i2d_PUBKEY(key, &info);
    if (length <= 0) return {};
    std::string text = sha256Hex(info, static_cast<std::size_t>(length));
    OPENSSL_free(info);
    return text;
}

SSL_CTX* makeTestServerContext(const TestServerIdentity& identity, std::string& fingerprint) {
    EVP_PKEY* key = identity.rsa ? EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", std::size_t{2048})
                                 : EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    X509* certificate = X509_new();
    X509_set_version(certificate, X509_VERSION_3);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), identity.serial);
    // Valid from an hour ago to an hour ahead, which leaves room for clocks that differ a little.
    X509_gmtime_adj(X509_getm_notBefore(certificate), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate), 3600);
    X509_NAME* name = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(identity.commonName),
                               -1, -1, 0);
    X509_set_issuer_name(certificate, name);
    X509_set_pubkey(certificate, key);
    // The signature covers the fields set above, so signing comes after them all.
    X509_sign(certificate, key, EVP_sha256());
    fingerprint = publicKeyFingerprint(key);

    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    if (identity.tls12Only) {
        SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
        SSL_CTX_set_max_proto_version(context, TLS1_2_VERSION);
    } else {
        SSL_CTX_set_min_proto_version(context, TLS1_3_VERSION);
    }
    SSL_CTX_use_certificate(context, certificate);
    SSL_CTX_use_PrivateKey(context, key);
    // The first flag asks for a client certificate; the second ends the handshake when none is
    // sent.
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, acceptAny);
    // A TLS 1.3 server would otherwise send session tickets after the handshake.
    SSL_CTX_set_num_tickets(context, 0);
    // The context holds its own references, so these calls drop only the local ones.
    X509_free(certificate);
    EVP_PKEY_free(key);
    return context;
}

// 258, which is 0x00000102, is appended as 00 00 01 02.
void appendBigEndian32(std::string& bytes, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) bytes += static_cast<char>(value >> shift);
}

// The caller must make sure that four bytes exist from `offset` on. The cast keeps bytes from 0x80
// up from being sign-extended into the higher bits.
std::uint32_t readBigEndian32(const std::string& bytes, std::size_t offset) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<unsigned char>(bytes[offset + i]);
    return value;
}

std::string encodeTestFrame(const nlohmann::json& header, const std::string& body) {
    const std::string text = header.dump();
    std::string bytes;
    // The total counts the header length field but not itself: header "{}" with a 3-byte body
    // gives 4 + 2 + 3 = 9, in a frame of 13 bytes.
    appendBigEndian32(bytes, static_cast<std::uint32_t>(4 + text.size() + body.size()));
    appendBigEndian32(bytes, static_cast<std::uint32_t>(text.size()));
    return bytes + text + body;
}

}  // namespace velmora::test_support
