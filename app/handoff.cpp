/*
 * Carries the arguments of a second start to the running program over a local socket. The sender
 * encodes them as escaped lines, writes them and closes; the close marks the end of the message,
 * and no answer comes back. The receiver collects bytes until the disconnect, decodes them and
 * passes the list to received_. The folder has to be prepared before listening, and encodeHandoff
 * and decodeHandoff must change together.
 */
#include "app/handoff.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

#include "base/log.h"

namespace velmora {

// An unset, empty or relative XDG_RUNTIME_DIR is passed over; user id 1000 then gets
// /tmp/velmora-companion-1000. Two starts with different values look in different folders and
// don't find each other.
std::filesystem::path handoffFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime == '/') return std::filesystem::path(runtime) / "velmora-companion";
    // No runtime folder (a bare session): one of this user's own under /tmp.
    return std::filesystem::path("/tmp") / ("velmora-companion-" + std::to_string(getuid()));
}

std::filesystem::path handoffSocket() {
    return handoffFolder() / "instance";
}

std::optional<std::string> prepareHandoffFolder(const std::filesystem::path& folder) {
    // Makes one level only, so the parent must exist. An existing entry is no failure yet: the
    // checks below decide whether it can be used.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        return "can't make " + folder.string() + ": " + std::strerror(errno);
    }
    struct stat status {};
    // Not followed: a link planted in a shared /tmp is refused, not used.
    if (::lstat(folder.c_str(), &status) != 0) return "can't read " + folder.string() + ": " + std::strerror(errno);
    if (!S_ISDIR(status.st_mode)) return folder.string() + " is not a folder";
    if (status.st_uid != getuid()) return folder.string() + " belongs to another user";
    // An older folder with mode 0755 is narrowed here. A umask can also have taken bits from the
    // 0700 given to mkdir, and this puts them back.
    if ((status.st_mode & 0777) != 0700 && ::chmod(folder.c_str(), 0700) != 0) {
        return "can't limit " + folder.string() + " to its owner: " + std::strerror(errno);
    }
    return std::nullopt;
}

// The backslash is escaped as well, so that a real line break and a typed backslash followed by n
// stay different. An empty argument becomes a bare line break, while an empty list becomes an
// empty message.
std::string encodeHandoff(const std::vector<std::string>& arguments) {
    std::string message;
    for (const auto& argument : arguments) {
        for (const char c : argument) {
            if (c == '\\') {
                message += "\\\\";
            } else if (c == '\n') {
                message += "\\n";
            } else {
                message += c;
            }
        }
        message += '\n';
    }
    return message;
}

std::optional<std::vector<std::string>> decodeHandoff(std::string_view message) {
    if (message.size() > handoffMaxBytes) return std::nullopt;
    std::vector<std::string> arguments;
    std::string current;
    // True while a line has begun without its break: "a", break, "b" gives two arguments, "a",
    // break gives one, and an empty message none.
    bool open = false;
    for (std::size_t i = 0; i < message.size(); ++i) {
        const char c = message[i];
        open = true;
        if (c == '\n') {
            arguments.push_back(std::move(current));
            current.clear();
            open = false;
            if (arguments.size() > handoffMaxLines) return std::nullopt;
        } else if (c == '\\' && i + 1 < message.size()) {
            // Skips past the escaped character. A backslash as the very last byte has no partner
            // and is kept as it is by the branch below.
            const char next = message[++i];
            current += next == 'n' ? '\n' : next;
        } else {
            current += c;
        }
    }
    if (open) arguments.push_back(std::move(current));  // a last line without its break
    // Counts the unfinished line too: 64 ended lines and one open line make 65 and are refused.
    if (arguments.size() > handoffMaxLines) return std::nullopt;
    return arguments;
}

// Tries at least once, even with waitMs 0. Only connecting is repeated; after a connection, a
// failed write returns false and nothing is sent twice. The deadline is tested between attempts,
// so the call can last longer than waitMs.
bool sendHandoff(const std::filesystem::path& socket, const std::vector<std::string>& arguments, int waitMs) {
    const std::string message = encodeHandoff(arguments);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    do {
        QLocalSocket client;
        client.connectToServer(QString::fromStdString(socket.string()));
        if (client.waitForConnected(500)) {
            client.write(message.data(), static_cast<qint64>(message.size()));
            // The wait also returns false when nothing is left to write, so the bytes still queued
            // decide.
            if (!client.waitForBytesWritten(2000) && client.bytesToWrite() > 0) return false;
            client.disconnectFromServer();
            if (client.state() != QLocalSocket::UnconnectedState) client.waitForDisconnected(2000);
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

HandoffServer::HandoffServer(std::function<void(std::vector<std::string>)> received, QObject* parent)
    : QObject(parent), received_(std::move(received)), server_(new QLocalServer(this)) {
    // Has to come before listen, which applies the option as it creates the socket.
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server_, &QLocalServer::newConnection, this, &HandoffServer::accept);
}

bool HandoffServer::listen(const std::filesystem::path& socket) {
    const QString name = QString::fromStdString(socket.string());
    QLocalServer::removeServer(name);
    if (server_->listen(name)) return true;
    serverLog().error("Later starts can't hand their links over: %{public}s", server_->errorString().toStdString());
    return false;
}

void HandoffServer::accept() {
    while (QLocalSocket* connection = server_->nextPendingConnection()) {
        auto buffer = std::make_shared<std::string>();
        auto overflow = std::make_shared<bool>(false);
        connect(connection, &QLocalSocket::readyRead, connection, [connection, buffer, overflow] {
            const QByteArray bytes = connection->readAll();
            // Tested before appending, so the buffer stays within the limit here. Once set, the
            // flag stays set and later bytes are read and thrown away.
            if (buffer->size() + static_cast<std::size_t>(bytes.size()) > handoffMaxBytes) *overflow = true;
            if (!*overflow) buffer->append(bytes.constData(), static_cast<std::size_t>(bytes.size()));
        });
        connect(connection, &QLocalSocket::disconnected, this, [this, connection, buffer, overflow] {
            // Takes bytes that readyRead had not yet handed over. They pass no size test here;
            // decodeHandoff tests the whole length again.
            buffer->append(connection->readAll().toStdString());
            connection->deleteLater();
            auto arguments = *overflow ? std::nullopt : decodeHandoff(*buffer);
            if (!arguments) {
                serverLog().error("A hand-off over %{public}s lines or %{public}s bytes, or open over 2 s, was dropped",
                                  std::to_string(handoffMaxLines), std::to_string(handoffMaxBytes));
                return;
            }
            received_(std::move(*arguments));
        });
        // A sender that never finishes is dropped.
        QTimer::singleShot(2000, connection, [connection, overflow] {
            *overflow = true;
            // The flag is set first because abort triggers the disconnected handler, which reads
            // it and drops the message.
            connection->abort();
        });
    }
}

}  // namespace velmora
