#pragma once

// The answering side of the channel handshake on a loopback listener, for tests of the connecting side: it accepts
// one connection per serve(), records what arrived on the wire, answers as its script says (result, flags, a broken
// checksum, an extension block of any declared length) and then hands the socket to a session function (TLS, a
// relay, silence). serve() runs in a thread of its own; wait() joins it and returns the record.

#include "source/Utils/Clock.h"
#include "source/Utils/ErrorCode.h"
#include "source/Utils/Socket.h"
#include "source/transport/ChannelHandshake.h"

#include <sys/socket.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

namespace testsupport {

struct ChannelPeerScript {
    int32_t result = 0;
    // The reply flags; unset answers as a receiver does (command code with request bit 15: 0x8000, or 0xC000
    // when extensionData is set; video code with request bit 15: 0x8000; otherwise 0).
    std::optional<uint16_t> flags;
    bool breakChecksum = false;
    // Sent when the reply carries bit 14; extensionLength overrides the declared length (-1: the data's size).
    uint16_t extensionCode = 0;
    std::optional<std::vector<uint8_t>> extensionData;
    int extensionLength = -1;
    // Say nothing at all: accept the connection and keep it open until the session returns.
    bool silent = false;
};

struct ChannelPeerRecord {
    int error = 0;
    std::vector<uint8_t> wire; // the 16 request bytes as they travelled
    PLX::HandshakeRequest request;
    bool checksumOk = false;
    bool clientExtension = false;
    PLX::HandshakeExtension extension;
    std::vector<uint8_t> extensionData;
};

class ChannelPeer {
public:
    // Runs on the peer's thread after the handshake, with the connection (blocking, 20 s socket time-outs).
    using Session = std::function<void(PLX::Socket& socket)>;

    static constexpr int kWaitMs = 20000;

    ChannelPeer() {
        if (mListener.open(AF_INET, SOCK_STREAM, 0) != 0 || mListener.setReuseAddress(true) != 0 ||
            mListener.bind("127.0.0.1", 0) != 0 || mListener.listen(8) != 0) {
            throw std::runtime_error("listener");
        }
    }
    ~ChannelPeer() {
        if (mThread.joinable()) {
            mThread.join();
        }
    }
    ChannelPeer(const ChannelPeer&) = delete;
    ChannelPeer& operator=(const ChannelPeer&) = delete;

    uint16_t port() const { return mListener.getPort(); }

    void serve(ChannelPeerScript script, Session session = {}) {
        if (mThread.joinable()) {
            mThread.join();
        }
        mRecord = ChannelPeerRecord{};
        mThread = std::thread([this, script = std::move(script), session = std::move(session)] {
            std::unique_ptr<PLX::Socket> socket = acceptOne();
            if (!socket) {
                return;
            }
            if (!script.silent) {
                mRecord.error = answer(*socket, script);
            }
            if (session && mRecord.error == 0) {
                session(*socket);
            }
        });
    }

    ChannelPeerRecord wait() {
        if (mThread.joinable()) {
            mThread.join();
        }
        return mRecord;
    }

    static int sendBlock(PLX::Socket& socket, const std::vector<uint8_t>& bytes) {
        const int sent = socket.send(bytes.data(), static_cast<int>(bytes.size()), kWaitMs);
        return sent == static_cast<int>(bytes.size()) ? 0 : (sent < 0 ? sent : PLX::eErrorCodeTimeout);
    }

    static int receiveBlock(PLX::Socket& socket, std::vector<uint8_t>& bytes) {
        const int received = socket.recv(bytes.data(), static_cast<int>(bytes.size()), kWaitMs);
        return received == static_cast<int>(bytes.size()) ? 0 : (received < 0 ? received : PLX::eErrorCodeTimeout);
    }

private:
    std::unique_ptr<PLX::Socket> acceptOne() {
        if (mListener.waitReadable(kWaitMs) != 0) {
            mRecord.error = PLX::eErrorCodeTimeout;
            return nullptr;
        }
        int error = 0;
        std::unique_ptr<PLX::Socket> socket = mListener.accept(&error);
        if (!socket) {
            mRecord.error = error;
            return nullptr;
        }
        socket->setNoSigPipe(true);
        socket->setTcpNoDelay(true);
        return socket;
    }

    static std::vector<uint8_t> enciphered(const uint8_t* bytes, int length) {
        std::vector<uint8_t> out(static_cast<size_t>(length));
        PLX::encryptHandshakeData(bytes, length, out.data());
        return out;
    }

    int answer(PLX::Socket& socket, const ChannelPeerScript& script) {
        mRecord.wire.resize(PLX::kHandshakeRequestSize);
        int result = receiveBlock(socket, mRecord.wire);
        if (result != 0) {
            return result;
        }
        uint8_t plain[PLX::kHandshakeRequestSize];
        PLX::decryptHandshakeRequest(mRecord.wire.data(), plain);
        mRecord.request = PLX::unpackHandshakeRequest(plain);
        mRecord.checksumOk = PLX::computeHandshakeRequestChecksum(plain) == mRecord.request.checksum;
        if (!mRecord.checksumOk) {
            return PLX::eErrorCodeInvalid;
        }

        const bool command = mRecord.request.code == PLX::kChannelTypeCodeCommand;
        const bool offered = (mRecord.request.flags & PLX::kHandshakeFlagExtension) != 0;
        PLX::HandshakeReply reply;
        reply.result = script.result;
        if (script.flags) {
            reply.flags = *script.flags;
        } else if (command && offered) {
            reply.flags = script.extensionData ? 0xC000 : 0x8000;
        } else if (mRecord.request.code == PLX::kChannelTypeCodeVideo && offered) {
            reply.flags = 0x8000;
        }
        uint8_t replyBlock[PLX::kHandshakeReplySize];
        PLX::packHandshakeReply(reply, replyBlock);
        reply.checksum =
            static_cast<uint16_t>(PLX::computeHandshakeReplyChecksum(replyBlock) ^ (script.breakChecksum ? 0x0100 : 0));
        PLX::packHandshakeReply(reply, replyBlock);
        result = sendBlock(socket, enciphered(replyBlock, PLX::kHandshakeReplySize));
        if (result != 0 || reply.result != 0 || !command || (reply.flags & PLX::kHandshakeFlagExtension) == 0) {
            return result;
        }

        if ((reply.flags & PLX::kHandshakeFlagExtensionData) != 0) {
            const std::vector<uint8_t> data = script.extensionData.value_or(std::vector<uint8_t>{});
            PLX::HandshakeExtension extension;
            extension.code = script.extensionCode;
            extension.timestamp = static_cast<uint64_t>(PLX::currentTimeMs());
            extension.length = static_cast<uint16_t>(script.extensionLength >= 0 ? script.extensionLength
                                                                                 : static_cast<int>(data.size()));
            uint8_t header[PLX::kHandshakeExtensionSize];
            PLX::packHandshakeExtension(extension, header);
            std::vector<uint8_t> out = enciphered(header, PLX::kHandshakeExtensionSize);
            if (!data.empty()) {
                const std::vector<uint8_t> body = enciphered(data.data(), static_cast<int>(data.size()));
                out.insert(out.end(), body.begin(), body.end());
            }
            result = sendBlock(socket, out);
            if (result != 0) {
                return result;
            }
        }
        if ((mRecord.request.flags & PLX::kHandshakeFlagExtensionData) == 0) {
            return 0;
        }
        std::vector<uint8_t> header(PLX::kHandshakeExtensionSize);
        result = receiveBlock(socket, header);
        if (result != 0) {
            return result;
        }
        PLX::decryptHandshakeData(header.data(), PLX::kHandshakeExtensionSize, header.data());
        mRecord.extension = PLX::unpackHandshakeExtension(header.data());
        if (mRecord.extension.length > PLX::kHandshakeMaxExtensionLength) {
            return PLX::eErrorCodeInvalid;
        }
        mRecord.extensionData.resize(mRecord.extension.length);
        if (!mRecord.extensionData.empty()) {
            result = receiveBlock(socket, mRecord.extensionData);
            PLX::decryptHandshakeData(mRecord.extensionData.data(), static_cast<int>(mRecord.extensionData.size()),
                                      mRecord.extensionData.data());
        }
        mRecord.clientExtension = result == 0;
        return result;
    }

    PLX::Socket mListener;
    std::thread mThread;
    ChannelPeerRecord mRecord;
};

} // namespace testsupport
