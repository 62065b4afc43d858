#include "app/core/IcmpEcho.h"

#include "platform/dispatch/Queue.h"
#include "platform/net/HostNameResolver.h"
#include "source/Utils/Checksum.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <random>
#include <thread>

using platform::dispatch::Queue;
using platform::net::IcmpSocket;

namespace {

platform::net::Error systemError(int errorNumber) {
    return {"POSIX", errorNumber, std::strerror(errorNumber)};
}

} // namespace

struct IcmpEcho::Shared {
    // Reports made for an earlier start are dropped; changed only on the main thread.
    std::atomic<uint64_t> generation{0};
    std::unique_ptr<IcmpSocket> socket;
    std::thread receiver;

    // Runs the step on the main queue unless the probe has stopped or started again since.
    template <typename Step> static void onMain(const std::shared_ptr<Shared>& shared, Step step) {
        Queue::main().async([weak = std::weak_ptr<Shared>(shared), generation = shared->generation.load(),
                             step = std::move(step)]() mutable {
            const std::shared_ptr<Shared> alive = weak.lock();
            if (alive && alive->generation == generation) {
                step();
            }
        });
    }
};

IcmpEcho::IcmpEcho(std::string hostName, std::optional<IcmpSocket::Kind> socketKind)
    : mHostName(std::move(hostName)), mSocketKind(socketKind), mShared(std::make_shared<Shared>()) {}

IcmpEcho::~IcmpEcho() {
    stop();
}

void IcmpEcho::start() {
    stop();
    // Resolving may wait for the system's resolver, so it runs off the main queue.
    Queue::global().async(
        [weak = std::weak_ptr<Shared>(mShared), generation = mShared->generation.load(), host = mHostName, this] {
            std::optional<std::string> address = platform::net::HostNameResolver::resolveIPv4(host);
            const std::shared_ptr<Shared> shared = weak.lock();
            if (shared && shared->generation == generation) {
                Shared::onMain(shared, [this, address = std::move(address)] { started(address); });
            }
        });
}

void IcmpEcho::started(const std::optional<std::string>& address) {
    if (!address) {
        failed(EHOSTUNREACH);
        return;
    }
    int error = 0;
    mShared->socket = IcmpSocket::open(mSocketKind, error);
    if (!mShared->socket) {
        failed(error);
        return;
    }
    mAddress = *address;
    mIdentifier = static_cast<uint16_t>(std::random_device()());
    mNextSequenceNumber = 0;
    mSent.clear();
    IcmpSocket* socket = mShared->socket.get();
    mShared->receiver = std::thread([shared = mShared, socket, this] {
        for (;;) {
            int error = 0;
            std::optional<IcmpSocket::Received> packet = socket->receive(error);
            if (!packet) {
                if (error != 0) {
                    Shared::onMain(shared, [this, error] { failed(error); });
                }
                return;
            }
            Shared::onMain(shared, [this, packet = std::move(*packet)] { received(packet); });
        }
    });
    if (mDelegate != nullptr) {
        mDelegate->didStartWithAddress(*this, mAddress);
    }
}

void IcmpEcho::sendPing(const std::optional<std::vector<uint8_t>>& payload) {
    if (!mShared->socket) {
        return;
    }
    const uint16_t sequenceNumber = mNextSequenceNumber++;
    const std::vector<uint8_t> request =
        echoRequest(mIdentifier, sequenceNumber, payload ? *payload : defaultPayload());
    const int error = mShared->socket->send(mAddress, request);
    if (error != 0) {
        if (mDelegate != nullptr) {
            mDelegate->didFailToSendPacket(*this, sequenceNumber, systemError(error));
        }
        return;
    }
    mSent.insert(sequenceNumber);
    if (mDelegate != nullptr) {
        mDelegate->didSendPacket(*this, sequenceNumber);
    }
}

void IcmpEcho::stop() {
    ++mShared->generation;
    if (mShared->socket) {
        mShared->socket->interrupt();
        if (mShared->receiver.joinable()) {
            mShared->receiver.join();
        }
        mShared->socket.reset();
    }
}

void IcmpEcho::received(const IcmpSocket::Received& packet) {
    const std::vector<uint8_t>& message = packet.message;
    bool answer = message.size() >= kHeaderSize && message[0] == kEchoReply && message[1] == 0 &&
                  PLX::checksum(message.data(), static_cast<int>(message.size()), 0) == 0 && packet.from == mAddress;
    const uint16_t identifier = answer ? static_cast<uint16_t>((message[4] << 8) | message[5]) : 0;
    const uint16_t sequenceNumber = answer ? static_cast<uint16_t>((message[6] << 8) | message[7]) : 0;
    // The unprivileged socket's identifier is the kernel's, which already sends it only its own answers.
    if (answer && mShared->socket->kind() == IcmpSocket::Kind::Raw && identifier != mIdentifier) {
        answer = false;
    }
    answer = answer && mSent.count(sequenceNumber) != 0;
    if (mDelegate == nullptr) {
        return;
    }
    if (answer) {
        mDelegate->didReceivePingResponsePacket(*this, sequenceNumber);
    } else {
        mDelegate->didReceiveUnexpectedPacket(*this);
    }
}

void IcmpEcho::failed(int errorNumber) {
    stop();
    if (mDelegate != nullptr) {
        mDelegate->didFailWithError(*this, systemError(errorNumber));
    }
}

std::vector<uint8_t> IcmpEcho::echoRequest(uint16_t identifier, uint16_t sequenceNumber,
                                           const std::vector<uint8_t>& payload) {
    std::vector<uint8_t> message(kHeaderSize);
    message[0] = kEchoRequest;
    message[4] = static_cast<uint8_t>(identifier >> 8);
    message[5] = static_cast<uint8_t>(identifier);
    message[6] = static_cast<uint8_t>(sequenceNumber >> 8);
    message[7] = static_cast<uint8_t>(sequenceNumber);
    message.insert(message.end(), payload.begin(), payload.end());
    const uint16_t sum = PLX::checksum(message.data(), static_cast<int>(message.size()), 0);
    message[2] = static_cast<uint8_t>(sum >> 8);
    message[3] = static_cast<uint8_t>(sum);
    return message;
}

std::vector<uint8_t> IcmpEcho::defaultPayload() {
    std::vector<uint8_t> payload(kDefaultPayloadSize);
    for (size_t i = 0; i < payload.size(); ++i) {
        payload[i] = static_cast<uint8_t>(i);
    }
    return payload;
}
