// bench-libs: plx_transport
// Frames of 100 KB through an enciphered video channel on loopback, beside a plain TCP socket pair carrying the
// same bytes (a 16-byte header and the frame) in the same run. The receiving end of the channel is what a
// receiver runs: the channel handshake answered, then a buffer kept as the read loop keeps it and the packet
// framing deciphering every packet as it arrives. Prints one
// figure per line: throughput in MB/s (frames sent back to back until the last one is deciphered) and per-frame
// latency percentiles in microseconds (one frame at a time, from the send call to the deciphered frame). The
// plain pair and the ChaCha20 channel are measured in turns, several rounds, and each figure is the median of its
// rounds, so a spell of load on the machine does not fall on one side only.
#include "source/Utils/DataDecryptor.h"
#include "source/Utils/DataStreamCipher.h"
#include "source/Utils/ErrorCode.h"
#include "source/Utils/Logger.h"
#include "source/Utils/Random.h"
#include "source/Utils/Socket.h"
#include "source/transport/ChannelHandshake.h"
#include "source/transport/DataPacketHandler.h"
#include "source/transport/VideoChannel.h"
#include "tests/support/ChannelPeer.h"
#include "tests/support/QuietVideoListener.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr int kFrameSize = 100 * 1024;
constexpr int kThroughputFrames = 3000;
constexpr int kLatencyFrames = 2000;
constexpr uint64_t kSendCounter = 1000;
constexpr int kRounds = 5;

int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Arrival times of frames at the receiving end, and a wait for the next one.
class Arrivals {
public:
    void arrived(int64_t sentNs) {
        const int64_t now = nowNs();
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mLatenciesNs.push_back(now - sentNs);
            mLastNs = now;
            ++mCount;
        }
        mChanged.notify_all();
    }
    void waitFor(size_t count) {
        std::unique_lock<std::mutex> lock(mMutex);
        mChanged.wait(lock, [&] { return mCount >= count; });
    }
    void reset() {
        std::lock_guard<std::mutex> lock(mMutex);
        mLatenciesNs.clear();
        mCount = 0;
    }
    int64_t lastNs() {
        std::lock_guard<std::mutex> lock(mMutex);
        return mLastNs;
    }
    std::vector<int64_t> latencies() {
        std::lock_guard<std::mutex> lock(mMutex);
        return mLatenciesNs;
    }

private:
    std::mutex mMutex;
    std::condition_variable mChanged;
    std::vector<int64_t> mLatenciesNs;
    int64_t mLastNs = 0;
    size_t mCount = 0;
};

// The receiver's side of the channel: framing and decipher of every packet; a frame's timestamp is its send time.
class ChannelReceiver : public PLX::DataPacketHandler::Listener, public PLX::DataPacketHandler::Delegate {
public:
    explicit ChannelReceiver(Arrivals& arrivals) : mArrivals(arrivals) {}

    void serve(PLX::Socket& socket, int encryptionType, const uint8_t* key) {
        auto decryptor = PLX::DataDecryptor::create(encryptionType);
        decryptor->init(key, &kSendCounter);
        PLX::DataPacketHandler handler;
        handler.init(this, this, nullptr, decryptor.get(), PLX::VideoChannel::kMaximumPacketSize);
        std::vector<uint8_t> buffer(PLX::VideoChannel::kMaximumPacketSize);
        // Unread bytes start at offset and run for size bytes; they move to the front as the read loop moves them:
        // when the consumed prefix is at least as long as the rest, or when no room is left behind them.
        int offset = 0;
        int size = 0;
        for (;;) {
            if (offset + size == static_cast<int>(buffer.size())) {
                std::memmove(buffer.data(), buffer.data() + offset, static_cast<size_t>(size));
                offset = 0;
            }
            // Whatever has arrived, as a receiver's read loop takes it.
            uint8_t* end = buffer.data() + offset + size;
            const ssize_t received =
                ::recv(socket.getDescriptor(), end, buffer.size() - static_cast<size_t>(offset + size), 0);
            if (received <= 0) {
                return;
            }
            size += static_cast<int>(received);
            const int consumed = handler.parse(buffer.data() + offset, size);
            if (consumed < 0) {
                std::fprintf(stderr, "receiver: parse error %d\n", consumed);
                return;
            }
            offset += consumed;
            size -= consumed;
            if (size == 0) {
                offset = 0;
            } else if (consumed > 0 && offset >= size) {
                std::memcpy(buffer.data(), buffer.data() + offset, static_cast<size_t>(size));
                offset = 0;
            }
        }
    }

    void onDataPacketHandlerDataReady(PLX::DataPacketHandler*, const PLX::DataPacketHeader* header, const uint8_t*,
                                      int) override {
        if (header->content == PLX::kDataPacketContentData) {
            mArrivals.arrived(static_cast<int64_t>(header->timestamp));
        }
    }
    void onDataPacketHandlerError(PLX::DataPacketHandler*, int) override {}
    int onDataPacketHandlerSendData(PLX::DataPacketHandler*, const uint8_t*, int length) override { return length; }

private:
    Arrivals& mArrivals;
};

struct Figures {
    double megabytesPerSecond = 0;
    double p50Us = 0;
    double p99Us = 0;
};

double percentileUs(std::vector<int64_t> values, double fraction) {
    std::sort(values.begin(), values.end());
    const size_t index =
        std::min(values.size() - 1, static_cast<size_t>(fraction * static_cast<double>(values.size())));
    return static_cast<double>(values[index]) / 1000.0;
}

// send(timestampNs) sends one frame; the arrivals tell when the receiving end has it.
template <typename Send> Figures measure(Arrivals& arrivals, Send send) {
    Figures figures;
    arrivals.reset();
    const int64_t start = nowNs();
    for (int i = 0; i < kThroughputFrames; ++i) {
        send(nowNs());
    }
    arrivals.waitFor(kThroughputFrames);
    const double seconds = static_cast<double>(arrivals.lastNs() - start) / 1e9;
    figures.megabytesPerSecond = static_cast<double>(kThroughputFrames) * kFrameSize / 1e6 / seconds;

    arrivals.reset();
    for (int i = 0; i < kLatencyFrames; ++i) {
        send(nowNs());
        arrivals.waitFor(static_cast<size_t>(i) + 1);
    }
    const std::vector<int64_t> latencies = arrivals.latencies();
    figures.p50Us = percentileUs(latencies, 0.50);
    figures.p99Us = percentileUs(latencies, 0.99);
    return figures;
}

Figures measureChannel(int encryptionType, const std::vector<uint8_t>& frame) {
    Arrivals arrivals;
    ChannelReceiver receiver(arrivals);
    PLX::DataChannelParams params;
    params.encryptionType = encryptionType;
    PLX::randomBytes(params.key, sizeof(params.key));
    params.sendCounter = kSendCounter;
    params.receiveCounter = 1;
    params.maximumPacketSize = PLX::VideoChannel::kMaximumPacketSize;

    testsupport::ChannelPeer peer;
    peer.serve({}, [&](PLX::Socket& socket) { receiver.serve(socket, encryptionType, params.key); });
    testsupport::QuietVideoListener listener;
    PLX::VideoChannel channel;
    if (channel.open(&listener, "127.0.0.1", peer.port(), 1, 2, &params) != 0) {
        std::fprintf(stderr, "video channel did not open\n");
        std::exit(1);
    }
    const Figures figures = measure(arrivals, [&](int64_t timestamp) {
        channel.sendVideoData(static_cast<uint64_t>(timestamp), false, 1920, 1080, 1, frame.data(), kFrameSize, 0);
    });
    channel.close();
    peer.wait();
    return figures;
}

// The same header and frame bytes over a plain connected pair, read whole by the other end.
Figures measurePlain(const std::vector<uint8_t>& frame) {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    ::listen(listener, 1);
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    const int sender = ::socket(AF_INET, SOCK_STREAM, 0);
    ::connect(sender, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    const int receiving = ::accept(listener, nullptr, nullptr);
    const int one = 1;
    ::setsockopt(sender, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    ::setsockopt(receiving, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));

    Arrivals arrivals;
    std::thread reader([&] {
        std::vector<uint8_t> packet(PLX::kDataPacketHeaderSize + kFrameSize);
        for (;;) {
            size_t done = 0;
            while (done < packet.size()) {
                const ssize_t got = ::recv(receiving, packet.data() + done, packet.size() - done, 0);
                if (got <= 0) {
                    return;
                }
                done += static_cast<size_t>(got);
            }
            int64_t sent;
            std::memcpy(&sent, packet.data() + 2, sizeof(sent));
            arrivals.arrived(sent);
        }
    });
    std::vector<uint8_t> packet(PLX::kDataPacketHeaderSize + kFrameSize, 0);
    std::memcpy(packet.data() + PLX::kDataPacketHeaderSize, frame.data(), kFrameSize);
    const Figures figures = measure(arrivals, [&](int64_t timestamp) {
        std::memcpy(packet.data() + 2, &timestamp, sizeof(timestamp));
        size_t done = 0;
        while (done < packet.size()) {
            const ssize_t sent = ::send(sender, packet.data() + done, packet.size() - done, MSG_NOSIGNAL);
            if (sent <= 0) {
                return;
            }
            done += static_cast<size_t>(sent);
        }
    });
    ::shutdown(sender, SHUT_RDWR);
    reader.join();
    ::close(sender);
    ::close(receiving);
    ::close(listener);
    return figures;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

Figures medianOf(const std::vector<Figures>& rounds) {
    std::vector<double> throughput;
    std::vector<double> p50;
    std::vector<double> p99;
    for (const Figures& figures : rounds) {
        throughput.push_back(figures.megabytesPerSecond);
        p50.push_back(figures.p50Us);
        p99.push_back(figures.p99Us);
    }
    return {median(throughput), median(p50), median(p99)};
}

void print(const char* name, const Figures& figures) {
    std::printf("%s_throughput_MBps %.1f\n", name, figures.megabytesPerSecond);
    std::printf("%s_latency_p50_us %.1f\n", name, figures.p50Us);
    std::printf("%s_latency_p99_us %.1f\n", name, figures.p99Us);
}

} // namespace

int main() {
    // No file and no echo: standard output carries the figures alone.
    PLX::Logger::getInstance().open(nullptr, nullptr, nullptr, 0, PLX::Logger::kLevelNone, 0);
    uint8_t key[32];
    uint8_t iv[16];
    uint8_t text[18];
    PLX::randomBytes(key, sizeof(key));
    PLX::randomBytes(iv, sizeof(iv));
    PLX::randomBytes(text, sizeof(text));
    PLX::setHandshakeKeys(key, 32, iv, 16, text, 18);

    std::vector<uint8_t> frame(kFrameSize);
    PLX::randomBytes(frame.data(), kFrameSize);
    std::vector<Figures> plainRounds;
    std::vector<Figures> chachaRounds;
    for (int round = 0; round < kRounds; ++round) {
        plainRounds.push_back(measurePlain(frame));
        chachaRounds.push_back(measureChannel(PLX::kDataEncryptionChaCha20, frame));
    }
    const Figures plain = medianOf(plainRounds);
    const Figures chacha = medianOf(chachaRounds);
    const Figures salsa = measureChannel(PLX::kDataEncryptionSalsa20, frame);
    print("plain_tcp", plain);
    print("video_channel_chacha20", chacha);
    print("video_channel_salsa20", salsa);
    std::printf("chacha20_to_plain_throughput_ratio %.3f\n", chacha.megabytesPerSecond / plain.megabytesPerSecond);
    std::printf("chacha20_to_plain_latency_p50_ratio %.2f\n", chacha.p50Us / plain.p50Us);
    std::printf("chacha20_to_plain_latency_p99_ratio %.2f\n", chacha.p99Us / plain.p99Us);
    std::printf("salsa20_to_plain_throughput_ratio %.3f\n", salsa.megabytesPerSecond / plain.megabytesPerSecond);
    return 0;
}
