// The user's private socket: one bounded message per connection, confirmed; nothing over the bound is taken; one
// listener per path, a dead listener's file replaced; and a private folder only when nobody else may open it.

#include "platform/net/UserSocket.h"

#include "platform/dispatch/MainLoop.h"
#include "tests/support/Shell.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using platform::net::UserSocket;
using namespace std::chrono_literals;

constexpr size_t kMax = 16;

TEST(UserSocketTest, CarriesOneBoundedMessagePerConnection) {
    testsupport::TempDir folder;
    const std::string path = folder / "s";
    std::vector<std::vector<uint8_t>> received;
    auto listener = UserSocket::listen(path, kMax, [&](std::vector<uint8_t> message) { received.push_back(message); });
    ASSERT_NE(listener, nullptr);
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(UserSocket::listen(path, kMax, [](std::vector<uint8_t>) {}), nullptr);

    const std::vector<uint8_t> exact(kMax, 'x');
    EXPECT_TRUE(UserSocket::send(path, {'a', 'b'}, kMax));
    EXPECT_TRUE(UserSocket::send(path, {}, kMax));
    EXPECT_TRUE(UserSocket::send(path, exact, kMax));
    // The sender's own bound is checked first; the listener's holds against a sender that allows more.
    EXPECT_FALSE(UserSocket::send(path, std::vector<uint8_t>(kMax + 1, 'y'), kMax));
    EXPECT_FALSE(UserSocket::send(path, std::vector<uint8_t>(kMax + 1, 'y'), kMax + 1));
    ASSERT_TRUE(platform::dispatch::runMainLoopUntil([&] { return received.size() >= 3; }, 20s));
    platform::dispatch::runMainLoopFor(100ms);
    EXPECT_EQ(received, (std::vector<std::vector<uint8_t>>{{'a', 'b'}, {}, exact}));

    listener.reset();
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_FALSE(UserSocket::send(path, {'a'}, kMax));
}

TEST(UserSocketTest, ReplacesTheFileOfAListenerThatHasEnded) {
    testsupport::TempDir folder;
    const std::string path = folder / "s";
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    const int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_EQ(::bind(stale, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
    ::close(stale);
    ASSERT_TRUE(std::filesystem::exists(path));

    bool received = false;
    auto listener = UserSocket::listen(path, kMax, [&](std::vector<uint8_t>) { received = true; });
    ASSERT_NE(listener, nullptr);
    EXPECT_TRUE(UserSocket::send(path, {'a'}, kMax));
    EXPECT_TRUE(platform::dispatch::runMainLoopUntil([&] { return received; }, 20s));
}

TEST(UserSocketTest, PrivateFolderOnlyWhenClosedToOthers) {
    testsupport::TempDir runtime;
    setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
    const std::string folder = runtime / "app";

    ASSERT_EQ(UserSocket::privateFolder("app"), folder);
    struct stat info {};
    ASSERT_EQ(::lstat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
    EXPECT_EQ(UserSocket::privateFolder("app"), std::nullopt);

    std::filesystem::remove(folder);
    ASSERT_EQ(::mkdir((runtime / "elsewhere").c_str(), 0700), 0);
    std::filesystem::create_directory_symlink(runtime / "elsewhere", folder);
    EXPECT_EQ(UserSocket::privateFolder("app"), std::nullopt);

    std::filesystem::remove(folder);
    testsupport::writeFile(folder, "not a folder");
    EXPECT_EQ(UserSocket::privateFolder("app"), std::nullopt);
    unsetenv("XDG_RUNTIME_DIR");
}

} // namespace
