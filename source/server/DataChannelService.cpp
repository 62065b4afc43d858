#include "source/server/DataChannelService.h"

#include "source/Utils/Clock.h"
#include "source/Utils/ErrorCode.h"
#include "source/Utils/Logger.h"
#include "source/server/TCPServer.h"
#include "source/transport/ChannelHandshake.h"

namespace PLX {

namespace {

const void* self(const void* object) {
    return object;
}

} // namespace

const char* const DataChannelService::kKindFormats[2][eLineCount] = {
    {"%s %p: OPENED. (%p, %u)", "%s %p: OPEN FAILED. (%d)", "%s %p: STARTED.", "%s %p: START FAILED. (%d)",
     "%s %p: PRE-STOPPED.", "%s %p: STOPPED.", "%s %p: CLOSED.", "%s %p: RELEASED.", "%s %p: ERROR: %d",
     "%s %p: DATA READY: C=0x%02X, F=0x%02X T=%llu N=%d"},
    {"%s %p: opened. (%p, %u)", "%s %p: open failed. (%d)", "%s %p: started.", "%s %p: start failed. (%d)",
     "%s %p: pre-stopped.", "%s %p: stopped.", "%s %p: closed.", "%s %p: released.", "%s %p: error: %d",
     "%s %p: data ready: c=0x%02X, f=0x%02X t=%llu n=%d"},
};

DataChannelService::DataChannelService() : DataChannelService(eChannelTypeData, nullptr) {}

DataChannelService::DataChannelService(int type, const KindLines* kind) : ChannelService(type), mKind(kind) {}

DataChannelService::~DataChannelService() {
    DataChannelService::close();
    logger().log(Logger::kLevelInfo, "DataChannelService %p: RELEASED.", self(this));
}

void DataChannelService::logKind(KindLine line) const {
    if (mKind != nullptr) {
        logger().log(Logger::kLevelInfo, kKindFormats[mKind->lowerCase][line], mKind->name, self(this));
    }
}

void DataChannelService::logKindResult(KindLine line, int result) const {
    if (mKind != nullptr) {
        logger().log(Logger::kLevelError, kKindFormats[mKind->lowerCase][line], mKind->name, self(this), result);
    }
}

void DataChannelService::reportFirstPacket(uint8_t content, uint8_t flags, uint64_t timestamp, int length) const {
    if (mKind != nullptr) {
        logger().log(Logger::kLevelInfo, kKindFormats[mKind->lowerCase][eLineDataReady], mKind->packetName, self(this),
                     content, flags, static_cast<unsigned long long>(timestamp), length);
    }
}

int DataChannelService::open(uint32_t clientId, uint32_t streamId, TCPClientService* service, TCPServer* server) {
    if (service == nullptr || server == nullptr) {
        return eErrorCodeInvalid;
    }
    if (mConnection != nullptr) {
        return eErrorCodeBusy;
    }
    setIds(clientId, streamId, 0);
    mConnection = service;
    mServer = server;
    const int result = service->open(nullptr);
    if (result != eErrorCodeSuccess) {
        mConnection = nullptr;
        mServer = nullptr;
        logger().log(Logger::kLevelError, "DataChannelService %p: OPEN FAILED. (%d)", self(this), result);
        logKindResult(eLineOpenFailed, result);
        return result;
    }
    logger().log(Logger::kLevelInfo, "DataChannelService %p: OPENED. (%p, %u)", self(this), self(service),
                 service->getId());
    if (mKind != nullptr) {
        resetKind();
        logger().log(Logger::kLevelInfo, kKindFormats[mKind->lowerCase][eLineOpened], mKind->name, self(this),
                     self(service), service->getId());
    }
    return eErrorCodeSuccess;
}

int DataChannelService::start(Listener* listener, const DataChannelParams* params) {
    if (listener == nullptr || params == nullptr) {
        return eErrorCodeInvalid;
    }
    if (mListener != nullptr) {
        return eErrorCodeBusy;
    }
    mListener = listener;
    int result = mConnection != nullptr ? setupCipher(params) : eErrorCodeNotInitialized;
    if (result == eErrorCodeSuccess) {
        result = startFraming(this, this, params->maximumPacketSize);
    }
    if (result == eErrorCodeSuccess) {
        // A payload is taken only whole, so the read buffer holds the largest packet.
        result = mConnection->start(this, params->maximumPacketSize, nullptr);
    }
    if (result != eErrorCodeSuccess) {
        logger().log(Logger::kLevelError, "DataChannelService %p: START FAILED. (%d)", self(this), result);
        logKindResult(eLineStartFailed, result);
        return result;
    }
    logger().log(Logger::kLevelInfo, "DataChannelService %p: STARTED.", self(this));
    logKind(eLineStarted);
    return eErrorCodeSuccess;
}

bool DataChannelService::isRunning() const {
    return mConnection == nullptr || mConnection->isRunning();
}

void DataChannelService::preStop() {
    if (mConnection != nullptr) {
        mConnection->preStop();
    }
    logger().log(Logger::kLevelInfo, "DataChannelService %p: PRE-STOPPED.", self(this));
    logKind(eLinePreStopped);
}

void DataChannelService::stop() {
    if (mConnection != nullptr) {
        mConnection->stop();
    }
    stopFraming();
    releaseCipher();
    mListener = nullptr;
    forgetKindListener();
    logger().log(Logger::kLevelInfo, "DataChannelService %p: STOPPED.", self(this));
    logKind(eLineStopped);
}

void DataChannelService::close() {
    closeKind();
    if (mConnection != nullptr) {
        // Reading ends first, so that the shutdown below is not reported as an error; then a write blocked on a
        // peer that stopped reading gives up at once instead of holding up the release of the framing.
        mConnection->stop();
        mConnection->abort();
    }
    stop();
    {
        std::lock_guard<std::mutex> lock(mWriteMutex);
        if (mServer != nullptr && mConnection != nullptr) {
            mServer->recycleClientService(mConnection->getId());
        }
        mServer = nullptr;
        mConnection = nullptr;
    }
    logger().log(Logger::kLevelInfo, "DataChannelService %p: CLOSED.", self(this));
    logKind(eLineClosed);
}

void DataChannelService::releaseKind() {
    close();
    logKind(eLineReleased);
    // The base destructor closes again: the kind is gone by then.
    mKind = nullptr;
}

void DataChannelService::reportError(int error) const {
    logKindResult(eLineError, error);
}

int DataChannelService::sendPacket(uint8_t content, uint8_t flags, uint64_t timestamp, const uint8_t* data, int length,
                                   uint32_t serial) {
    const int result = DataChannelCore::sendPacket(content, flags, timestamp, data, length, serial);
    if (result != eErrorCodeSuccess && mConnection != nullptr) {
        mConnection->preStop();
    }
    return result;
}

void DataChannelService::dataReady(uint8_t content, uint8_t flags, uint64_t timestamp, const uint8_t* data,
                                   int length) {
    mListener->onDataChannelServiceDataReady(this, content, flags, timestamp, data, length);
}

int DataChannelService::getPeerAddress(char* text, int size, uint16_t* port) {
    return mConnection != nullptr ? mConnection->getPeerAddress(text, size, port) : eErrorCodeFault;
}

uint16_t DataChannelService::getHandshakeFlags() const {
    return mConnection != nullptr ? mConnection->getHandshakeFlags() : 0;
}

int DataChannelService::onDataPacketHandlerSendData(DataPacketHandler*, const uint8_t* data, int length) {
    std::lock_guard<std::mutex> lock(mWriteMutex);
    if (mConnection == nullptr) {
        return eErrorCodeNotInitialized;
    }
    return mConnection->send(data, length, kSendTimeoutMs);
}

void DataChannelService::onDataPacketHandlerDataReady(DataPacketHandler*, const DataPacketHeader* header,
                                                      const uint8_t* payload, int length) {
    if (!isClockSync(header->content)) {
        dataReady(header->content, header->flags, header->timestamp, payload, length);
        return;
    }
    // Answered with this side's wall clock and the request's first value; a short request gets nothing.
    if (length >= kClockSyncSize) {
        sendClockSync(static_cast<uint64_t>(currentTimeMs()), clockSyncFirst(payload));
    }
}

void DataChannelService::onDataPacketHandlerError(DataPacketHandler*, int error) {
    logger().logCallback("DataPacketHandler::Listener::onDataPacketHandlerError() %p %d", self(this), error);
    if (mConnection != nullptr) {
        mConnection->preStop();
    }
    mListener->onDataChannelServiceError(this, error);
}

void DataChannelService::onTCPClientServiceDataReceived(TCPClientService*, uint8_t* data, int length, int* consumed) {
    // A negative count (a checksum or length error) ends the connection's reading, which reports it.
    *consumed = parse(data, length);
}

void DataChannelService::onTCPClientServiceReadTimeout(TCPClientService*) {
    mListener->onDataChannelServiceReadTimeout(this);
}

void DataChannelService::onTCPClientServiceError(TCPClientService* service, int error) {
    logConnectionError("DataChannelService", error);
    service->preStop();
    mListener->onDataChannelServiceError(this, error);
}

} // namespace PLX
