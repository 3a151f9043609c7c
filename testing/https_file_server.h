/*
 * Builds a folder of keys and certificates with openssl commands, then forks a server process that
 * lives as long as the object. The CA comes first because it signs the server certificate, and the
 * child starts last because it needs that certificate and the www folder. Tests put files under
 * files(), fetch them through url() while trusting caFile(), and check what sign() returns against
 * publicKey(). A failed command or start is reported as a gtest failure, not as an exception.
 */
#pragma once

// A loopback HTTPS server of the files in a folder (openssl s_server -WWW), with
// a test CA and a certificate for 127.0.0.1 made when it starts, and an Ed25519
// key for signing made beside them. Nothing of it is kept after the test.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testing/local_http_server.h"
#include "testing/temporary_folder.h"

namespace velmora::test_support {

class HttpsFileServer {
public:
    HttpsFileServer() {
        const auto keys = folder_.path();
        std::ofstream(keys / "ext.cnf") << "subjectAltName=IP:127.0.0.1\n";
        run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout ca.key -out ca.pem "
            "-days 1 -subj '/CN=Velmora Test CA'");
        run("openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout server.key -out server.csr "
            "-subj '/CN=127.0.0.1'");
        run("openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 1 "
            "-extfile ext.cnf");
        run("openssl genpkey -algorithm ed25519 -out sign.key");
        run("openssl pkey -in sign.key -pubout -outform DER -out sign.der");
        std::filesystem::create_directories(files());
        start();
    }
    ~HttpsFileServer() {
        // Stops and reaps the server before folder_, a member, is destroyed after this body.
        // child_ stays -1 unless start() saw the server listening.
        if (child_ > 0) {
            ::kill(child_, SIGTERM);
            ::waitpid(child_, nullptr, 0);
        }
    }

    std::filesystem::path files() const { return folder_.path() / "www"; }
    std::filesystem::path caFile() const { return folder_.path() / "ca.pem"; }
    std::uint16_t port() const { return port_; }
    std::string url(const std::string& path, const std::string& host = "127.0.0.1") const {
        return "https://" + host + ":" + std::to_string(port_) + path;
    }
    // The raw 32 bytes of the signing key's public half.
    std::vector<std::uint8_t> publicKey() const {
        const std::string der = read(folder_.path() / "sign.der");
        // An Ed25519 public key in DER is 44 bytes, a 12-byte prefix and then the key, so the last
        // 32 bytes are the raw key.
        return {der.end() - 32, der.end()};
    }
    // The raw 64-byte Ed25519 signature of the file.
    std::string sign(const std::filesystem::path& file) const {
        const auto signature = folder_.path() / "signature.bin";
        // Ed25519 signs the message itself and not a digest, hence -rawin. A relative path is
        // looked up in folder_, because run() changes there first.
        run("openssl pkeyutl -sign -inkey sign.key -rawin -in '" + file.string() + "' -out signature.bin");
        return read(signature);
    }

    static std::string read(const std::filesystem::path& file) {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }

private:
    void run(const std::string& command) const {
        // The cd happens in the shell that system() starts, so the test's own working directory
        // stays as it was.
        const std::string line = "cd '" + folder_.path().string() + "' && " + command + " >/dev/null 2>&1";
        ASSERT_EQ(std::system(line.c_str()), 0) << command;
    }

    void start() {
        for (int attempt = 0; attempt < 20 && child_ <= 0; ++attempt) {
            port_ = testhttp::closedPort();
            const std::string accept = "127.0.0.1:" + std::to_string(port_);
            const std::string cert = (folder_.path() / "server.pem").string();
            const std::string key = (folder_.path() / "server.key").string();
            const std::string root = files().string();
            const pid_t child = ::fork();
            if (child == 0) {
                // s_server -WWW looks files up relative to its working directory. The child leaves
                // through _exit so that it never runs the test's destructors, which would clean up
                // the parent's folder.
                if (::chdir(root.c_str()) != 0) ::_exit(127);
                ::execlp("openssl", "openssl", "s_server", "-WWW", "-quiet", "-accept", accept.c_str(), "-cert",
                         cert.c_str(), "-key", key.c_str(), static_cast<char*>(nullptr));
                ::_exit(127);
            }
            // Listening within 5 seconds, or another port.
            for (int wait = 0; wait < 100; ++wait) {
                if (accepts(port_)) {
                    // Set only once a connection succeeded, which also ends the search for a port.
                    child_ = child;
                    return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            ::kill(child, SIGTERM);
            ::waitpid(child, nullptr, 0);
        }
        FAIL() << "openssl s_server did not start";
    }

    static bool accepts(std::uint16_t port) {
        const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        const bool connected = ::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::close(socket);
        return connected;
    }

    TemporaryFolder folder_;
    std::uint16_t port_ = 0;
    pid_t child_ = -1;
};

}  // namespace velmora::test_support
