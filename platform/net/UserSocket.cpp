#include "platform/net/UserSocket.h"

#include "platform/dispatch/Queue.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace platform::net {

namespace {

// A peer that connects and then says nothing is dropped after this long, so it cannot hold the listener.
constexpr int kPeerWaitMs = 2000;
constexpr uint8_t kConfirmation = 1;

bool makeAddress(const std::string& path, sockaddr_un& address) {
    address = {};
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof(address.sun_path)) {
        return false;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

bool peerIsUser(int fd) {
    ucred credentials{};
    socklen_t length = sizeof(credentials);
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0 && credentials.uid == ::geteuid();
}

// Moves the whole buffer in or out, waiting at most kPeerWaitMs for each step.
template <typename Step> bool transfer(int fd, short events, uint8_t* data, size_t size, Step step) {
    size_t done = 0;
    while (done < size) {
        pollfd waiting{fd, events, 0};
        const int ready = ::poll(&waiting, 1, kPeerWaitMs);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            return false;
        }
        const ssize_t moved = step(fd, data + done, size - done);
        if (moved < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        }
        if (moved <= 0) {
            return false;
        }
        done += static_cast<size_t>(moved);
    }
    return true;
}

bool readAll(int fd, uint8_t* data, size_t size) {
    return transfer(fd, POLLIN, data, size,
                    [](int socket, uint8_t* at, size_t left) { return ::recv(socket, at, left, MSG_DONTWAIT); });
}

bool writeAll(int fd, const uint8_t* data, size_t size) {
    return transfer(fd, POLLOUT, const_cast<uint8_t*>(data), size, [](int socket, uint8_t* at, size_t left) {
        return ::send(socket, at, left, MSG_DONTWAIT | MSG_NOSIGNAL);
    });
}

int connectTo(const std::string& path) {
    sockaddr_un address;
    if (!makeAddress(path, address)) {
        return -1;
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

struct UserSocket::State {
    std::string path;
    size_t maxMessage = 0;
    Handler handler;
    int listener = -1;
    int wake = -1;
    std::thread server;
};

std::optional<std::string> UserSocket::privateFolder(const std::string& name) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::string folder = runtime != nullptr && runtime[0] == '/'
                                   ? std::string(runtime) + "/" + name
                                   : "/tmp/" + name + "-" + std::to_string(::geteuid());
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        return std::nullopt;
    }
    // Someone else may have made the folder first; it is used only when it is the user's and closed to others.
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() ||
        (info.st_mode & 077) != 0) {
        return std::nullopt;
    }
    return folder;
}

std::unique_ptr<UserSocket> UserSocket::listen(const std::string& path, size_t maxMessage, Handler handler) {
    sockaddr_un address;
    if (!makeAddress(path, address)) {
        return nullptr;
    }
    auto state = std::make_unique<State>();
    state->path = path;
    state->maxMessage = maxMessage;
    state->handler = std::move(handler);
    state->listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (state->listener < 0) {
        return nullptr;
    }
    const auto bindNow = [&] {
        // The folder already keeps others out; the socket file says the same.
        return ::bind(state->listener, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0 &&
               ::chmod(path.c_str(), 0600) == 0;
    };
    bool bound = bindNow();
    if (!bound && errno == EADDRINUSE) {
        const int probe = connectTo(path);
        if (probe >= 0) {
            ::close(probe);
        } else if (errno == ECONNREFUSED) {
            ::unlink(path.c_str());
            bound = bindNow();
        }
    }
    if (!bound || ::listen(state->listener, 8) != 0) {
        ::close(state->listener);
        return nullptr;
    }
    state->wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (state->wake < 0) {
        ::close(state->listener);
        ::unlink(path.c_str());
        return nullptr;
    }
    std::unique_ptr<UserSocket> socket(new UserSocket(std::move(state)));
    socket->mState->server = std::thread([raw = socket.get()] { raw->serve(); });
    return socket;
}

UserSocket::UserSocket(std::unique_ptr<State> state) : mState(std::move(state)) {}

UserSocket::~UserSocket() {
    const uint64_t one = 1;
    (void)!::write(mState->wake, &one, sizeof(one));
    mState->server.join();
    ::close(mState->listener);
    ::close(mState->wake);
    ::unlink(mState->path.c_str());
}

void UserSocket::serve() {
    for (;;) {
        pollfd waiting[2] = {{mState->listener, POLLIN, 0}, {mState->wake, POLLIN, 0}};
        if (::poll(waiting, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        if ((waiting[1].revents & POLLIN) != 0) {
            return;
        }
        const int peer = ::accept4(mState->listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (peer < 0) {
            continue;
        }
        uint8_t header[4];
        std::vector<uint8_t> message;
        bool received = false;
        if (peerIsUser(peer) && readAll(peer, header, sizeof(header))) {
            const size_t length =
                (size_t{header[0]} << 24) | (size_t{header[1]} << 16) | (size_t{header[2]} << 8) | size_t{header[3]};
            if (length <= mState->maxMessage) {
                message.resize(length);
                received = readAll(peer, message.data(), length) && writeAll(peer, &kConfirmation, 1);
            }
        }
        ::close(peer);
        if (received) {
            dispatch::Queue::main().async(
                [handler = mState->handler, message = std::move(message)]() mutable { handler(std::move(message)); });
        }
    }
}

bool UserSocket::send(const std::string& path, const std::vector<uint8_t>& message, size_t maxMessage) {
    if (message.size() > maxMessage || message.size() > UINT32_MAX) {
        return false;
    }
    const int fd = connectTo(path);
    if (fd < 0) {
        return false;
    }
    const auto size = static_cast<uint32_t>(message.size());
    const uint8_t header[4] = {static_cast<uint8_t>(size >> 24), static_cast<uint8_t>(size >> 16),
                               static_cast<uint8_t>(size >> 8), static_cast<uint8_t>(size)};
    uint8_t confirmation = 0;
    const bool sent = peerIsUser(fd) && writeAll(fd, header, sizeof(header)) &&
                      writeAll(fd, message.data(), message.size()) && readAll(fd, &confirmation, 1) &&
                      confirmation == kConfirmation;
    ::close(fd);
    return sent;
}

} // namespace platform::net
