/*
 * Tests how files registered as sent are served over real loopback connections: ranges, headers,
 * sizes, and transfers that break off. A test writes a file, registers it to get a token, and
 * requests it under /s/, the token and the name. The registry and the server live in the test's
 * own process, so a signal that kills the server kills the test too.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "server/tests/server_fixture.h"

namespace velmora::servertest {
namespace {

class FileServingTest : public ServerFixture {
protected:
    // A 1000-byte file whose byte i is 'a' + i % 26, sent under a file token.
    void SetUp() override {
        ServerFixture::SetUp();
        // The letters repeat every 26 bytes, so a body that starts a few bytes off differs: byte
        // 500 is 'g' and byte 999 is 'l'.
        for (int i = 0; i < 1000; ++i) content.push_back(static_cast<char>('a' + i % 26));
        auto file = folder.write("Movie.mp4", content);
        target = "/s/" + threads.await(sent.registerSentFile(file)) + "/Movie.mp4";
    }

    std::string content;
    std::string target;
};

// An absent `range` sends no Range header, and an absent `contentRange` means the answer must not
// carry that header. For 416 both numbers are 0, which makes the expected body empty and the
// expected Content-Length 0.
struct RangeCase {
    std::optional<std::string> range;
    unsigned status;
    std::optional<std::string> contentRange;
    std::int64_t first;  // of the body, for 200 and 206
    std::int64_t length;
};

TEST_F(FileServingTest, RangesAreAnsweredAsTheTableSays) {
    // A range that overlaps the file gives 206 with its ends cut to the file: "-200" starts at
    // 1000 - 200 = 800, and "900-5000" stops at 999. One that selects no byte gives 416 with the
    // size alone. Several ranges, another unit or an unreadable start make the header ignored, and
    // the whole file comes with 200. An unreadable end, as in "500-abc", counts as an open one.
    const std::vector<RangeCase> cases = {
        {std::nullopt, 200, std::nullopt, 0, 1000},
        {"bytes=0-499", 206, "bytes 0-499/1000", 0, 500},
        {"bytes=500-", 206, "bytes 500-999/1000", 500, 500},
        {"bytes=-200", 206, "bytes 800-999/1000", 800, 200},
        {"bytes=-5000", 206, "bytes 0-999/1000", 0, 1000},
        {"bytes=900-5000", 206, "bytes 900-999/1000", 900, 100},
        {"bytes=500-abc", 206, "bytes 500-999/1000", 500, 500},
        {"BYTES=0-9", 206, "bytes 0-9/1000", 0, 10},
        {"bytes= 0-9 ", 206, "bytes 0-9/1000", 0, 10},
        {"bytes=999-999", 206, "bytes 999-999/1000", 999, 1},
        {"bytes=1000-", 416, "bytes */1000", 0, 0},
        {"bytes=2000-3000", 416, "bytes */1000", 0, 0},
        {"bytes=600-500", 416, "bytes */1000", 0, 0},
        {"bytes=-0", 416, "bytes */1000", 0, 0},
        {"bytes=-", 416, "bytes */1000", 0, 0},
        {"bytes=0-10,20-30", 200, std::nullopt, 0, 1000},
        {"items=0-10", 200, std::nullopt, 0, 1000},
        {"bytes=abc-5", 200, std::nullopt, 0, 1000},
        {"bytes=5", 200, std::nullopt, 0, 1000},
    };
    TestClient client("127.0.0.1", port);
    for (const auto& test : cases) {
        SCOPED_TRACE(test.range.value_or("no range"));
        std::vector<std::pair<std::string, std::string>> headers;
        if (test.range) headers.emplace_back("Range", *test.range);
        auto response = client.request("GET", target, headers);
        EXPECT_EQ(response.status, test.status);
        EXPECT_EQ(response.header("Content-Range"), test.contentRange);
        EXPECT_EQ(response.body, content.substr(test.first, test.length));
        if (test.status != 416) {
            EXPECT_EQ(response.header("Content-Type"), "video/mp4");
            EXPECT_EQ(response.header("Accept-Ranges"), "bytes");
            EXPECT_EQ(response.header("Cache-Control"), "no-cache");
        }

        // HEAD must announce what GET would send, including the length of the range rather than of
        // the file: 200 for "bytes=-200".
        auto head = client.request("HEAD", target, headers);
        EXPECT_EQ(head.status, test.status);
        EXPECT_EQ(head.header("Content-Range"), test.contentRange);
        EXPECT_EQ(head.header("Content-Length"), std::to_string(test.length));
        EXPECT_TRUE(head.body.empty());
    }
}

TEST_F(FileServingTest, EmptyFileHasNoSatisfiableRange) {
    auto file = folder.write("empty.mkv", "");
    auto path = "/s/" + threads.await(sent.registerSentFile(file)) + "/empty.mkv";
    auto whole = fetch(port, "GET", path);
    EXPECT_EQ(whole.status, 200u);
    EXPECT_EQ(whole.header("Content-Length"), "0");
    EXPECT_EQ(whole.header("Content-Type"), "video/x-matroska");
    // No byte exists to select, so even the first byte and a suffix of one are refused, while the
    // request without a range above succeeds with length 0.
    for (std::string range : {"bytes=-1", "bytes=0-", "bytes=0-0"}) {
        auto response = fetch(port, "GET", path, {{"Range", range}});
        EXPECT_EQ(response.status, 416u) << range;
        EXPECT_EQ(response.header("Content-Range"), "bytes */0") << range;
    }
}

TEST_F(FileServingTest, OffsetsBeyondFourGiBAreServedFromASparseFile) {
    auto file = folder.path() / "big.mkv";
    const std::int64_t size = 5LL * 1024 * 1024 * 1024 + 7;
    // The marker lies at 4294967299. Cut to 32 bits that offset would be 3, where the file holds
    // zeros, so a truncated offset cannot return "MARK" by chance.
    const std::int64_t marker = 4LL * 1024 * 1024 * 1024 + 3;
    {
        int descriptor = ::open(file.c_str(), O_CREAT | O_WRONLY, 0600);
        ASSERT_GE(descriptor, 0);
        // Extending the file leaves a hole that reads as zeros, so 5 GiB need hardly any disk
        // space. The tests below fetch only a few bytes of it, and ask for the full length by
        // HEAD.
        ASSERT_EQ(::ftruncate(descriptor, size), 0);
        ASSERT_EQ(::pwrite(descriptor, "MARK", 4, marker), 4);
        ::close(descriptor);
    }
    auto path = "/s/" + threads.await(sent.registerSentFile(file)) + "/big.mkv";

    auto head = fetch(port, "HEAD", path);
    EXPECT_EQ(head.header("Content-Length"), std::to_string(size));

    // Six bytes, from one before the marker to one after it, so an error of one at either end
    // shows.
    auto middle =
        fetch(port, "GET", path, {{"Range", "bytes=" + std::to_string(marker - 1) + "-" + std::to_string(marker + 4)}});
    EXPECT_EQ(middle.status, 206u);
    EXPECT_EQ(middle.header("Content-Range"),
              "bytes " + std::to_string(marker - 1) + "-" + std::to_string(marker + 4) + "/" + std::to_string(size));
    // The explicit length is needed: without it the string would end at its leading zero byte and
    // be empty.
    EXPECT_EQ(middle.body, std::string("\0MARK\0", 6));

    auto tail = fetch(port, "GET", path, {{"Range", "bytes=-3"}});
    EXPECT_EQ(tail.header("Content-Range"),
              "bytes " + std::to_string(size - 3) + "-" + std::to_string(size - 1) + "/" + std::to_string(size));
    EXPECT_EQ(tail.body, std::string(3, '\0'));

    // The first offset past the end. Cut to 32 bits it would be 1073741831, inside the file, and
    // would wrongly be answered with 206.
    auto beyond = fetch(port, "GET", path, {{"Range", "bytes=" + std::to_string(size) + "-"}});
    EXPECT_EQ(beyond.status, 416u);
}

// Small files leave with their header in one write, larger ones by sendfile;
// both must give the same bytes, also when pipelined on one connection.
TEST_F(FileServingTest, FilesOfEverySizeArriveWholeAndInRanges) {
    struct SizeCase {
        std::int64_t size;
        std::int64_t rangeFirst;
        std::int64_t rangeLength;
    };
    // The sizes 16384 and 16385 lie next to each other, and the two ranges of the larger file take
    // just its last byte, then all but its first.
    const std::vector<SizeCase> cases = {
        {1, 0, 1}, {16384, 100, 16000}, {16385, 16384, 1}, {16385, 1, 16384}, {3'000'000, 123'457, 2'000'000},
    };
    TestClient client("127.0.0.1", port);
    for (const auto& test : cases) {
        SCOPED_TRACE(test.size);
        std::string bytes;
        // The term i * 7 alone would repeat every 256 bytes; i / 251 shifts it, so blocks sent
        // twice or out of place differ. Byte 0 is 0, but byte 256 is (1792 + 1) % 256 = 1.
        for (std::int64_t i = 0; i < test.size; ++i) bytes.push_back(static_cast<char>((i * 7 + i / 251) % 256));
        const std::string name = "size" + std::to_string(test.size) + ".mkv";
        auto path = "/s/" + threads.await(sent.registerSentFile(folder.write(name, bytes))) + "/" + name;
        // The end of a range is inclusive, hence the - 1: 16000 bytes from 100 are "100-16099".
        const std::string range =
            "bytes=" + std::to_string(test.rangeFirst) + "-" + std::to_string(test.rangeFirst + test.rangeLength - 1);
        // Both requests go out before any answer is read. The second answer can be read correctly
        // only if the first one ends exactly at its Content-Length.
        client.sendRaw("GET " + path + " HTTP/1.1\r\nHost: localhost\r\n\r\n" + "GET " + path +
                       " HTTP/1.1\r\nHost: localhost\r\nRange: " + range + "\r\n\r\n");
        auto whole = client.read();
        EXPECT_EQ(whole.status, 200u);
        EXPECT_EQ(whole.header("Content-Length"), std::to_string(test.size));
        // Compared as a bool, so a failure does not print up to 3,000,000 bytes.
        EXPECT_TRUE(whole.body == bytes);
        auto part = client.read();
        EXPECT_EQ(part.status, 206u);
        EXPECT_TRUE(part.body == bytes.substr(test.rangeFirst, test.rangeLength));
    }
}

// A reset that lands in the middle of a sendfile call makes the next call
// fail with EPIPE, which raises SIGPIPE unless the sending thread blocks it.
TEST_F(FileServingTest, ClientsResettingInTheMiddleOfAFileLeaveTheServerRunning) {
    auto file = folder.path() / "long.mkv";
    {
        int descriptor = ::open(file.c_str(), O_CREAT | O_WRONLY, 0600);
        // Far more than the client reads below, so the transfers are still unfinished when their
        // sockets close.
        ASSERT_EQ(::ftruncate(descriptor, 256LL * 1024 * 1024), 0);
        ::close(descriptor);
    }
    const std::string request =
        "GET /s/" + threads.await(sent.registerSentFile(file)) + "/long.mkv HTTP/1.1\r\nHost: localhost\r\n\r\n";
    for (int round = 0; round < 10; ++round) {
        std::vector<int> sockets;
        // All eight requests are sent before the first socket is closed, so resets arrive while
        // other transfers are open.
        for (int i = 0; i < 8; ++i) {
            int descriptor = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(port);
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            ASSERT_EQ(::connect(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
            ASSERT_EQ(::send(descriptor, request.data(), request.size(), MSG_NOSIGNAL),
                      static_cast<ssize_t>(request.size()));
            sockets.push_back(descriptor);
        }
        char buffer[65536];
        for (int descriptor : sockets) {
            // Each successful read shows that the answer has begun. Four reads take at most 256
            // KiB of the 256 MiB.
            for (int i = 0; i < 4; ++i) ASSERT_GT(::recv(descriptor, buffer, sizeof buffer, 0), 0);
            // Closed with unread data and no lingering: the server's side gets a reset.
            linger reset{1, 0};
            ::setsockopt(descriptor, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
            ::close(descriptor);
        }
    }
    // Reaching this line shows that no SIGPIPE ended the process; the fetch shows that the server
    // still answers correctly.
    EXPECT_EQ(fetch(port, "GET", target).body, content);
}

TEST_F(FileServingTest, OnlyRegularFilesAreServed) {
    auto playlist = folder.write("show/index.m3u8", "#EXTM3U\n");
    // A plain open of a FIFO for reading waits for a writer, and none comes here, so the server
    // must answer 404 without getting stuck in it.
    ASSERT_EQ(::mkfifo((folder.path() / "show" / "pipe.mkv").c_str(), 0600), 0);
    std::filesystem::create_directory(folder.path() / "show" / "Season");
    auto token = threads.await(sent.registerSentFolder(playlist));

    auto served = fetch(port, "GET", "/s/" + token + "/index.m3u8");
    EXPECT_EQ(served.status, 200u);
    EXPECT_EQ(served.header("Content-Type"), "application/vnd.apple.mpegurl");
    // These two names exist but are not regular files, and get "Not found"; the names after the
    // loop, which this test never creates, get the message about the video instead.
    for (std::string name : {"pipe.mkv", "Season"}) {
        auto response = fetch(port, "GET", "/s/" + token + "/" + name);
        EXPECT_EQ(response.status, 404u) << name;
        EXPECT_EQ(response.body, "Not found") << name;
    }
    EXPECT_EQ(fetch(port, "GET", "/s/" + token + "/gone.mkv").body, "This video is no longer available.");
    EXPECT_EQ(fetch(port, "GET", "/s/" + token + "/.hidden").body, "This video is no longer available.");
}

// The token from SetUp outlives the file, so the file's absence has to be noticed at the request,
// not at registration.
TEST_F(FileServingTest, DeletedSentFileIsNoLongerAvailable) {
    std::filesystem::remove(folder.path() / "Movie.mp4");
    auto response = fetch(port, "GET", target);
    EXPECT_EQ(response.status, 404u);
    EXPECT_EQ(response.body, "This video is no longer available.");
}

// The header has already promised 256 MiB when the file shrinks to 1024 bytes. The missing bytes
// cannot be sent, so the server must end the connection, and the client must see an error rather
// than take a short body as complete.
TEST_F(FileServingTest, FileThatShrinksWhileSentEndsTheConnection) {
    auto file = folder.path() / "shrinking.mkv";
    {
        int descriptor = ::open(file.c_str(), O_CREAT | O_WRONLY, 0600);
        ASSERT_EQ(::ftruncate(descriptor, 256LL * 1024 * 1024), 0);
        ::close(descriptor);
    }
    auto path = "/s/" + threads.await(sent.registerSentFile(file)) + "/shrinking.mkv";
    TestClient client("127.0.0.1", port);
    // Nothing is read until after the cut, so the socket buffers fill and hold the server in the
    // middle of the file.
    client.sendRaw("GET " + path + " HTTP/1.1\r\nHost: localhost\r\n\r\n");
    // Wait until the answer has begun, then cut the file short.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::filesystem::resize_file(file, 1024);
    EXPECT_ANY_THROW(client.read());
}

}  // namespace
}  // namespace velmora::servertest
