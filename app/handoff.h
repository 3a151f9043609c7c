#pragma once

// The single instance's hand-off: a second start sends its arguments to the running
// program over a local socket and exits 0. The socket lives in a folder only this user
// may enter ($XDG_RUNTIME_DIR/velmora-companion, mode 0700), and only this user may
// connect to it.
//
//   client: sendHandoff(handoffSocket(), {"/home/ann/a.mkv"})   // true once delivered
//   server: HandoffServer server([](std::vector<std::string> texts) { … });
//           server.listen(handoffSocket());
//
// A message is the arguments as UTF-8 lines (a backslash and a line break inside an
// argument are written as "\\" and "\n"); no lines means "show the window". A message
// of more than 64 lines or 64 KiB is dropped whole, as is one that stays open past 2 s.
// Failures: a folder owned by someone else or not made is refused with the reason.

#include <QObject>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QLocalServer;

namespace velmora {

std::filesystem::path handoffFolder();
std::filesystem::path handoffSocket();
// Makes the folder with mode 0700, or checks that it is this user's and sets 0700; the reason when not.
std::optional<std::string> prepareHandoffFolder(const std::filesystem::path& folder);

inline constexpr std::size_t handoffMaxLines = 64;
inline constexpr std::size_t handoffMaxBytes = 64 * 1024;

std::string encodeHandoff(const std::vector<std::string>& arguments);
// None for a message over the limits.
std::optional<std::vector<std::string>> decodeHandoff(std::string_view message);

// Delivers the arguments to a running instance, trying to connect for up to `waitMs`
// (the first instance may still be starting). False when nobody listens.
bool sendHandoff(const std::filesystem::path& socket, const std::vector<std::string>& arguments, int waitMs);

class HandoffServer : public QObject {
public:
    explicit HandoffServer(std::function<void(std::vector<std::string>)> received, QObject* parent = nullptr);
    // Replaces a socket left by an instance that ended (the instance lock says none runs).
    bool listen(const std::filesystem::path& socket);

private:
    void accept();
    std::function<void(std::vector<std::string>)> received_;
    QLocalServer* server_;
};

}  // namespace velmora
