#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::net {

// A local stream socket that only the user's own processes reach: it lies in a folder that belongs to the user
// and that nobody else may open, and both ends check that the other end runs as the same user. Each connection
// carries one message of bounded size (a 4-byte big-endian length, then the bytes), which the listener confirms
// with one byte.
class UserSocket {
public:
    using Handler = std::function<void(std::vector<uint8_t> message)>;

    // The user's private folder for the application's sockets: $XDG_RUNTIME_DIR/<name>, else /tmp/<name>-<uid>,
    // made with mode 0700 when missing. None when the folder is not a directory of the user's that only the user
    // may open.
    static std::optional<std::string> privateFolder(const std::string& name);

    // Listens at the path (inside privateFolder) and hands each message to the handler on the main queue. None
    // when another process already listens there or the socket cannot be made; a socket file left by a process
    // that has ended is replaced. The file is removed when the listener goes.
    static std::unique_ptr<UserSocket> listen(const std::string& path, size_t maxMessage, Handler handler);

    // Sends one message to the listener at the path and waits for its confirmation. false when nobody listens,
    // the listener is another user's, the message is larger than maxMessage, or it is not confirmed.
    static bool send(const std::string& path, const std::vector<uint8_t>& message, size_t maxMessage);

    ~UserSocket();
    UserSocket(const UserSocket&) = delete;
    UserSocket& operator=(const UserSocket&) = delete;

private:
    struct State;
    explicit UserSocket(std::unique_ptr<State> state);
    void serve();

    std::unique_ptr<State> mState;
};

} // namespace platform::net
