// The link's developer commands, run as the separate program that tests and people use.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <openssl/x509.h>

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "base/atomic_file.h"
#include "base/base64.h"
#include "base/secret_store.h"
#include "testing/inspect_command.h"
#include "testing/link_test_peer.h"
#include "testing/temporary_folder.h"
#include "tv/link_frame.h"
#include "tv/link_identity.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using test_support::LinkTestPeer;

// The exit status and one parsed JSON value for each line of output.
struct CommandRun {
    int status;
    std::vector<nlohmann::json> lines;
};

// The command with `input` on its standard input.
CommandRun runWithInput(const test_support::TemporaryFolder& folder, const std::string& arguments,
                        const std::string& input) {
    // The input goes through a file because frames hold zero bytes, which a shell command line
    // can't carry. Each call in a test writes input.bin anew.
    const fs::path file = folder.write("input.bin", input);
    // The shell splits the arguments at spaces, so they are left unquoted here, while both paths
    // are quoted.
    const std::string command = std::string("'") + VELMORA_INSPECT + "' " + arguments + " < '" + file.string() + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    std::string output;
    char buffer[65536];
    for (std::size_t count; (count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, count);
    const int status = ::pclose(pipe);
    // pclose gives a wait status, and WEXITSTATUS takes the command's own exit code out of it.
    return {WEXITSTATUS(status), test_support::jsonLines(output)};
}

// Gives each test its own data folder, and so its own link key. The paths are built from one
// another in the order they are declared, so folder has to stay first and keyFile last.
class LinkInspectTest : public ::testing::Test {
protected:
    test_support::TemporaryFolder folder;
    fs::path data = folder.path() / "data";
    fs::path keychain = data / "Velmora Companion" / "Keychain";
    // Spells out where the secret store keeps the key on disk; %2E is a percent-encoded dot. A
    // change to the store's folder names or escaping has to be made here too.
    fs::path keyFile = keychain / "eu%2Evexo%2EVelmoraCompanion%2Elink-identity" / "identity";

    // Makes only the data folder. The Keychain folders are left to the command, so that their
    // modes can be checked.
    void SetUp() override { fs::create_directories(data); }

    CommandRun inspect(std::vector<std::string> arguments) {
        // Every run in a test shares this data folder, which is how a key made by one run is found
        // by the next.
        const auto run = test_support::runInspect(std::move(arguments), {"XDG_DATA_HOME=" + data.string()});
        return {run.status, test_support::jsonLines(run.output)};
    }
};

// Permission bits of the path itself: lstat doesn't follow a link. The mask also keeps the setuid,
// setgid and sticky bits, so a stray one fails the comparison. A missing path gives 0, because
// info starts zeroed.
unsigned modeOf(const fs::path& path) {
    struct stat info {};
    ::lstat(path.c_str(), &info);
    return info.st_mode & 07777;
}

// Follows one key through four runs: made, reused, replaced after damage, and reused again.
TEST_F(LinkInspectTest, IdentityKeepsItsKeyAcrossRunsAndPrintsAVerifiableCertificate) {
    const CommandRun first = inspect({"link-identity"});
    ASSERT_EQ(first.status, 0);
    ASSERT_EQ(first.lines.size(), 1u);
    const std::string fingerprint = first.lines[0]["fingerprint"];
    EXPECT_EQ(fingerprint.size(), 64u);
    // Only the owner may enter the folders or read the key; the group and others get no bits at
    // all.
    EXPECT_EQ(modeOf(keychain), 0700u);
    EXPECT_EQ(modeOf(keyFile.parent_path()), 0700u);
    EXPECT_EQ(modeOf(keyFile), 0600u);
    const auto stored = nlohmann::json::parse(*readFile(keyFile));
    EXPECT_EQ(stored["label"], "Velmora link key");
    // The stored value is base64 text around a 32-byte key. The damaged value written further down
    // is one byte short of that.
    EXPECT_EQ(base64Decode(stored["value"].get<std::string>())->size(), 32u);

    const CommandRun again = inspect({"link-identity", "--certificate"});
    ASSERT_EQ(again.status, 0);
    EXPECT_EQ(again.lines[0]["fingerprint"], fingerprint);
    const auto der = *base64Decode(again.lines[0]["certificate"].get<std::string>());
    // d2i_X509 moves the pointer it is given past what it read, so it gets a copy and der keeps
    // its start.
    const unsigned char* cursor = der.data();
    X509Pointer certificate(d2i_X509(nullptr, &cursor, static_cast<long>(der.size())));
    ASSERT_TRUE(certificate);
    // Checking the signature against the certificate's own public key shows that it is
    // self-signed. X509_get0_pubkey lends the key, so nothing is freed here.
    EXPECT_EQ(X509_verify(certificate.get(), X509_get0_pubkey(certificate.get())), 1);
    EXPECT_EQ(certificateKeyFingerprint(*certificate), fingerprint);

    // A value that is no key is replaced.
    writeFileAtomically(keyFile, nlohmann::json{{"label", "Velmora link key"},
                                                {"value", base64Encode(std::vector<std::uint8_t>(31, 7))}}
                                     .dump());
    const CommandRun replaced = inspect({"link-identity"});
    ASSERT_EQ(replaced.status, 0);
    EXPECT_NE(replaced.lines[0]["fingerprint"], fingerprint);
    // One more run shows that the replacement was stored and not just used once.
    EXPECT_EQ(inspect({"link-identity"}).lines[0]["fingerprint"], replaced.lines[0]["fingerprint"]);
}

// The command must neither read its key through a link nor put a new key in the link's place, so
// both the link and the file behind it are checked afterwards.
TEST_F(LinkInspectTest, AKeyFileThatIsALinkFailsWithItsPathAndStays) {
    // The command hasn't run yet, so the folder that will hold the link has to be made first.
    fs::create_directories(keyFile.parent_path());
    const fs::path elsewhere = folder.write("elsewhere", "{}");
    fs::create_symlink(elsewhere, keyFile);
    const CommandRun run = inspect({"link-identity"});
    EXPECT_EQ(run.status, 1);
    ASSERT_EQ(run.lines.size(), 1u);
    EXPECT_NE(run.lines[0]["error"].get<std::string>().find(keyFile.string()), std::string::npos);
    EXPECT_TRUE(fs::is_symlink(keyFile));
    EXPECT_EQ(*readFile(elsewhere), "{}");
}

// Builds a frame from the two big-endian lengths as given, without checking them against the rest.
// That lets a test write frames whose lengths are wrong.
std::string rawFrameBytes(std::uint32_t length, std::uint32_t headerLength, const std::string& rest) {
    LinkBytes bytes;
    appendUInt32BE(bytes, length);
    appendUInt32BE(bytes, headerLength);
    return std::string(bytes.begin(), bytes.end()) + rest;
}

// The first length, L, counts the 4 bytes of the header length, the header and the body. It may be
// at most 4194304, and the cases stand on both sides of that.
TEST_F(LinkInspectTest, FrameEncodingKeepsTheLimits) {
    const std::string header = R"({"id":1,"kind":"http"})";
    // The header is 22 bytes, so the largest body is 4194304 - 4 - 22 = 4194278 bytes.
    const std::size_t fullBody = maxLinkFrameLength - 4 - header.size();
    struct Case {
        std::string input;
        std::optional<std::string> error;
        const char* why;
    };
    // The body is base64 in the command's input but raw bytes in the frame, so size is the number
    // that counts towards L.
    const auto withBody = [&](std::size_t size) {
        return R"({"header":)" + header + R"(,"body":")" + base64Encode(std::vector<std::uint8_t>(size, 1)) + "\"}";
    };
    const Case cases[] = {
        {withBody(fullBody), std::nullopt, "L = 4194304"},
        {withBody(fullBody + 1), "tooLarge", "L = 4194305"},
        {R"({"header":{"id":"1","kind":"http"}})", "malformed", "id as text"},
        {R"({"header":{"id":1.5,"kind":"http"}})", "malformed", "fractional id"},
        {R"({"header":{"id":1,"kind":"http"},"body":"%%"})", "malformed", "body not base64"},
    };
    for (const auto& testCase : cases) {
        const CommandRun run = runWithInput(folder, "link-frame encode", testCase.input);
        ASSERT_EQ(run.lines.size(), 1u) << testCase.why;
        if (testCase.error) {
            EXPECT_EQ(run.status, 1) << testCase.why;
            EXPECT_EQ(run.lines[0], (nlohmann::json{{"error", *testCase.error}})) << testCase.why;
        } else {
            EXPECT_EQ(run.status, 0) << testCase.why;
            // The output is hex, so 16 digits are the two lengths: 00400000 is 4194304 and
            // 00000016 is the 22 bytes of the header. The rest is left out because it is over
            // eight million digits long.
            EXPECT_EQ(run.lines[0].get<std::string>().substr(0, 16),
                      "00400000"
                      "00000016")
                << testCase.why;
        }
    }
    const CommandRun hello =
        runWithInput(folder, "link-frame encode", R"({"header":{"id":1,"kind":"hello","version":1}})");
    // Without a body, L is 4 + 35 = 39, or 27 in hex, and the header length is 35, or 23 in hex.
    // The remaining digits are the header's JSON text.
    EXPECT_EQ(hello.lines.at(0),
              "00000027000000237b226964223a312c226b696e64223a2268656c6c6f222c2276657273696f6e223a317d");
}

// Shows when the decoder hands a frame over and when it gives up. A call is one piece of input
// passed to the decoder, counted from 1.
TEST_F(LinkInspectTest, FrameDecodingByPiecesAndItsLimits) {
    LinkHeader header;
    header.id = 3;
    header.kind = LinkHeader::Kind::http;
    header.status = 200;
    const LinkBytes one = LinkFrame{header, {'a', 'b'}}.encoded();
    const std::string good(one.begin(), one.end());

    // With one byte per call, the call number equals the number of bytes read so far. The first
    // frame therefore comes at good.size() and the second at twice that, while the 6 bytes left
    // over are reported as buffered.
    const CommandRun split = runWithInput(folder, "link-frame decode --chunk 1", good + good + good.substr(0, 6));
    EXPECT_EQ(split.status, 0);
    ASSERT_EQ(split.lines.size(), 3u);
    EXPECT_EQ(split.lines[0]["call"], good.size()) << "returned by the call that brings the last byte";
    EXPECT_EQ(split.lines[1]["call"], 2 * good.size());
    EXPECT_EQ(split.lines[0]["header"], (nlohmann::json{{"id", 3}, {"kind", "http"}, {"status", 200}}));
    EXPECT_EQ(split.lines[0]["body"], "YWI=");
    EXPECT_EQ(split.lines[2], (nlohmann::json{{"buffered", 6}}));

    const std::string hello = R"({"id":1,"kind":"hello"})";
    // The header is 23 bytes, so L is 27. A header length of 23 leaves an empty body, and 24 would
    // reach past the end of the frame.
    const auto helloLength = static_cast<std::uint32_t>(4 + hello.size());
    struct Case {
        std::string input;
        std::string arguments;
        nlohmann::json last;
        const char* why;
    };
    // A bad L is reported as soon as its 4 bytes are in: 0x400001 arrives alone in the first piece
    // of 4 and is refused there. L must also be at least 4 to hold the header length, so 3 and 0
    // fail too. In the last case the lengths are right, 25 and 21, and it is the kind that is
    // refused.
    const Case cases[] = {
        {rawFrameBytes(0x400001, 0, ""),
         "--chunk 4",
         {{"call", 1}, {"error", "tooLarge"}},
         "L one above, on its 4 bytes"},
        {rawFrameBytes(3, 0, ""), "", {{"call", 1}, {"error", "tooLarge"}}, "L = 3"},
        {rawFrameBytes(0, 0, ""), "", {{"call", 1}, {"error", "tooLarge"}}, "L = 0"},
        {rawFrameBytes(helloLength, helloLength - 4, hello), "", {{"buffered", 0}}, "H = L - 4"},
        {rawFrameBytes(helloLength, helloLength - 3, hello), "", {{"call", 1}, {"error", "malformed"}}, "H = L - 3"},
        {good + rawFrameBytes(helloLength - 2, helloLength - 6, R"({"id":1,"kind":"bye"})"),
         "",
         {{"call", 1}, {"error", "malformed"}},
         "a good frame before a bad one in one call"},
    };
    for (const auto& testCase : cases) {
        const CommandRun run = runWithInput(folder, "link-frame decode " + testCase.arguments, testCase.input);
        ASSERT_FALSE(run.lines.empty()) << testCase.why;
        EXPECT_EQ(run.lines.back(), testCase.last) << testCase.why;
        if (testCase.last.contains("error")) {
            EXPECT_EQ(run.status, 1) << testCase.why;
            // A good frame that came in the same call as a bad one is dropped with it, so the
            // error is the only line.
            EXPECT_EQ(run.lines.size(), 1u) << testCase.why << ": no frame before the error";
        }
    }
}

// Four peers in turn: one that works, one with an RSA certificate, one limited to TLS 1.2, and a
// port where nobody listens.
TEST_F(LinkInspectTest, OpenTellsTheProtocolAndTheTVKey) {
    LinkTestPeer peer;
    LinkTestPeer rsa({.behaviour = LinkTestPeer::Behaviour::rsaCertificate});
    LinkTestPeer tls12({.behaviour = LinkTestPeer::Behaviour::tls12Only});

    const CommandRun opened = inspect({"link-open", "127.0.0.1", std::to_string(peer.port())});
    EXPECT_EQ(opened.status, 0);
    EXPECT_EQ(opened.lines.at(0), (nlohmann::json{{"protocol", "TLSv1.3"}, {"peerFingerprint", peer.fingerprint()}}));
    // The peer notes its clients on its own time, so wait for the first one before reading its
    // fingerprint.
    ASSERT_TRUE(peer.waitForClients(1));
    // The connection presents the same key that link-identity prints, since both runs use this
    // test's data folder.
    EXPECT_EQ(peer.clientFingerprints()[0], inspect({"link-identity"}).lines.at(0)["fingerprint"]);

    const CommandRun noKey = inspect({"link-open", "127.0.0.1", std::to_string(rsa.port())});
    // An RSA key gets no fingerprint, which is printed as null and not left out.
    EXPECT_EQ(noKey.lines.at(0)["peerFingerprint"], nullptr);

    const CommandRun old = inspect({"link-open", "127.0.0.1", std::to_string(tls12.port())});
    EXPECT_EQ(old.status, 1);
    EXPECT_EQ(old.lines.at(0)["error"], "failed");
    // The wording of a TLS failure isn't fixed, so only its type is checked. A refused connection
    // below has no message at all.
    EXPECT_TRUE(old.lines.at(0)["message"].is_string());

    const CommandRun refused = inspect({"link-open", "127.0.0.1", std::to_string(test_support::closedLoopbackPort())});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.lines.at(0), (nlohmann::json{{"error", "refused"}}));
}

// The requests all carry id 9, but the replies show that the command numbers them itself, from 1
// in the order given.
TEST_F(LinkInspectTest, RequestsInTurnAndTogether) {
    const std::string request = R"({"header":{"id":9,"kind":"http","method":"GET","path":"/"},"body":"aGk="})";
    {
        LinkTestPeer peer;
        // The body alone is as long as a whole frame may be, so the frame is too large with any
        // header. Its base64 text is about 5.6 million characters, too much for one argument, so
        // it is passed as a file with @.
        const fs::path large =
            folder.write("large.json", R"({"header":{"id":9,"kind":"http"},"body":")" +
                                           base64Encode(std::vector<std::uint8_t>(maxLinkFrameLength, 0)) + "\"}");
        // The oversized request sits between two good ones to show that its failure doesn't end
        // the connection.
        const CommandRun run =
            inspect({"link-request", "127.0.0.1", std::to_string(peer.port()), request, "@" + large.string(), request});
        EXPECT_EQ(run.status, 1) << "one request failed";
        ASSERT_EQ(run.lines.size(), 3u);
        EXPECT_EQ(run.lines[0]["reply"]["header"], (nlohmann::json{{"id", 1}, {"kind", "http"}}));
        EXPECT_EQ(run.lines[0]["reply"]["body"], "aGk=");
        EXPECT_EQ(run.lines[1], (nlohmann::json{{"error", "tooLarge"}}));
        // The refused request used up id 2, so the next one is sent as 3.
        EXPECT_EQ(run.lines[2]["reply"]["header"]["id"], 3);
    }
    {
        // The peer gathers two requests before it answers, so they must be sent together. The
        // bodies differ to show that each reply is matched to its own request, whatever order the
        // replies come in.
        LinkTestPeer reverse({.behaviour = LinkTestPeer::Behaviour::reverse, .batch = 2});
        const std::string other = R"({"header":{"id":9,"kind":"http"},"body":"Mg=="})";
        const CommandRun run =
            inspect({"link-request", "127.0.0.1", std::to_string(reverse.port()), "--together", request, other});
        EXPECT_EQ(run.status, 0);
        ASSERT_EQ(run.lines.size(), 2u);
        EXPECT_EQ(run.lines[0]["reply"]["body"], "aGk=");
        EXPECT_EQ(run.lines[1]["reply"]["body"], "Mg==");
    }
    {
        LinkTestPeer silent({.behaviour = LinkTestPeer::Behaviour::silent});
        // The short timeout keeps the test quick, as the peer will not answer.
        const CommandRun run =
            inspect({"link-request", "127.0.0.1", std::to_string(silent.port()), "--timeout", "0.2", request});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.lines.at(0), (nlohmann::json{{"error", "The Apple TV didn't answer in time."}}));
    }
}

}  // namespace
}  // namespace velmora
