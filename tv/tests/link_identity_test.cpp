#include "tv/link_identity.h"

#include <gtest/gtest.h>
#include <openssl/x509v3.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "base/base64.h"
#include "base/log.h"
#include "testing/temporary_folder.h"

namespace velmora {
namespace {

std::string hex(const DerBytes& bytes) {
    std::string text;
    char digits[4];
    for (auto byte : bytes) {
        std::snprintf(digits, sizeof digits, "%02X ", byte);
        text += digits;
    }
    if (!text.empty()) text.pop_back();
    return text;
}

TEST(DerWriter, EncodesTheDistinguishedForms) {
    struct Case {
        DerBytes encoded;
        std::string expected;
    };
    const std::uint64_t ecdsa[] = {1, 2, 840, 10045, 4, 3, 2};
    const std::uint64_t small[] = {2, 5, 4, 3};
    const Case cases[] = {
        {derLength(0), "00"},
        {derLength(127), "7F"},
        {derLength(128), "81 80"},
        {derLength(255), "81 FF"},
        {derLength(256), "82 01 00"},
        {derLength(300), "82 01 2C"},
        {derLength(0x10000), "83 01 00 00"},
        {derInteger(DerBytes{0x00, 0x80}), "02 02 00 80"},
        {derInteger(DerBytes{0x00, 0x00}), "02 01 00"},
        {derInteger(DerBytes{}), "02 01 00"},
        {derInteger(DerBytes{0x01}), "02 01 01"},
        {derInteger(DerBytes{0x80}), "02 02 00 80"},
        {derInteger(DerBytes{0x00, 0x7F, 0xFF}), "02 02 7F FF"},
        {derObjectIdentifier(ecdsa), "06 08 2A 86 48 CE 3D 04 03 02"},
        {derObjectIdentifier(small), "06 03 55 04 03"},
        {derBitString(DerBytes{0x80}, 7), "03 02 07 80"},
        {derConstructed({}, 0x30), "30 00"},
        {derConstructed({derInteger(DerBytes{1}), derInteger(DerBytes{2})}, 0x31), "31 06 02 01 01 02 01 02"},
        {derString("Zz", 0x0C), "0C 02 5A 7A"},
        {derTLV(0x04, DerBytes(200, 0)).size() == 203 ? DerBytes{1} : DerBytes{0}, "01"},
        {concatenatedData(DerBytes{1, 2}, DerBytes{3}), "01 02 03"},
    };
    for (const auto& testCase : cases) EXPECT_EQ(hex(testCase.encoded), testCase.expected);

    const std::uint64_t oneArc[] = {1};
    const std::uint64_t firstTooLarge[] = {2, 216};
    EXPECT_THROW(derObjectIdentifier(oneArc), std::invalid_argument);
    EXPECT_THROW(derObjectIdentifier(firstTooLarge), std::invalid_argument);
}

TEST(DerWriter, SerialNumbersArePositiveSixteenByteIntegers) {
    for (int i = 0; i < 200; ++i) {
        const DerBytes serial = randomSerialNumber();
        ASSERT_EQ(serial.size(), 18u);
        EXPECT_EQ(serial[0], 0x02);
        EXPECT_EQ(serial[1], 16);
        EXPECT_GE(serial[2], 0x40);
        EXPECT_LE(serial[2], 0x7F);
    }
}

struct ParsedCertificate {
    X509Pointer certificate;
    DerBytes der;
};

ParsedCertificate parse(DerBytes der) {
    const unsigned char* cursor = der.data();
    X509* certificate = d2i_X509(nullptr, &cursor, static_cast<long>(der.size()));
    EXPECT_NE(certificate, nullptr);
    EXPECT_EQ(cursor, der.data() + der.size()) << "nothing after the certificate";
    return {X509Pointer(certificate), std::move(der)};
}

DerBytes derOf(const ASN1_STRING* string) {
    return DerBytes(ASN1_STRING_get0_data(string), ASN1_STRING_get0_data(string) + ASN1_STRING_length(string));
}

TEST(SelfSignedCertificate, ParsesVerifiesAndDiffersOnlyInSerialAndSignature) {
    const PKeyPointer key = newP256Key();
    const auto first = parse(makeSelfSignedCertificate(*key, "Velmora Companion"));
    const auto second = parse(makeSelfSignedCertificate(*key, "Velmora Companion"));
    ASSERT_TRUE(first.certificate && second.certificate);
    X509* certificate = first.certificate.get();

    EXPECT_EQ(X509_get_version(certificate), 2) << "X.509 version 3";
    EXPECT_EQ(X509_verify(certificate, X509_get0_pubkey(certificate)), 1) << "signed with its own key";
    EXPECT_EQ(X509_get_signature_nid(certificate), NID_ecdsa_with_SHA256);
    char common[64] = {};
    X509_NAME_get_text_by_NID(X509_get_subject_name(certificate), NID_commonName, common, sizeof common);
    EXPECT_STREQ(common, "Velmora Companion");
    EXPECT_EQ(X509_NAME_cmp(X509_get_subject_name(certificate), X509_get_issuer_name(certificate)), 0);
    EXPECT_EQ(X509_get_key_usage(certificate), static_cast<std::uint32_t>(KU_DIGITAL_SIGNATURE));
    EXPECT_EQ(X509_get_extended_key_usage(certificate), static_cast<std::uint32_t>(XKU_SSL_SERVER | XKU_SSL_CLIENT));
    EXPECT_EQ(X509_check_ca(certificate), 0) << "not a certificate authority";
    EXPECT_EQ(ASN1_TIME_cmp_time_t(X509_get0_notBefore(certificate), 946684800), 0) << "1 January 2000";
    EXPECT_EQ(X509_get0_notAfter(certificate)->type, V_ASN1_GENERALIZEDTIME);
    EXPECT_EQ(certificateKeyFingerprint(*certificate), publicKeyFingerprint(*key));

    EXPECT_NE(derOf(X509_get0_serialNumber(certificate)), derOf(X509_get0_serialNumber(second.certificate.get())));
    const ASN1_BIT_STRING* firstSignature = nullptr;
    const ASN1_BIT_STRING* secondSignature = nullptr;
    X509_get0_signature(&firstSignature, nullptr, certificate);
    X509_get0_signature(&secondSignature, nullptr, second.certificate.get());
    EXPECT_NE(derOf(firstSignature), derOf(secondSignature));
    // Everything but the serial number is the same in both.
    X509_set_serialNumber(second.certificate.get(), X509_get_serialNumber(certificate));
    unsigned char* firstTBS = nullptr;
    unsigned char* secondTBS = nullptr;
    const int firstLength = i2d_re_X509_tbs(certificate, &firstTBS);
    const int secondLength = i2d_re_X509_tbs(second.certificate.get(), &secondTBS);
    EXPECT_EQ(DerBytes(firstTBS, firstTBS + firstLength), DerBytes(secondTBS, secondTBS + secondLength));
    OPENSSL_free(firstTBS);
    OPENSSL_free(secondTBS);
}

TEST(KeyFingerprint, IsTheHashOfTheUncompressedKeyInfo) {
    const PKeyPointer key = newP256Key();
    const auto fingerprint = publicKeyFingerprint(*key);
    ASSERT_TRUE(fingerprint);
    EXPECT_EQ(fingerprint->size(), 64u);
    EXPECT_EQ(fingerprint->find_first_not_of("0123456789abcdef"), std::string::npos);

    // OpenSSL's own encoding of the same key agrees while its point is uncompressed.
    unsigned char* info = nullptr;
    const int length = i2d_PUBKEY(key.get(), &info);
    ASSERT_EQ(length, 91);
    EXPECT_EQ(DerBytes(info, info + length), p256SubjectPublicKeyInfo(*key));
    OPENSSL_free(info);

    // A compressed point is still hashed uncompressed.
    EVP_PKEY* compressed = EVP_PKEY_dup(key.get());
    ASSERT_TRUE(compressed);
    EVP_PKEY_set_utf8_string_param(compressed, "point-format", "compressed");
    EXPECT_EQ(publicKeyFingerprint(*compressed), fingerprint);
    EVP_PKEY_free(compressed);

    EVP_PKEY* rsa = EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", size_t{2048});
    ASSERT_TRUE(rsa);
    EXPECT_EQ(publicKeyFingerprint(*rsa), std::nullopt);
    EVP_PKEY_free(rsa);
    EVP_PKEY* p384 = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-384");
    ASSERT_TRUE(p384);
    EXPECT_EQ(publicKeyFingerprint(*p384), std::nullopt);
    EVP_PKEY_free(p384);
}

TEST(P256Key, ScalarRoundTripsAndOutOfRangeScalarsAreRefused) {
    const PKeyPointer key = newP256Key();
    const DerBytes scalar = p256PrivateScalar(*key);
    const PKeyPointer again = p256KeyFromScalar(scalar);
    ASSERT_TRUE(again);
    EXPECT_EQ(publicKeyFingerprint(*again), publicKeyFingerprint(*key));
    EXPECT_EQ(p256KeyFromScalar(DerBytes(31, 1)), nullptr);
    EXPECT_EQ(p256KeyFromScalar(DerBytes(33, 1)), nullptr);
    EXPECT_EQ(p256KeyFromScalar(DerBytes(32, 0)), nullptr) << "zero";
    EXPECT_EQ(p256KeyFromScalar(DerBytes(32, 0xFF)), nullptr) << "above the group order";
}

TEST(LoadLinkIdentity, KeepsItsKeyAndReplacesAValueThatIsNoKey) {
    MemorySecretStore store;
    std::vector<std::string> logged;
    LogCapture capture([&](const std::string&, const std::string& message) { logged.push_back(message); });

    const LinkIdentity first = loadLinkIdentity(store, linkIdentityService, linkCommonName);
    const auto item = store.item(linkIdentityService, "identity");
    ASSERT_TRUE(item);
    EXPECT_EQ(item->label, "Velmora link key");
    EXPECT_EQ(item->value.size(), 32u);
    EXPECT_EQ(first.commonName, "Velmora Companion");
    const LinkIdentity second = loadLinkIdentity(store, linkIdentityService, linkCommonName);
    EXPECT_EQ(publicKeyFingerprint(*second.key), publicKeyFingerprint(*first.key));

    store.add(linkIdentityService, "identity", "Velmora link key", DerBytes(31, 9));
    const LinkIdentity replaced = loadLinkIdentity(store, linkIdentityService, linkCommonName);
    EXPECT_NE(publicKeyFingerprint(*replaced.key), publicKeyFingerprint(*first.key));
    EXPECT_EQ(store.item(linkIdentityService, "identity")->value, p256PrivateScalar(*replaced.key));

    const std::string secret = lowercaseHex(p256PrivateScalar(*replaced.key));
    for (const auto& line : logged) EXPECT_EQ(line.find(secret), std::string::npos) << line;
}

TEST(LoadLinkIdentity, NoLogLineOfTheFileStoreHoldsTheKey) {
    test_support::TemporaryFolder folder;
    FileSecretStore store(folder.path() / "Keychain");
    std::vector<std::string> logged;
    LogCapture capture([&](const std::string&, const std::string& message) { logged.push_back(message); });

    store.add(linkIdentityService, "identity", "Velmora link key", DerBytes(31, 9));
    const auto file = store.itemFile(linkIdentityService, "identity");
    std::filesystem::permissions(file, std::filesystem::perms(0644));
    const LinkIdentity identity = loadLinkIdentity(store, linkIdentityService, linkCommonName);
    std::filesystem::permissions(file, std::filesystem::perms(0640));
    EXPECT_EQ(publicKeyFingerprint(*loadLinkIdentity(store, linkIdentityService, linkCommonName).key),
              publicKeyFingerprint(*identity.key));
    EXPECT_GE(logged.size(), 3u) << "tightened twice, replaced once";

    const DerBytes scalar = p256PrivateScalar(*identity.key);
    for (const auto& line : logged) {
        EXPECT_EQ(line.find(lowercaseHex(scalar)), std::string::npos) << line;
        EXPECT_EQ(line.find(base64Encode(scalar)), std::string::npos) << line;
        EXPECT_EQ(line.find(base64Encode(DerBytes(31, 9))), std::string::npos) << line;
    }
}

TEST(TLSIdentity, IsAFreshCertificateWithTheKey) {
    MemorySecretStore store;
    const LinkIdentity identity = loadLinkIdentity(store, linkIdentityService, linkCommonName);
    const TLSIdentity tls = makeTLSIdentity(identity);
    ASSERT_TRUE(tls.certificate);
    EXPECT_EQ(X509_check_private_key(tls.certificate.get(), tls.key.get()), 1);
    EXPECT_EQ(certificateKeyFingerprint(*tls.certificate), publicKeyFingerprint(*identity.key));
}

}  // namespace
}  // namespace velmora
