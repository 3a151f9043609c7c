/*
 * Keeps a P-256 key in a secret store and wraps it in a self-signed X.509 certificate for TLS.
 * `loadLinkIdentity` rebuilds the key from its stored 32-byte private scalar or makes and stores a
 * new one; `makeTLSIdentity` then builds a certificate for that key, assembling the DER from the
 * inside out with the small `der…` functions, signs it and has OpenSSL parse the result. Each
 * certificate gets a new random serial number, but fingerprints cover only the public key and so
 * stay the same as long as the key does.
 */
#include "tv/link_identity.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/ec.h>
#include <openssl/obj_mac.h>
#include <openssl/objects.h>
#include <openssl/param_build.h>
#include <openssl/rand.h>

#include <array>
#include <stdexcept>

#include "base/log.h"

namespace velmora {
namespace {

// Wipes the number before freeing it, because private scalars pass through this type too.
struct BNFree {
    void operator()(BIGNUM* number) const { BN_clear_free(number); }
};
using BNPointer = std::unique_ptr<BIGNUM, BNFree>;

// The fixed start of a P-256 SubjectPublicKeyInfo: SEQUENCE { SEQUENCE { id-ecPublicKey,
// prime256v1 }, BIT STRING (0 unused bits) { 04 X Y } }.
constexpr std::array<std::uint8_t, 26> p256InfoPrefix{0x30, 0x59, 0x30, 0x13, 0x06, 0x07, 0x2a, 0x86, 0x48,
                                                      0xce, 0x3d, 0x02, 0x01, 0x06, 0x08, 0x2a, 0x86, 0x48,
                                                      0xce, 0x3d, 0x03, 0x01, 0x07, 0x03, 0x42, 0x00};

constexpr std::uint64_t ecdsaWithSHA256[] = {1, 2, 840, 10045, 4, 3, 2};
constexpr std::uint64_t commonNameArc[] = {2, 5, 4, 3};
constexpr std::uint64_t basicConstraintsArc[] = {2, 5, 29, 19};
constexpr std::uint64_t keyUsageArc[] = {2, 5, 29, 15};
constexpr std::uint64_t extKeyUsageArc[] = {2, 5, 29, 37};
constexpr std::uint64_t serverAuthArc[] = {1, 3, 6, 1, 5, 5, 7, 3, 1};
constexpr std::uint64_t clientAuthArc[] = {1, 3, 6, 1, 5, 5, 7, 3, 2};

// Key providers may report the curve under its NIST name, "P-256", or as "prime256v1", so the name
// is looked up in more than one table. The key type is checked first, since other key types have
// no such group.
bool isP256(const EVP_PKEY& key) {
    if (!EVP_PKEY_is_a(&key, "EC")) return false;
    char group[64] = {};
    std::size_t length = 0;
    if (EVP_PKEY_get_group_name(&key, group, sizeof group, &length) != 1) return false;
    return OBJ_txt2nid(group) == NID_X9_62_prime256v1 || OBJ_sn2nid(group) == NID_X9_62_prime256v1 ||
           EC_curve_nist2nid(group) == NID_X9_62_prime256v1;
}

// Always gives 32 bytes, padded with zeros in front. About one coordinate in 256 begins with a
// zero byte, which a plain conversion would drop, and the public point would then be too short.
std::optional<DerBytes> coordinate(const EVP_PKEY& key, const char* name) {
    BIGNUM* raw = nullptr;
    if (EVP_PKEY_get_bn_param(&key, name, &raw) != 1) return std::nullopt;
    BNPointer number(raw);
    DerBytes bytes(32);
    if (BN_bn2binpad(number.get(), bytes.data(), 32) != 32) return std::nullopt;
    return bytes;
}

// DER allows only FF for true; BER would take any value but zero.
DerBytes derBoolean(bool value) {
    return derTLV(0x01, std::array<std::uint8_t, 1>{value ? std::uint8_t{0xFF} : std::uint8_t{0}});
}

DerBytes derOctetString(std::span<const std::uint8_t> bytes) { return derTLV(0x04, bytes); }

DerBytes oid(std::span<const std::uint64_t> arcs) { return derObjectIdentifier(arcs); }

// An X.509 name is a SEQUENCE of SETs of attributes; this one has a single SET with a single
// attribute, the common name as a UTF8String (0x0C).
DerBytes name(const std::string& commonName) {
    const DerBytes attribute = derConstructed({oid(commonNameArc), derString(commonName, 0x0C)}, 0x30);
    return derConstructed({derConstructed({attribute}, 0x31)}, 0x30);
}

DerBytes extensions() {
    // The empty SEQUENCE leaves out the CA flag, whose default is false, so the certificate can't
    // issue others. The boolean marks the extension as critical.
    const DerBytes basicConstraints =
        derConstructed({oid(basicConstraintsArc), derBoolean(true), derOctetString(derConstructed({}, 0x30))}, 0x30);
    // Only the first bit, digitalSignature, is set. The other 7 bits of the byte are declared
    // unused, because DER drops trailing zero bits from such a list.
    const DerBytes keyUsage = derConstructed(
        {oid(keyUsageArc), derBoolean(true), derOctetString(derBitString(std::array<std::uint8_t, 1>{0x80}, 7))}, 0x30);
    // Both purposes are listed, so the same certificate serves at either end of a TLS connection.
    // Without the boolean the extension is not critical.
    const DerBytes extKeyUsage = derConstructed(
        {oid(extKeyUsageArc), derOctetString(derConstructed({oid(serverAuthArc), oid(clientAuthArc)}, 0x30))}, 0x30);
    // 0xA3 is the explicit context tag [3] under which a certificate carries its extensions.
    return derTLV(0xA3, derConstructed({basicConstraints, keyUsage, extKeyUsage}, 0x30));
}

DerBytes sign(const EVP_PKEY& key, std::span<const std::uint8_t> data) {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    std::size_t length = 0;
    if (!context ||
        EVP_DigestSignInit_ex(context.get(), nullptr, "SHA256", nullptr, nullptr, const_cast<EVP_PKEY*>(&key),
                              nullptr) != 1 ||
        EVP_DigestSign(context.get(), nullptr, &length, data.data(), data.size()) != 1)
        throw LinkTLSError();
    DerBytes signature(length);
    if (EVP_DigestSign(context.get(), signature.data(), &length, data.data(), data.size()) != 1) throw LinkTLSError();
    signature.resize(length);
    return signature;
}

}  // namespace

// Lengths below 128 take one byte. Longer ones begin with 0x80 plus the number of length bytes,
// then the length with its highest byte first: 300 becomes 82 01 2C.
DerBytes derLength(std::size_t count) {
    if (count < 128) return {static_cast<std::uint8_t>(count)};
    DerBytes digits;
    for (std::size_t rest = count; rest > 0; rest >>= 8) digits.insert(digits.begin(), static_cast<std::uint8_t>(rest));
    digits.insert(digits.begin(), static_cast<std::uint8_t>(0x80 | digits.size()));
    return digits;
}

DerBytes derTLV(std::uint8_t tag, std::span<const std::uint8_t> content) {
    DerBytes bytes{tag};
    const DerBytes length = derLength(content.size());
    bytes.reserve(1 + length.size() + content.size());
    bytes.insert(bytes.end(), length.begin(), length.end());
    bytes.insert(bytes.end(), content.begin(), content.end());
    return bytes;
}

// Takes an unsigned big-endian number. DER wants the shortest form, so leading zeros go, but DER
// integers are signed, so one zero comes back when the top bit is set: 00 80 becomes 02 02 00 80.
// Empty or all-zero input becomes 02 01 00.
DerBytes derInteger(std::span<const std::uint8_t> bytes) {
    std::size_t first = 0;
    while (first < bytes.size() && bytes[first] == 0) ++first;
    DerBytes content(bytes.begin() + static_cast<std::ptrdiff_t>(first), bytes.end());
    if (content.empty() || (content.front() & 0x80) != 0) content.insert(content.begin(), 0x00);
    return derTLV(0x02, content);
}

DerBytes derObjectIdentifier(std::span<const std::uint64_t> arcs) {
    // The first two arcs share one byte, 40 times the first plus the second, so 2.5 becomes 85
    // (0x55). Limiting each arc first keeps the sum itself from overflowing.
    if (arcs.size() < 2 || arcs[0] > 6 || arcs[1] > 255 || 40 * arcs[0] + arcs[1] > 255)
        throw std::invalid_argument("object identifier out of range");
    DerBytes content{static_cast<std::uint8_t>(40 * arcs[0] + arcs[1])};
    for (std::size_t i = 2; i < arcs.size(); ++i) {
        // Seven bits to a byte, highest group first, with the top bit set on all but the last: 840
        // is 6 · 128 + 72 and becomes 86 48.
        DerBytes groups{static_cast<std::uint8_t>(arcs[i] & 0x7F)};
        for (std::uint64_t rest = arcs[i] >> 7; rest > 0; rest >>= 7)
            groups.insert(groups.begin(), static_cast<std::uint8_t>(0x80 | (rest & 0x7F)));
        content.insert(content.end(), groups.begin(), groups.end());
    }
    return derTLV(0x06, content);
}

DerBytes derBitString(std::span<const std::uint8_t> bytes, std::uint8_t unusedBits) {
    DerBytes content{unusedBits};
    content.insert(content.end(), bytes.begin(), bytes.end());
    return derTLV(0x03, content);
}

// Joins the elements in the given order. DER wants the members of a SET OF sorted, so a caller
// that passes several under 0x31 has to order them itself. No elements give an empty value.
DerBytes derConstructed(const std::vector<DerBytes>& elements, std::uint8_t tag) {
    DerBytes content;
    for (const auto& element : elements) content.insert(content.end(), element.begin(), element.end());
    return derTLV(tag, content);
}

DerBytes derString(std::string_view text, std::uint8_t tag) {
    return derTLV(tag, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

DerBytes randomSerialNumber() {
    DerBytes bytes(16);
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) throw LinkTLSError();
    // Brings the first byte into the range 0x40 to 0x7F, for example E5 to 65. The number is then
    // positive and never starts with a zero byte, so `derInteger` neither strips nor pads it and
    // every serial number has 16 bytes.
    bytes[0] = static_cast<std::uint8_t>((bytes[0] & 0x3F) | 0x40);
    return derInteger(bytes);
}

DerBytes concatenatedData(std::span<const std::uint8_t> first, std::span<const std::uint8_t> second) {
    DerBytes bytes(first.begin(), first.end());
    bytes.insert(bytes.end(), second.begin(), second.end());
    return bytes;
}

std::string lowercaseHex(std::span<const std::uint8_t> bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(2 * bytes.size());
    for (std::uint8_t byte : bytes) {
        text += digits[byte >> 4];
        text += digits[byte & 0xF];
    }
    return text;
}

// The prefix contains fixed lengths that fit only an uncompressed point of 65 bytes: the 0x04 mark
// and two coordinates of 32. The result is therefore always 91 bytes. Keys on other curves give
// nullopt.
std::optional<DerBytes> p256SubjectPublicKeyInfo(const EVP_PKEY& key) {
    if (!isP256(key)) return std::nullopt;
    const auto x = coordinate(key, OSSL_PKEY_PARAM_EC_PUB_X);
    const auto y = coordinate(key, OSSL_PKEY_PARAM_EC_PUB_Y);
    if (!x || !y) return std::nullopt;
    DerBytes info(p256InfoPrefix.begin(), p256InfoPrefix.end());
    info.push_back(0x04);
    info.insert(info.end(), x->begin(), x->end());
    info.insert(info.end(), y->begin(), y->end());
    return info;
}

// The SHA-256 of the SubjectPublicKeyInfo as 64 lowercase hex digits.
std::optional<std::string> publicKeyFingerprint(const EVP_PKEY& key) {
    const auto info = p256SubjectPublicKeyInfo(key);
    if (!info) return std::nullopt;
    std::array<std::uint8_t, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    if (EVP_Digest(info->data(), info->size(), digest.data(), &length, EVP_sha256(), nullptr) != 1) return std::nullopt;
    return lowercaseHex(std::span(digest.data(), length));
}

std::optional<std::string> certificateKeyFingerprint(const X509& certificate) {
    // Borrowed from the certificate, so it must not be freed here.
    const EVP_PKEY* key = X509_get0_pubkey(&certificate);
    if (!key) return std::nullopt;
    return publicKeyFingerprint(*key);
}

// Accepts scalars from 1 to the group order minus 1, as exactly 32 bytes. Anything else gives
// null, and so does a failure inside OpenSSL; the caller can't tell them apart.
PKeyPointer p256KeyFromScalar(std::span<const std::uint8_t> scalar) {
    if (scalar.size() != 32) return nullptr;
    std::unique_ptr<EC_GROUP, decltype(&EC_GROUP_free)> group(EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1),
                                                              EC_GROUP_free);
    BNPointer secret(BN_bin2bn(scalar.data(), static_cast<int>(scalar.size()), nullptr));
    if (!group || !secret || BN_is_zero(secret.get()) || BN_cmp(secret.get(), EC_GROUP_get0_order(group.get())) >= 0)
        return nullptr;
    // The public point is not derived from the scalar by the key import: compute it here.
    std::unique_ptr<EC_POINT, decltype(&EC_POINT_free)> point(EC_POINT_new(group.get()), EC_POINT_free);
    // With no other point given, this multiplies the curve's generator by the scalar, which is the
    // public key.
    if (!point || EC_POINT_mul(group.get(), point.get(), secret.get(), nullptr, nullptr, nullptr) != 1) return nullptr;
    std::array<std::uint8_t, 65> publicPoint{};
    if (EC_POINT_point2oct(group.get(), point.get(), POINT_CONVERSION_UNCOMPRESSED, publicPoint.data(),
                           publicPoint.size(), nullptr) != publicPoint.size())
        return nullptr;

    std::unique_ptr<OSSL_PARAM_BLD, decltype(&OSSL_PARAM_BLD_free)> builder(OSSL_PARAM_BLD_new(), OSSL_PARAM_BLD_free);
    // The builder only refers to the scalar and the point until `OSSL_PARAM_BLD_to_param` copies
    // them, so both have to outlive that call.
    if (!builder || OSSL_PARAM_BLD_push_utf8_string(builder.get(), OSSL_PKEY_PARAM_GROUP_NAME, "prime256v1", 0) != 1 ||
        OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_PRIV_KEY, secret.get()) != 1 ||
        OSSL_PARAM_BLD_push_octet_string(builder.get(), OSSL_PKEY_PARAM_PUB_KEY, publicPoint.data(),
                                         publicPoint.size()) != 1)
        return nullptr;
    std::unique_ptr<OSSL_PARAM, decltype(&OSSL_PARAM_free)> params(OSSL_PARAM_BLD_to_param(builder.get()),
                                                                   OSSL_PARAM_free);
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(
        EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr), EVP_PKEY_CTX_free);
    EVP_PKEY* key = nullptr;
    if (!params || !context || EVP_PKEY_fromdata_init(context.get()) != 1 ||
        EVP_PKEY_fromdata(context.get(), &key, EVP_PKEY_KEYPAIR, params.get()) != 1)
        return nullptr;
    return PKeyPointer(key, PKeyFree{});
}

PKeyPointer newP256Key() {
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    if (!key) throw LinkTLSError();
    return PKeyPointer(key, PKeyFree{});
}

// The fixed width matches what `p256KeyFromScalar` accepts; a shorter scalar would be refused at
// the next load. The caller has to wipe the returned bytes. A key without its private part throws.
DerBytes p256PrivateScalar(const EVP_PKEY& key) {
    BIGNUM* raw = nullptr;
    if (EVP_PKEY_get_bn_param(&key, OSSL_PKEY_PARAM_PRIV_KEY, &raw) != 1) throw LinkTLSError();
    BNPointer secret(raw);
    DerBytes scalar(32);
    if (BN_bn2binpad(secret.get(), scalar.data(), 32) != 32) throw LinkTLSError();
    return scalar;
}

LinkIdentity loadLinkIdentity(SecretStore& store, const std::string& service, const std::string& commonName) {
    auto stored = store.find(service, linkIdentityAccount);
    // Nothing stored and a stored value that gives no key both leave `key` null and lead to a new
    // one; only the second is logged.
    PKeyPointer key = stored ? p256KeyFromScalar(*stored) : nullptr;
    // The key holds its own copy by now. `OPENSSL_cleanse` is used because a plain memset just
    // before the memory is released may be optimized away.
    if (stored) OPENSSL_cleanse(stored->data(), stored->size());
    if (!key) {
        if (stored) remoteLog().log("The stored link key isn't a P-256 key; making a new one");
        key = newP256Key();
        DerBytes scalar = p256PrivateScalar(*key);
        // Clears out an unusable old value before the new one is added.
        store.removeAll(service, linkIdentityAccount);
        try {
            store.add(service, linkIdentityAccount, linkIdentityLabel, scalar);
        } catch (const SecretStoreError&) {
            OPENSSL_cleanse(scalar.data(), scalar.size());
            throw;
        } catch (const std::exception& error) {
            remoteLog().error("Couldn't store the link key, so it serves this run only: %{public}s",
                              std::string(error.what()));
        }
        OPENSSL_cleanse(scalar.data(), scalar.size());
    }
    return LinkIdentity{std::move(key), commonName};
}

DerBytes makeSelfSignedCertificate(const EVP_PKEY& key, const std::string& commonName) {
    const auto publicKeyInfo = p256SubjectPublicKeyInfo(key);
    if (!publicKeyInfo) throw LinkTLSError();
    const DerBytes algorithm = derConstructed({oid(ecdsaWithSHA256)}, 0x30);
    // The value 2 means X.509 version 3, the first version that allows extensions. 0xA0 is its
    // explicit context tag [0].
    const DerBytes version = derTLV(0xA0, derInteger(std::array<std::uint8_t, 1>{2}));
    // The start is a UTCTime (0x17), whose year has two digits; the end needs the four-digit year
    // of GeneralizedTime (0x18) and is the value X.509 uses for a certificate without a set
    // expiry.
    const DerBytes validity =
        derConstructed({derString("000101000000Z", 0x17), derString("99991231235959Z", 0x18)}, 0x30);
    // The order of the fields is fixed by X.509. The name appears twice, as issuer and as subject,
    // because the certificate vouches for itself.
    const DerBytes tbsCertificate = derConstructed({version, randomSerialNumber(), algorithm, name(commonName),
                                                    validity, name(commonName), *publicKeyInfo, extensions()},
                                                   0x30);
    const DerBytes signature = sign(key, tbsCertificate);
    // The signature covers exactly these `tbsCertificate` bytes, so they go in unchanged, and the
    // algorithm has to be the same as the one inside them.
    return derConstructed({tbsCertificate, algorithm, derBitString(signature, 0)}, 0x30);
}

TLSIdentity makeTLSIdentity(const LinkIdentity& identity) {
    if (!identity.key) throw LinkTLSError();
    const DerBytes der = makeSelfSignedCertificate(*identity.key, identity.commonName);
    // `d2i_X509` moves the pointer it is given past what it has read, so it gets a separate one.
    const unsigned char* cursor = der.data();
    X509* certificate = d2i_X509(nullptr, &cursor, static_cast<long>(der.size()));
    if (!certificate) throw LinkTLSError();
    // The key is shared with `identity`, not copied, while the certificate gets an owner of its
    // own.
    return TLSIdentity{std::shared_ptr<X509>(certificate, X509Free{}), identity.key};
}

}  // namespace velmora
