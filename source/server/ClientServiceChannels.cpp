// The sender's HID and media channels: taken and started under their mutexes, closed outside them, and their data
// passed on to the manager's data listeners.

#include "source/Utils/DataStreamCipher.h"
#include "source/Utils/ErrorCode.h"
#include "source/Utils/Logger.h"
#include "source/server/ClientService.h"
#include "source/server/DataChannelService.h"
#include "source/transport/ChannelHandshake.h"

#include <openssl/crypto.h>

#include <cstring>
#include <map>

namespace PLX {

int ClientService::attachChannel(std::unique_ptr<DataChannelService>& channel) {
    if (!channel) {
        return eErrorCodeInvalid;
    }
    switch (channel->getType()) {
    case eChannelTypeHid:
        return openHIDChannel(channel);
    case eChannelTypeMedia:
        return openMediaChannel(channel);
    default:
        return eErrorCodeNotSupported;
    }
}

std::unique_ptr<DataChannelService> ClientService::detachChannel(int type) {
    const auto give = [](auto& slot) {
        std::lock_guard<std::mutex> lock(slot.mutex);
        return std::unique_ptr<DataChannelService>(slot.service.release());
    };
    switch (type) {
    case eChannelTypeHid:
        return give(mHID);
    case eChannelTypeMedia:
        return give(mMedia);
    default:
        return nullptr;
    }
}

template <typename Slot> int ClientService::openChannel(Slot& slot, std::unique_ptr<DataChannelService>& channel) {
    using Service = typename decltype(slot.service)::element_type;
    if (!channel) {
        return eErrorCodeInvalid;
    }
    if (!isLoggedIn()) {
        return eErrorCodeNotInitialized;
    }
    std::lock_guard<std::mutex> lock(slot.mutex);
    if (slot.service) {
        return eErrorCodeBusy;
    }
    // The sender enciphers with this side's nonce, so this side's send counter is the sender's nonce.
    DataChannelParams params;
    params.encryptionType = kDataEncryptionChaCha20;
    {
        std::lock_guard<std::mutex> records(mRecordMutex);
        std::memcpy(params.key, mSessionKey, sizeof(params.key));
    }
    params.sendCounter = slot.peerNonce;
    params.receiveCounter = slot.ownNonce;
    params.maximumPacketSize = channel->getType() == eChannelTypeHid ? kHIDMaxPacketSize : kMediaMaxPacketSize;
    auto* service = static_cast<Service*>(channel.get());
    const int result = service->start(static_cast<typename Service::Listener*>(this), &params);
    OPENSSL_cleanse(params.key, sizeof(params.key));
    if (result != eErrorCodeSuccess) {
        return result;
    }
    slot.service.reset(static_cast<Service*>(channel.release()));
    return eErrorCodeSuccess;
}

template <typename Slot> void ClientService::closeChannel(Slot& slot) {
    std::unique_ptr<DataChannelService> service;
    {
        std::lock_guard<std::mutex> lock(slot.mutex);
        service.reset(slot.service.release());
    }
    // Closed outside the mutex: close joins the read loop, which may be passing data on under the listener mutex
    // while a sender of HID records holds the channel mutex.
    if (service) {
        service->close();
    }
}

int ClientService::openHIDChannel(std::unique_ptr<DataChannelService>& channel) {
    if (channel && channel->getType() != eChannelTypeHid) {
        return eErrorCodeNotSupported;
    }
    return openChannel(mHID, channel);
}

void ClientService::closeHIDChannel() {
    closeChannel(mHID);
}

int ClientService::openMediaChannel(std::unique_ptr<DataChannelService>& channel) {
    if (channel && channel->getType() != eChannelTypeMedia) {
        return eErrorCodeNotSupported;
    }
    return openChannel(mMedia, channel);
}

void ClientService::closeMediaChannel() {
    closeChannel(mMedia);
}

void ClientService::closeAllStreams() {
    std::map<uint32_t, std::shared_ptr<StreamService>> streams;
    streams.swap(mStreams);
    if (mDelegate == nullptr) {
        return;
    }
    for (const auto& entry : streams) {
        mDelegate->closeStream(this, entry.first, 0);
    }
}

int ClientService::sendMouseEvent(const HIDMouseEvent* event) {
    std::lock_guard<std::mutex> lock(mHID.mutex);
    return mHID.service ? mHID.service->sendMouseEvent(event) : eErrorCodeNotInitialized;
}

int ClientService::sendTouchEvent(const HIDTouchEvent* event) {
    std::lock_guard<std::mutex> lock(mHID.mutex);
    return mHID.service ? mHID.service->sendTouchEvent(event) : eErrorCodeNotInitialized;
}

void ClientService::onHIDChannelServiceData(HIDChannelService*, uint64_t timestamp, const uint8_t* data, int length) {
    std::lock_guard<std::mutex> lock(mHIDListenerMutex);
    if (mHIDListener != nullptr) {
        mHIDListener->onClientServiceHIDData(this, timestamp, data, length);
    } else {
        logger().log(Logger::kLevelWarning, "ClientService #%u: DROP HID DATA. (%d)", mClientId.load(), length);
    }
}

void ClientService::onHIDChannelServiceMouseEvent(HIDChannelService*, const HIDMouseEvent* event) {
    std::lock_guard<std::mutex> lock(mHIDListenerMutex);
    if (mHIDListener != nullptr) {
        mHIDListener->onClientServiceHIDMouseEvent(this, event);
    } else {
        logger().log(Logger::kLevelWarning, "ClientService #%u: DROP HID MOUSE EVENT.", mClientId.load());
    }
}

void ClientService::onHIDChannelServiceTouchEvent(HIDChannelService*, const HIDTouchEvent* event) {
    std::lock_guard<std::mutex> lock(mHIDListenerMutex);
    if (mHIDListener != nullptr) {
        mHIDListener->onClientServiceHIDTouchEvent(this, event);
    } else {
        logger().log(Logger::kLevelWarning, "ClientService #%u: DROP HID TOUCH EVENT.", mClientId.load());
    }
}

void ClientService::onHIDChannelServiceDataEnded(HIDChannelService*) {
    std::lock_guard<std::mutex> lock(mHIDListenerMutex);
    if (mHIDListener != nullptr) {
        mHIDListener->onClientServiceHIDEndData(this);
    } else {
        logger().log(Logger::kLevelWarning, "ClientService #%u: DROP HID END DATA.", mClientId.load());
    }
}

void ClientService::onHIDChannelServiceReadTimeout(HIDChannelService*) {
    logger().log(Logger::kLevelWarning, "ClientService #%u: HID DATA TIMEOUT.", mClientId.load());
}

void ClientService::onHIDChannelServiceError(HIDChannelService*, int error) {
    logger().log(Logger::kLevelError, "ClientService #%u: HID DATA ERROR. (%d)", mClientId.load(), error);
}

void ClientService::onMediaChannelServiceImageData(MediaChannelService*, uint8_t flags, uint64_t timestamp,
                                                   const uint8_t* data, int length) {
    std::lock_guard<std::mutex> lock(mMediaListenerMutex);
    if (mMediaListener != nullptr) {
        mMediaListener->onClientServiceImageData(this, flags, timestamp, data, length);
    } else {
        logger().log(Logger::kLevelWarning, "ClientService #%u: drop image data. (%d)", mClientId.load(), length);
    }
}

void ClientService::onMediaChannelServiceDataEnded(MediaChannelService*) {
    std::lock_guard<std::mutex> lock(mMediaListenerMutex);
    if (mMediaListener != nullptr) {
        mMediaListener->onClientServiceImageEndData(this);
    } else {
        logger().log(Logger::kLevelWarning, "ClientService #%u: drop image end data.", mClientId.load());
    }
}

void ClientService::onMediaChannelServiceReadTimeout(MediaChannelService*) {
    logger().log(Logger::kLevelWarning, "ClientService #%u: image data timeout.", mClientId.load());
}

void ClientService::onMediaChannelServiceError(MediaChannelService*, int error) {
    logger().log(Logger::kLevelError, "ClientService #%u: image data error. (%d)", mClientId.load(), error);
}

} // namespace PLX
