#pragma once

// The receiving end of data channels written directly on POSIX sockets, OpenSSL and libsodium, so that the
// library's channels are checked against code that shares nothing with them: it answers the channel handshake
// (AES-256-CFB from OpenSSL's EVP interface, the Internet checksum written out here), then reads every packet of
// the connection with its own parser and libsodium's ciphers, keeps the raw bytes as they arrived, and can send
// packets (acknowledgements, configurations, frames, records, end packets) or raw bytes back.
//
// It listens on 127.0.0.1 and takes any number of connections, each on its own thread; a configure function
// chooses each connection's answer and ciphers from its handshake request (so a stream's video and audio channels,
// and a reset channel's new connection, can share one port as they share one receiver).

#include "source/Utils/KeyMaterial.h"
#include "tests/support/SodiumDataCipher.h"
#include "tests/support/TestKeys.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/evp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

namespace testsupport {

struct DataPeerHandshake {
    uint32_t code = 0;
    uint32_t id1 = 0;
    uint32_t id2 = 0;
    uint16_t flags = 0;
    bool checksumOk = false;
};

struct DataPeerSettings {
    int32_t result = 0;      // the handshake answer; non-zero rejects and closes
    uint16_t replyFlags = 0; // 0x8000 on a video channel: acknowledged mode
    int encryptionType = 0;  // 0 none, 1 ChaCha20, 2 Salsa20
    std::array<uint8_t, 32> key{};
    uint64_t receiveCounter = 0; // the connecting side's send counter
    uint64_t sendCounter = 0;    // the connecting side's receive counter
    uint32_t maximumPacketSize = 0x200000;
    bool acknowledge = false; // answer each frame that carries a serial block with an acknowledgement
};

struct DataPeerPacket {
    uint8_t content = 0;
    uint8_t flags = 0;
    uint64_t timestamp = 0;
    uint32_t length = 0;
    bool hasSerial = false;
    uint32_t serial = 0;
    std::vector<uint8_t> payload; // deciphered, without the serial block
    size_t wireOffset = 0;        // where the packet starts in the connection's raw bytes
    uint64_t headerCounter = 0;   // the cipher counter its header used
};

struct DataPeerConnection {
    DataPeerHandshake handshake;
    DataPeerSettings settings;
    std::vector<uint8_t> wire; // every byte received after the handshake, as it travelled
    std::vector<DataPeerPacket> packets;
    bool ended = false; // the connection is closed (by either side, or after a bad packet)
    std::string error;  // why reading stopped, when it was not the end of the stream
};

class DataPeer {
public:
    using Configure = std::function<DataPeerSettings(const DataPeerHandshake&)>;

    static constexpr int kWaitMs = 20000;

    // receiveBuffer > 0 shrinks each connection's socket receive buffer, so that a peer that stops reading soon
    // blocks the channel's writes.
    explicit DataPeer(Configure configure, int receiveBuffer = 0) : mConfigure(std::move(configure)) {
        const PLX::KeyMaterial& material = TestKeys::shared().material();
        mHandshakeKey = material.handshakeKey();
        mHandshakeIV = material.handshakeIV();
        mChecksumText = material.checksumText();
        mListener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (receiveBuffer > 0) {
            // Set on the listener, so accepted connections start with the small window.
            ::setsockopt(mListener, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof(receiveBuffer));
        }
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (mListener < 0 || ::bind(mListener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
            ::listen(mListener, 16) != 0 ||
            ::getsockname(mListener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            throw std::runtime_error("DataPeer listener");
        }
        mPort = ntohs(address.sin_port);
        mAcceptThread = std::thread([this] { acceptLoop(); });
    }

    ~DataPeer() {
        mStopping = true;
        if (mAcceptThread.joinable()) {
            mAcceptThread.join();
        }
        for (auto& link : mLinks) {
            if (link->thread.joinable()) {
                link->thread.join();
            }
            ::close(link->socket);
        }
        ::close(mListener);
    }
    DataPeer(const DataPeer&) = delete;
    DataPeer& operator=(const DataPeer&) = delete;

    uint16_t port() const { return mPort; }

    // Waits until the records satisfy the predicate; false when kWaitMs passed first.
    bool waitFor(const std::function<bool(const std::vector<DataPeerConnection>&)>& predicate, int ms = kWaitMs) {
        std::unique_lock<std::mutex> lock(mMutex);
        return mChanged.wait_for(lock, std::chrono::milliseconds(ms), [&] { return predicate(mRecords); });
    }
    bool waitForConnections(size_t count) {
        return waitFor([count](const auto& records) { return records.size() >= count; });
    }
    bool waitForPackets(size_t index, size_t count) {
        return waitFor(
            [=](const auto& records) { return records.size() > index && records[index].packets.size() >= count; });
    }
    bool waitForEnd(size_t index) {
        return waitFor([=](const auto& records) { return records.size() > index && records[index].ended; });
    }

    DataPeerConnection connection(size_t index) {
        std::lock_guard<std::mutex> lock(mMutex);
        return index < mRecords.size() ? mRecords[index] : DataPeerConnection{};
    }
    size_t connectionCount() {
        std::lock_guard<std::mutex> lock(mMutex);
        return mRecords.size();
    }

    // Enciphers and sends one packet on a connection with the peer's own send cipher; a serial block (in the clear)
    // goes between header and payload when serial is given. badChecksum spoils the header's checksum, length
    // overrides the header's length field (the payload sent stays the given one). True when all bytes left.
    bool send(size_t index, uint8_t content, uint8_t flags, uint64_t timestamp, const std::vector<uint8_t>& payload,
              std::optional<uint32_t> serial = {}, bool badChecksum = false, std::optional<uint32_t> length = {}) {
        Link* link = linkAt(index);
        if (link == nullptr) {
            return false;
        }
        std::lock_guard<std::mutex> lock(link->sendMutex);
        return sendLocked(*link, content, flags, timestamp, payload, serial, badChecksum, length);
    }

    bool sendRaw(size_t index, const std::vector<uint8_t>& bytes) {
        Link* link = linkAt(index);
        if (link == nullptr) {
            return false;
        }
        std::lock_guard<std::mutex> lock(link->sendMutex);
        return sendAll(link->socket, bytes.data(), bytes.size());
    }

    // While paused the peer reads nothing, and the channel's writes back up.
    void pauseReading(bool paused) { mPaused = paused; }

    // Ends a connection from the peer's side (the channel's read loop then sees the end of the stream).
    void shutdown(size_t index) {
        Link* link = linkAt(index);
        if (link != nullptr) {
            ::shutdown(link->socket, SHUT_RDWR);
        }
    }

    // The Internet checksum (RFC 1071) of the bytes, started from a sum of earlier words.
    static uint16_t internetChecksum(const uint8_t* data, size_t length, uint32_t sum = 0) {
        for (size_t i = 0; i + 1 < length; i += 2) {
            sum += static_cast<uint32_t>(data[i] << 8 | data[i + 1]);
        }
        if (length % 2 != 0) {
            sum += static_cast<uint32_t>(data[length - 1] << 8);
        }
        while (sum >> 16 != 0) {
            sum = (sum & 0xFFFF) + (sum >> 16);
        }
        return static_cast<uint16_t>(~sum);
    }

    static uint16_t headerChecksum(const uint8_t* header) { return internetChecksum(header, 14); }

    // A packet header in its little-endian wire form, with its checksum.
    static std::array<uint8_t, 16> packHeader(uint8_t content, uint8_t flags, uint64_t timestamp, uint32_t length) {
        std::array<uint8_t, 16> header{};
        header[0] = content;
        header[1] = flags;
        putLittleEndian(header.data() + 2, timestamp, 8);
        putLittleEndian(header.data() + 10, length, 4);
        putLittleEndian(header.data() + 14, headerChecksum(header.data()), 2);
        return header;
    }

    static void putLittleEndian(uint8_t* bytes, uint64_t value, int size) {
        for (int i = 0; i < size; ++i) {
            bytes[i] = static_cast<uint8_t>(value >> (8 * i));
        }
    }
    static uint64_t getLittleEndian(const uint8_t* bytes, int size) {
        uint64_t value = 0;
        for (int i = 0; i < size; ++i) {
            value |= static_cast<uint64_t>(bytes[i]) << (8 * i);
        }
        return value;
    }

private:
    struct Link {
        int socket = -1;
        std::thread thread;
        std::mutex sendMutex;
        SodiumDataCipher sendCipher;
        SodiumDataCipher receiveCipher;
        size_t index = 0;
    };

    Link* linkAt(size_t index) {
        std::lock_guard<std::mutex> lock(mMutex);
        return index < mRecordLinks.size() ? mRecordLinks[index] : nullptr;
    }

    void acceptLoop() {
        while (!mStopping) {
            pollfd entry{mListener, POLLIN, 0};
            if (::poll(&entry, 1, 50) <= 0) {
                continue;
            }
            const int socket = ::accept4(mListener, nullptr, nullptr, SOCK_CLOEXEC);
            if (socket < 0) {
                continue;
            }
            const int one = 1;
            ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
            const timeval timeout{kWaitMs / 1000, 0};
            ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
            ::setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout));
            auto link = std::make_unique<Link>();
            link->socket = socket;
            Link* raw = link.get();
            {
                std::lock_guard<std::mutex> lock(mMutex);
                mLinks.push_back(std::move(link));
            }
            raw->thread = std::thread([this, raw] { serve(*raw); });
        }
    }

    static bool sendAll(int socket, const uint8_t* data, size_t length) {
        size_t done = 0;
        while (done < length) {
            const ssize_t sent = ::send(socket, data + done, length - done, MSG_NOSIGNAL);
            if (sent <= 0) {
                return false;
            }
            done += static_cast<size_t>(sent);
        }
        return true;
    }

    static bool receiveAll(int socket, uint8_t* data, size_t length) {
        size_t done = 0;
        while (done < length) {
            const ssize_t got = ::recv(socket, data + done, length - done, 0);
            if (got <= 0) {
                return false;
            }
            done += static_cast<size_t>(got);
        }
        return true;
    }

    // One handshake block through a fresh AES-256-CFB128 cipher at the shared IV.
    void aesCfb(uint8_t* data, int length, bool encrypt) const {
        EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
        int out = 0;
        EVP_CipherInit_ex(context, EVP_aes_256_cfb128(), nullptr, mHandshakeKey.data(), mHandshakeIV.data(),
                          encrypt ? 1 : 0);
        EVP_CipherUpdate(context, data, &out, data, length);
        EVP_CIPHER_CTX_free(context);
    }

    uint16_t seededChecksum(const uint8_t* block, size_t covered) const {
        std::vector<uint8_t> all(mChecksumText);
        all.insert(all.end(), block, block + covered);
        return internetChecksum(all.data(), all.size());
    }

    void serve(Link& link) {
        std::array<uint8_t, 16> request{};
        if (!receiveAll(link.socket, request.data(), request.size())) {
            return;
        }
        aesCfb(request.data(), 16, false);
        DataPeerHandshake handshake;
        handshake.code = static_cast<uint32_t>(getLittleEndian(request.data(), 4));
        handshake.id1 = static_cast<uint32_t>(getLittleEndian(request.data() + 4, 4));
        handshake.id2 = static_cast<uint32_t>(getLittleEndian(request.data() + 8, 4));
        handshake.flags = static_cast<uint16_t>(getLittleEndian(request.data() + 12, 2));
        handshake.checksumOk = seededChecksum(request.data(), 14) == getLittleEndian(request.data() + 14, 2);
        const DataPeerSettings settings = mConfigure(handshake);

        std::array<uint8_t, 8> reply{};
        putLittleEndian(reply.data(), static_cast<uint32_t>(settings.result), 4);
        putLittleEndian(reply.data() + 4, settings.replyFlags, 2);
        putLittleEndian(reply.data() + 6, seededChecksum(reply.data(), 6), 2);
        aesCfb(reply.data(), 8, true);
        link.sendCipher = SodiumDataCipher(settings.encryptionType, settings.key.data(), settings.sendCounter);
        link.receiveCipher = SodiumDataCipher(settings.encryptionType, settings.key.data(), settings.receiveCounter);
        // The reply leaves before the connection is listed, so nothing a test sends can overtake it.
        sendAll(link.socket, reply.data(), reply.size());
        {
            std::lock_guard<std::mutex> lock(mMutex);
            link.index = mRecords.size();
            mRecords.push_back(DataPeerConnection{handshake, settings, {}, {}, false, {}});
            mRecordLinks.push_back(&link);
        }
        mChanged.notify_all();
        if (!handshake.checksumOk || settings.result != 0) {
            finish(link, handshake.checksumOk ? "" : "handshake checksum");
            ::shutdown(link.socket, SHUT_RDWR);
            return;
        }
        readPackets(link, settings);
    }

    void finish(Link& link, const std::string& error) {
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mRecords[link.index].ended = true;
            mRecords[link.index].error = error;
        }
        mChanged.notify_all();
    }

    void readPackets(Link& link, const DataPeerSettings& settings) {
        std::vector<uint8_t> pending;
        size_t wireOffset = 0; // raw bytes before pending's first byte
        std::vector<uint8_t> chunk(65536);
        while (!mStopping) {
            if (mPaused) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                continue;
            }
            pollfd entry{link.socket, POLLIN, 0};
            if (::poll(&entry, 1, 50) == 0) {
                continue;
            }
            const ssize_t got = ::recv(link.socket, chunk.data(), chunk.size(), 0);
            if (got <= 0) {
                finish(link, "");
                return;
            }
            pending.insert(pending.end(), chunk.begin(), chunk.begin() + got);
            {
                std::lock_guard<std::mutex> lock(mMutex);
                auto& wire = mRecords[link.index].wire;
                wire.insert(wire.end(), chunk.begin(), chunk.begin() + got);
            }
            size_t used = 0;
            std::string error;
            while (true) {
                DataPeerPacket packet;
                const size_t size =
                    takePacket(link, settings, pending.data() + used, pending.size() - used, packet, error);
                if (size == 0) {
                    break;
                }
                packet.wireOffset = wireOffset + used;
                used += size;
                const bool answer = settings.acknowledge && packet.hasSerial;
                const uint32_t serial = packet.serial;
                const uint64_t timestamp = packet.timestamp;
                {
                    std::lock_guard<std::mutex> lock(mMutex);
                    mRecords[link.index].packets.push_back(std::move(packet));
                }
                mChanged.notify_all();
                if (answer) {
                    std::vector<uint8_t> ack(16, 0);
                    putLittleEndian(ack.data(), serial, 4);
                    std::lock_guard<std::mutex> lock(link.sendMutex);
                    sendLocked(link, 2, 0, timestamp, ack, {}, false, {});
                }
            }
            if (!error.empty()) {
                finish(link, error);
                ::shutdown(link.socket, SHUT_RDWR);
                return;
            }
            pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(used));
            wireOffset += used;
        }
    }

    // Takes one whole packet from the front of the bytes: its size, or 0 when it is not all there yet (error set
    // when it never can be). The receive cipher advances only for a whole packet, so a partial one is read again.
    size_t takePacket(Link& link, const DataPeerSettings& settings, const uint8_t* data, size_t length,
                      DataPeerPacket& packet, std::string& error) {
        if (length < 16) {
            return 0;
        }
        SodiumDataCipher trial = link.receiveCipher;
        std::array<uint8_t, 16> header;
        std::memcpy(header.data(), data, 16);
        packet.headerCounter = trial.counter();
        trial.apply(header.data(), 16);
        if (headerChecksum(header.data()) != getLittleEndian(header.data() + 14, 2)) {
            error = "packet checksum";
            return 0;
        }
        packet.content = header[0];
        packet.flags = header[1];
        packet.timestamp = getLittleEndian(header.data() + 2, 8);
        packet.length = static_cast<uint32_t>(getLittleEndian(header.data() + 10, 4));
        packet.hasSerial = packet.content == 0 && (packet.flags & 0x02) != 0;
        const size_t block = packet.hasSerial ? 16 : 0;
        if (packet.length > settings.maximumPacketSize - 16 - block) {
            error = "packet length";
            return 0;
        }
        const size_t size = 16 + block + packet.length;
        if (length < size) {
            return 0;
        }
        if (packet.hasSerial) {
            packet.serial = static_cast<uint32_t>(getLittleEndian(data + 16, 4));
        }
        packet.payload.assign(data + 16 + block, data + size);
        trial.apply(packet.payload.data(), packet.payload.size());
        link.receiveCipher = trial;
        return size;
    }

    bool sendLocked(Link& link, uint8_t content, uint8_t flags, uint64_t timestamp, const std::vector<uint8_t>& payload,
                    std::optional<uint32_t> serial, bool badChecksum, std::optional<uint32_t> length) {
        std::array<uint8_t, 16> header =
            packHeader(content, flags, timestamp, length.value_or(static_cast<uint32_t>(payload.size())));
        if (badChecksum) {
            header[14] ^= 0x01;
        }
        std::vector<uint8_t> packet(header.begin(), header.end());
        link.sendCipher.apply(packet.data(), 16);
        if (serial) {
            std::vector<uint8_t> block(16, 0);
            putLittleEndian(block.data(), *serial, 4);
            packet.insert(packet.end(), block.begin(), block.end());
        }
        std::vector<uint8_t> body(payload);
        link.sendCipher.apply(body.data(), body.size());
        packet.insert(packet.end(), body.begin(), body.end());
        return sendAll(link.socket, packet.data(), packet.size());
    }

    Configure mConfigure;
    std::vector<uint8_t> mHandshakeKey;
    std::vector<uint8_t> mHandshakeIV;
    std::vector<uint8_t> mChecksumText;
    int mListener = -1;
    uint16_t mPort = 0;
    std::atomic<bool> mStopping{false};
    std::atomic<bool> mPaused{false};
    std::thread mAcceptThread;
    std::mutex mMutex;
    std::condition_variable mChanged;
    std::vector<std::unique_ptr<Link>> mLinks;
    std::vector<DataPeerConnection> mRecords;
    // The link of each record, in the records' order (connections are listed when their handshake is done).
    std::vector<Link*> mRecordLinks;
};

} // namespace testsupport
