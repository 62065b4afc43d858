// TLS on the TCP client against peers that are not our code: openssl s_server behind a small relay that answers the
// channel handshake, and a server written directly on OpenSSL where the peer's behaviour must be steered.
#include "source/Utils/Clock.h"
#include "source/Utils/ErrorCode.h"
#include "source/transport/ChannelHandshake.h"
#include "source/transport/TCPClient.h"
#include "source/transport/TlsContext.h"
#include "tests/support/ChannelPeer.h"
#include "tests/support/ChildEnd.h"
#include "tests/support/Shell.h"
#include "tests/support/TestKeys.h"
#include "tests/support/TlsTestPeer.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <sstream>
#include <thread>

extern char** environ;

namespace {

using Bytes = std::vector<uint8_t>;
using testsupport::ChannelPeer;
using testsupport::ChannelPeerScript;
using testsupport::TestKeys;
using namespace std::chrono_literals;

const TestKeys& keys() {
    return TestKeys::shared();
}

std::string pem(const std::string& name) {
    return testsupport::readFile(keys().path(name));
}

// Receiver certificates the client must refuse, made once with the openssl command line: one from a CA the client
// does not trust, one signed by itself, one from the trusted CA that has expired.
void makeBadCertificates() {
    static const bool made = [] {
        const std::string script = "set -e; cd " + testsupport::quote(keys().folder()) + R"(
openssl req -x509 -newkey rsa:2048 -sha256 -days 30 -noenc -keyout foreign-ca.key -out foreign-ca.pem \
    -subj "/CN=Foreign CA" -addext basicConstraints=critical,CA:TRUE 2>/dev/null
for name in foreign expired; do
    openssl req -new -newkey rsa:2048 -noenc -keyout $name.key -subj "/CN=localhost" -out $name.csr 2>/dev/null
done
openssl x509 -req -in foreign.csr -CA foreign-ca.pem -CAkey foreign-ca.key -sha256 -days 30 -out foreign.pem 2>/dev/null
openssl x509 -req -in expired.csr -CA ca.pem -CAkey ca.key -sha256 -days -1 -out expired.pem 2>/dev/null
openssl req -x509 -newkey rsa:2048 -sha256 -days 30 -noenc -keyout self.key -out self.pem -subj "/CN=localhost" \
    2>/dev/null
)";
        return testsupport::run(script).exitCode == 0;
    }();
    ASSERT_TRUE(made);
}

// openssl s_server on a port of its own choosing, its output in a file; ended and reaped at destruction.
class SServer {
public:
    explicit SServer(const std::vector<std::string>& options) : mOutput(keys().path("s_server.out")) {
        std::vector<std::string> arguments = {"openssl",  "s_server", "-accept", "127.0.0.1:0",
                                              "-naccept", "1",        "-ign_eof"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        std::vector<char*> argv;
        for (std::string& argument : arguments) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, mOutput.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        const int spawned = posix_spawnp(&mPid, "openssl", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) {
            mPid = -1;
            return;
        }
        const std::string marker = "ACCEPT 127.0.0.1:";
        for (int i = 0; i < 2000 && mPort == 0; ++i) {
            const std::string text = output();
            const size_t at = text.find(marker);
            if (at != std::string::npos && text.find('\n', at) != std::string::npos) {
                mPort = static_cast<uint16_t>(std::stoi(text.substr(at + marker.size())));
            } else {
                std::this_thread::sleep_for(10ms);
            }
        }
    }
    ~SServer() {
        if (mPid > 0) {
            kill(mPid, SIGTERM);
            int status = testsupport::kUnknownEnd;
            waitpid(mPid, &status, 0);
            // It ends by itself after its one connection, else on the signal.
            testsupport::checkEnd("openssl s_server", mPid, status, {.exitStatus = 0, .signal = SIGTERM}, mOutput);
        }
    }

    uint16_t port() const { return mPort; }
    std::string output() const { return testsupport::readFile(mOutput); }

private:
    std::string mOutput;
    pid_t mPid = -1;
    uint16_t mPort = 0;
};

// Copies bytes both ways between the client's connection and s_server until either side closes.
void relay(PLX::Socket& client, uint16_t port) {
    PLX::Socket upstream;
    if (upstream.open(AF_INET, SOCK_STREAM, 0) != 0 || upstream.setNoSigPipe(true) != 0 ||
        upstream.connect("127.0.0.1", port) != 0) {
        return;
    }
    uint8_t buffer[16384];
    for (;;) {
        pollfd entries[2] = {{client.getDescriptor(), POLLIN, 0}, {upstream.getDescriptor(), POLLIN, 0}};
        if (::poll(entries, 2, ChannelPeer::kWaitMs) <= 0) {
            return;
        }
        for (int i = 0; i < 2; ++i) {
            if (entries[i].revents == 0) {
                continue;
            }
            PLX::Socket& from = i == 0 ? client : upstream;
            PLX::Socket& to = i == 0 ? upstream : client;
            const int count = from.recv(buffer, sizeof(buffer), 0);
            if (count < 0 || (count > 0 && to.send(buffer, count, ChannelPeer::kWaitMs) != count)) {
                return;
            }
        }
    }
}

class TCPClientTlsTest : public testing::Test {
protected:
    void SetUp() override { makeBadCertificates(); }
    void TearDown() override { PLX::resetUptimeOffset(); }

    int makeContext(PLX::TCPClient& client, bool verifyPeer, const std::string& keyPassword) {
        return client.createSSLContext(ca.c_str(), certificate.c_str(), key.c_str(), keyPassword.c_str(), dh.c_str(),
                                       verifyPeer);
    }

    // Connects through the relay to an s_server started with these options; the server's output is kept.
    int connectToSServer(PLX::TCPClient& client, const std::vector<std::string>& options, std::string* output) {
        SServer server(options);
        EXPECT_NE(server.port(), 0);
        ChannelPeer peer;
        const uint16_t port = server.port();
        peer.serve(ChannelPeerScript{}, [port](PLX::Socket& socket) { relay(socket, port); });
        const char appType[] = "2";
        const int result =
            client.connect("127.0.0.1", peer.port(), PLX::kChannelTypeCodeCommand, 0, 0, false, appType, 1);
        if (result == PLX::eErrorCodeSuccess) {
            exchangeLine(client);
        }
        client.close();
        peer.wait();
        if (output != nullptr) {
            *output = server.output();
        }
        return result;
    }

    // s_server -rev answers a line with the line reversed.
    static void exchangeLine(PLX::TCPClient& client) {
        const std::string line = "ping\n";
        ASSERT_EQ(client.send(reinterpret_cast<const uint8_t*>(line.data()), static_cast<int>(line.size()), 5000),
                  static_cast<int>(line.size()));
        std::string answer;
        while (answer.size() < line.size()) {
            uint8_t buffer[64];
            const int count = client.recv(buffer, sizeof(buffer), 10000);
            ASSERT_GT(count, 0);
            answer.append(reinterpret_cast<char*>(buffer), static_cast<size_t>(count));
        }
        EXPECT_EQ(answer, "gnip\n");
    }

    std::vector<std::string> serverOptions(const std::string& name, const std::string& passwordFile = "") {
        std::vector<std::string> options = {"-rev",
                                            "-cert",
                                            keys().path(name + ".pem"),
                                            "-key",
                                            keys().path(name + ".key"),
                                            "-cipher",
                                            PLX::TCPClient::kCipherList,
                                            "-Verify",
                                            "1",
                                            "-CAfile",
                                            keys().path("ca.pem"),
                                            "-dhparam",
                                            keys().path("dh.pem")};
        if (!passwordFile.empty()) {
            options.push_back("-pass");
            options.push_back("file:" + passwordFile);
        }
        return options;
    }

    const std::string ca = pem("ca.pem");
    const std::string certificate = pem("client.pem");
    const std::string key = pem("client.key");
    const std::string dh = pem("dh.pem");
    const std::string password = keys().material().clientKeyPassword();
};

std::vector<std::string> tls12Ciphers(const std::string& output) {
    const std::string marker = "Client cipher list: ";
    const size_t at = output.find(marker);
    std::vector<std::string> ciphers;
    if (at == std::string::npos) {
        return ciphers;
    }
    std::stringstream list(output.substr(at + marker.size(), output.find('\n', at) - at - marker.size()));
    for (std::string cipher; std::getline(list, cipher, ':');) {
        if (cipher.rfind("TLS_", 0) != 0) {
            ciphers.push_back(cipher);
        }
    }
    return ciphers;
}

TEST_F(TCPClientTlsTest, TalksToSServerOfferingOnlyItsCipherList) {
    const std::string receiverPassword = keys().path("receiver.key.pass");
    for (bool verifyPeer : {false, true}) {
        SCOPED_TRACE(verifyPeer);
        PLX::TCPClient client;
        ASSERT_EQ(makeContext(client, verifyPeer, password), PLX::eErrorCodeSuccess);
        std::string output;
        ASSERT_EQ(connectToSServer(client, serverOptions("receiver", receiverPassword), &output),
                  PLX::eErrorCodeSuccess);
        EXPECT_EQ(tls12Ciphers(output),
                  (std::vector<std::string>{"ECDHE-RSA-CHACHA20-POLY1305", "ECDHE-RSA-AES256-GCM-SHA384",
                                            "DHE-RSA-AES256-GCM-SHA384", "ECDHE-RSA-AES128-GCM-SHA256"}));
    }
}

TEST_F(TCPClientTlsTest, EachCipherOfTheListWorksOverTls12AndNoOther) {
    const std::string receiverPassword = keys().path("receiver.key.pass");
    struct Case {
        const char* cipher;
        int expected;
    };
    const Case cases[] = {
        {"ECDHE-RSA-CHACHA20-POLY1305", PLX::eErrorCodeSuccess},
        {"ECDHE-RSA-AES256-GCM-SHA384", PLX::eErrorCodeSuccess},
        {"DHE-RSA-AES256-GCM-SHA384", PLX::eErrorCodeSuccess},
        {"ECDHE-RSA-AES128-GCM-SHA256", PLX::eErrorCodeSuccess},
        {"ECDHE-RSA-AES128-SHA", PLX::eErrorCodeFault},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cipher);
        std::vector<std::string> options = serverOptions("receiver", receiverPassword);
        options.insert(options.end(), {"-no_tls1_3", "-cipher", c.cipher});
        PLX::TCPClient client;
        ASSERT_EQ(makeContext(client, true, password), PLX::eErrorCodeSuccess);
        std::string output;
        EXPECT_EQ(connectToSServer(client, options, &output), c.expected);
        if (c.expected == PLX::eErrorCodeSuccess) {
            EXPECT_NE(output.find(std::string("Ciphersuite: ") + c.cipher), std::string::npos) << output;
        }
    }
}

TEST_F(TCPClientTlsTest, ReceiverCertificatesThatDoNotVerifyAreRefused) {
    struct Case {
        const char* certificate;
        int withoutVerify; // the TLS handshake completes; the check after it refuses
        int withVerify;    // the TLS handshake itself refuses
    };
    const Case cases[] = {
        {"foreign", PLX::eErrorCodeAccess, PLX::eErrorCodeFault},
        {"self", PLX::eErrorCodeAccess, PLX::eErrorCodeFault},
        {"expired", PLX::eErrorCodeAccess, PLX::eErrorCodeFault},
    };
    for (const Case& c : cases) {
        for (bool verifyPeer : {false, true}) {
            SCOPED_TRACE(std::string(c.certificate) + (verifyPeer ? " verify" : " no verify"));
            PLX::TCPClient client;
            ASSERT_EQ(makeContext(client, verifyPeer, password), PLX::eErrorCodeSuccess);
            EXPECT_EQ(connectToSServer(client, serverOptions(c.certificate), nullptr),
                      verifyPeer ? c.withVerify : c.withoutVerify);
            EXPECT_FALSE(client.isConnected());
        }
    }
}

TEST_F(TCPClientTlsTest, OwnKeyUnderAWrongPasswordIsRefused) {
    PLX::TCPClient client;
    EXPECT_EQ(makeContext(client, true, "not the password"), PLX::eErrorCodeFault);
    EXPECT_EQ(makeContext(client, true, ""), PLX::eErrorCodeFault);
    const std::string foreignKey = pem("foreign.key");
    EXPECT_EQ(client.createSSLContext(ca.c_str(), certificate.c_str(), foreignKey.c_str(), nullptr, nullptr, true),
              PLX::eErrorCodeFault);
    EXPECT_EQ(
        client.createSSLContext("no certificate", certificate.c_str(), key.c_str(), password.c_str(), nullptr, true),
        PLX::eErrorCodeFault);
    EXPECT_EQ(client.createSSLContext(ca.c_str(), certificate.c_str(), key.c_str(), password.c_str(), "no DH", true),
              PLX::eErrorCodeFault);
    EXPECT_EQ(makeContext(client, true, password), PLX::eErrorCodeSuccess);
}

// Answers the channel handshake, then hands the socket to an OpenSSL server session the test steers.
class SteeredPeer {
public:
    using Script = std::function<void(testsupport::TlsTestSession& session, PLX::Socket& socket)>;

    explicit SteeredPeer(Script script)
        : mServer(testsupport::TlsTestPeerOptions{keys().path("receiver.pem"), keys().path("receiver.key"),
                                                  keys().path("receiver.key.pass")}) {
        mPeer.serve(ChannelPeerScript{}, [this, script = std::move(script)](PLX::Socket& socket) {
            std::unique_ptr<testsupport::TlsTestSession> session = mServer.accept(socket.getDescriptor());
            if (session) {
                script(*session, socket);
            }
        });
    }
    ~SteeredPeer() { mPeer.wait(); }

    uint16_t port() const { return mPeer.port(); }

private:
    testsupport::TlsTestPeer mServer;
    ChannelPeer mPeer;
};

// Connects reuse the context built for the same key material; other material gets its own, and a set that is
// refused hands out nothing and leaves the last good one shared.
TEST_F(TCPClientTlsTest, ContextIsSharedOnlyForTheSameKeyMaterial) {
    const auto share = [&](bool verifyPeer, const std::string& keyPassword, const std::string& dhPem) {
        SSL_CTX* context = nullptr;
        const int result =
            PLX::shareTlsContext(PLX::TlsRole::eClient, "test", ca.c_str(), certificate.c_str(), key.c_str(),
                                 keyPassword.c_str(), dhPem.empty() ? nullptr : dhPem.c_str(), verifyPeer, &context);
        EXPECT_EQ(result == PLX::eErrorCodeSuccess, context != nullptr);
        return std::unique_ptr<SSL_CTX, void (*)(SSL_CTX*)>(context, SSL_CTX_free);
    };
    const auto first = share(true, password, dh);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(share(true, password, dh).get(), first.get());
    const auto unchecked = share(false, password, dh);
    const auto withoutDh = share(true, password, "");
    ASSERT_NE(unchecked, nullptr);
    ASSERT_NE(withoutDh, nullptr);
    EXPECT_NE(unchecked.get(), first.get());
    EXPECT_NE(withoutDh.get(), first.get());
    EXPECT_EQ(share(true, "not the password", dh), nullptr);
    EXPECT_EQ(share(true, password, "").get(), withoutDh.get());

    // A client on the shared context still connects, and its close leaves the context to the others.
    for (int run = 0; run < 2; ++run) {
        PLX::TCPClient client;
        ASSERT_EQ(makeContext(client, true, password), PLX::eErrorCodeSuccess);
        SteeredPeer peer([](testsupport::TlsTestSession&, PLX::Socket&) {});
        EXPECT_EQ(client.connect("127.0.0.1", peer.port(), PLX::kChannelTypeCodeCommand, 0, 0, false, "2", 1),
                  PLX::eErrorCodeSuccess);
        client.close();
    }
}

TEST_F(TCPClientTlsTest, PeerSilentAfterTheChannelHandshakeFailsTlsWithinItsBudget) {
    ChannelPeer peer;
    std::promise<void> release;
    peer.serve(ChannelPeerScript{}, [done = release.get_future().share()](PLX::Socket&) { done.wait(); });
    PLX::TCPClient client;
    ASSERT_EQ(makeContext(client, true, password), PLX::eErrorCodeSuccess);
    std::atomic<bool> finished{false};
    auto connected = std::async(std::launch::async, [&] {
        const int result =
            client.connect("127.0.0.1", peer.port(), PLX::kChannelTypeCodeCommand, 0, 0, false, nullptr, 0);
        finished = true;
        return result;
    });
    while (!finished.load()) {
        PLX::advanceUptimeMs(2000);
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(connected.get(), PLX::eErrorCodeTimeout);
    release.set_value();
    peer.wait();
}

TEST_F(TCPClientTlsTest, SendTimeOutHoldsWhenThePeerStopsReading) {
    std::promise<void> release;
    SteeredPeer peer(
        [done = release.get_future().share()](testsupport::TlsTestSession&, PLX::Socket&) { done.wait(); });
    PLX::TCPClient client;
    ASSERT_EQ(makeContext(client, true, password), PLX::eErrorCodeSuccess);
    ASSERT_EQ(client.connect("127.0.0.1", peer.port(), PLX::kChannelTypeCodeCommand, 0, 0, false, nullptr, 0),
              PLX::eErrorCodeSuccess);
    const Bytes large(64 << 20, 0x42);
    const int sent = client.send(large.data(), static_cast<int>(large.size()), 300);
    EXPECT_TRUE(sent == PLX::eErrorCodeTimeout || (sent > 0 && sent < static_cast<int>(large.size()))) << sent;
    client.close();
    release.set_value();
}

TEST_F(TCPClientTlsTest, WritingToAClosedPeerFailsWithoutSigpipe) {
    // The default disposition would end this program on the first SIGPIPE.
    ASSERT_NE(signal(SIGPIPE, SIG_DFL), SIG_ERR);
    SteeredPeer peer([](testsupport::TlsTestSession&, PLX::Socket& socket) { socket.close(); });
    PLX::TCPClient client;
    ASSERT_EQ(makeContext(client, true, password), PLX::eErrorCodeSuccess);
    ASSERT_EQ(client.connect("127.0.0.1", peer.port(), PLX::kChannelTypeCodeCommand, 0, 0, false, nullptr, 0),
              PLX::eErrorCodeSuccess);
    const Bytes block(16384, 1);
    int result = 0;
    for (int i = 0; i < 1000 && result >= 0; ++i) {
        result = client.send(block.data(), static_cast<int>(block.size()), 1000);
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_TRUE(result == PLX::eErrorCodeFault || result == PLX::eErrorCodeEof) << result;
    client.close();
}

// Collects what the read loop receives.
class Collector : public PLX::TCPClient::Listener {
public:
    void onTCPClientDataReceived(PLX::TCPClient*, uint8_t* data, int length, int* consumed) override {
        std::lock_guard<std::mutex> lock(mutex);
        bytes.insert(bytes.end(), data, data + length);
        *consumed = length;
        changed.notify_all();
    }
    void onTCPClientReadTimeout(PLX::TCPClient*) override {}
    void onTCPClientError(PLX::TCPClient*, int error) override {
        std::lock_guard<std::mutex> lock(mutex);
        errors.push_back(error);
        changed.notify_all();
    }

    std::mutex mutex;
    std::condition_variable changed;
    Bytes bytes;
    std::vector<int> errors;
};

// A peer that sends a burst of small records and then waits: the reader takes many records from one read of the
// socket, and hands every one on without waiting for the socket again (which would have nothing more to say).
TEST_F(TCPClientTlsTest, ABurstOfSmallRecordsIsReadWholeWithoutWaitingForMore) {
    static constexpr int kRecords = 3000;
    std::promise<void> done;
    std::shared_future<void> finished = done.get_future().share();
    SteeredPeer peer([finished](testsupport::TlsTestSession& session, PLX::Socket&) {
        for (int i = 0; i < kRecords; ++i) {
            const uint8_t record[3] = {static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i), 0x5A};
            if (!session.write(record, sizeof(record))) {
                return;
            }
        }
        finished.wait_for(30s);
    });
    PLX::TCPClient client;
    ASSERT_EQ(makeContext(client, true, password), PLX::eErrorCodeSuccess);
    ASSERT_EQ(client.connect("127.0.0.1", peer.port(), PLX::kChannelTypeCodeCommand, 0, 0, false, nullptr, 0),
              PLX::eErrorCodeSuccess);
    Collector collector;
    ASSERT_EQ(client.start(&collector, 16384, nullptr), PLX::eErrorCodeSuccess);
    {
        std::unique_lock<std::mutex> lock(collector.mutex);
        EXPECT_TRUE(collector.changed.wait_for(lock, 20s, [&] { return collector.bytes.size() == 3 * kRecords; }))
            << collector.bytes.size();
    }
    done.set_value();
    client.close();
    for (int i = 0; i < kRecords && 3 * i + 2 < static_cast<int>(collector.bytes.size()); ++i) {
        ASSERT_EQ((collector.bytes[3 * i] << 8) | collector.bytes[3 * i + 1], i);
    }
    EXPECT_TRUE(collector.errors.empty());
}

TEST_F(TCPClientTlsTest, SeveralWritersAndTheReaderShareOneSession) {
    static constexpr int kWriters = 4;
    static constexpr int kMessages = 200;
    static constexpr int kMessageSize = 1500;
    SteeredPeer peer([](testsupport::TlsTestSession& session, PLX::Socket&) {
        uint8_t buffer[8192];
        for (int count; (count = session.readSome(buffer, sizeof(buffer))) > 0;) {
            if (!session.write(buffer, count)) {
                return;
            }
        }
    });
    PLX::TCPClient client;
    ASSERT_EQ(makeContext(client, true, password), PLX::eErrorCodeSuccess);
    ASSERT_EQ(client.connect("127.0.0.1", peer.port(), PLX::kChannelTypeCodeCommand, 0, 0, false, nullptr, 0),
              PLX::eErrorCodeSuccess);
    Collector collector;
    ASSERT_EQ(client.start(&collector, 16384, nullptr), PLX::eErrorCodeSuccess);
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
        writers.emplace_back([&client, w] {
            for (int m = 0; m < kMessages; ++m) {
                Bytes message(kMessageSize, static_cast<uint8_t>(w * kMessages + m));
                message[0] = static_cast<uint8_t>(w);
                message[1] = static_cast<uint8_t>(m);
                EXPECT_EQ(client.send(message.data(), kMessageSize, 10000), kMessageSize);
            }
        });
    }
    for (std::thread& writer : writers) {
        writer.join();
    }
    {
        std::unique_lock<std::mutex> lock(collector.mutex);
        ASSERT_TRUE(collector.changed.wait_for(lock, 20s, [&] {
            return collector.bytes.size() == size_t{kWriters * kMessages * kMessageSize} || !collector.errors.empty();
        }));
    }
    client.close();
    // Every message came back whole, and each writer's in its own order.
    int next[kWriters] = {};
    for (size_t at = 0; at < collector.bytes.size(); at += kMessageSize) {
        const int w = collector.bytes[at];
        const int m = collector.bytes[at + 1];
        ASSERT_LT(w, kWriters);
        ASSERT_EQ(m, next[w]++);
        const Bytes expected(kMessageSize - 2, static_cast<uint8_t>(w * kMessages + m));
        ASSERT_TRUE(std::equal(expected.begin(), expected.end(), collector.bytes.begin() + static_cast<long>(at) + 2));
    }
    EXPECT_TRUE(collector.errors.empty());
}

} // namespace
