// bench-libs: plx_transport
// Round-trip time of a small request over loopback TLS, as the command channel lives it: the client sends through
// its serialised TLS path, an OpenSSL echo peer answers, and the client's read loop hands the answer to a listener
// that wakes the sender. Prints the median and the 99th percentile in microseconds, one figure a line.
#include "source/Utils/ErrorCode.h"
#include "source/Utils/Logger.h"
#include "source/transport/ChannelHandshake.h"
#include "source/transport/TCPClient.h"
#include "tests/support/ChannelPeer.h"
#include "tests/support/TestKeys.h"
#include "tests/support/TlsTestPeer.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <vector>

namespace {

constexpr int kRequestSize = 64;
constexpr int kWarmUp = 200;
constexpr int kRounds = 5000;

class Counter : public PLX::TCPClient::Listener {
public:
    void onTCPClientDataReceived(PLX::TCPClient*, uint8_t*, int length, int* consumed) override {
        {
            std::lock_guard<std::mutex> lock(mutex);
            received += length;
        }
        changed.notify_one();
        *consumed = length;
    }
    void onTCPClientReadTimeout(PLX::TCPClient*) override {}
    void onTCPClientError(PLX::TCPClient*, int) override {}

    void waitFor(long total) {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return received >= total; });
    }

    std::mutex mutex;
    std::condition_variable changed;
    long received = 0;
};

} // namespace

int main() {
    // Only the figures go to standard output.
    PLX::Logger::getInstance().setLogLevel(PLX::Logger::kLevelNone);
    testsupport::TestKeys& keys = testsupport::TestKeys::shared();
    testsupport::TlsTestPeer server(testsupport::TlsTestPeerOptions{
        keys.path("receiver.pem"), keys.path("receiver.key"), keys.path("receiver.key.pass"), keys.path("ca.pem")});
    testsupport::ChannelPeer peer;
    peer.serve(testsupport::ChannelPeerScript{}, [&server](PLX::Socket& socket) {
        std::unique_ptr<testsupport::TlsTestSession> session = server.accept(socket.getDescriptor());
        uint8_t buffer[4096];
        for (int count; session && (count = session->readSome(buffer, sizeof(buffer))) > 0;) {
            if (!session->write(buffer, count)) {
                return;
            }
        }
    });

    const std::string ca = testsupport::readFile(keys.path("ca.pem"));
    const std::string certificate = testsupport::readFile(keys.path("client.pem"));
    const std::string key = testsupport::readFile(keys.path("client.key"));
    PLX::TCPClient client;
    Counter counter;
    if (client.createSSLContext(ca.c_str(), certificate.c_str(), key.c_str(),
                                keys.material().clientKeyPassword().c_str(), nullptr, true) != 0 ||
        client.connect("127.0.0.1", peer.port(), PLX::kChannelTypeCodeCommand, 0, 0, false, nullptr, 0) != 0 ||
        client.start(&counter, 16384, nullptr) != 0) {
        std::fprintf(stderr, "could not connect\n");
        return 1;
    }

    const std::vector<uint8_t> request(kRequestSize, 0x7B);
    std::vector<double> microseconds;
    long expected = 0;
    for (int round = 0; round < kWarmUp + kRounds; ++round) {
        const auto start = std::chrono::steady_clock::now();
        if (client.send(request.data(), kRequestSize, 5000) != kRequestSize) {
            std::fprintf(stderr, "send failed\n");
            return 1;
        }
        expected += kRequestSize;
        counter.waitFor(expected);
        const auto elapsed = std::chrono::steady_clock::now() - start;
        if (round >= kWarmUp) {
            microseconds.push_back(std::chrono::duration<double, std::micro>(elapsed).count());
        }
    }
    client.close();
    peer.wait();

    std::sort(microseconds.begin(), microseconds.end());
    const auto at = [&](double fraction) {
        return microseconds[static_cast<size_t>(fraction * static_cast<double>(microseconds.size() - 1))];
    };
    std::printf("tls_round_trip_p50_us %.1f\n", at(0.50));
    std::printf("tls_round_trip_p99_us %.1f\n", at(0.99));
    return 0;
}
