#include "source/transport/DataChannel.h"

#include "source/Utils/ErrorCode.h"
#include "source/Utils/Logger.h"
#include "source/transport/ChannelHandshake.h"

namespace PLX {

namespace {

// Log lines name the object by its address.
const void* self(const void* object) {
    return object;
}

// The handshake code of a data channel's type; 0 for the types no data channel may take.
uint32_t dataChannelCode(int type) {
    if (type < eChannelTypeCommand || type > eChannelTypeMedia || type == eChannelTypeUnused) {
        return 0;
    }
    return channelTypeCode(type);
}

} // namespace

DataChannel::DataChannel(int type) : Channel(type) {}

DataChannel::~DataChannel() {
    DataChannel::close();
    logger().log(Logger::kLevelInfo, "DataChannel %p: RELEASED.", self(this));
}

int DataChannel::open(Listener* listener, const char* host, uint16_t port, uint32_t id1, uint32_t id2,
                      const DataChannelParams* params) {
    if (!hasOpenArguments(listener, host, port) || params == nullptr) {
        return eErrorCodeInvalid;
    }
    {
        std::lock_guard<std::mutex> lock(mChannelMutex);
        if (mListener != nullptr) {
            return eErrorCodeBusy;
        }
        mListener = listener;
        mClockSync[0] = 0;
        mClockSync[1] = 0;
    }
    mParams = *params;
    int result = setupCipher(&mParams);
    if (result == eErrorCodeSuccess) {
        result = startFraming(this, this, mParams.maximumPacketSize);
    }
    if (result == eErrorCodeSuccess) {
        result = connect(listener, host, port, id1, id2);
    }
    if (result != eErrorCodeSuccess) {
        logger().log(Logger::kLevelError, "DataChannel %p: OPEN FAILED. (%d)", self(this), result);
        listener->onDataChannelConnectionFailed(this, result);
        close();
        return result;
    }
    logger().log(Logger::kLevelInfo, "DataChannel %p: OPENED. (%p)", self(this), getConnection());
    listener->onDataChannelConnected(this);
    return eErrorCodeSuccess;
}

int DataChannel::connect(Listener* listener, const char* host, uint16_t port, uint32_t id1, uint32_t id2) {
    const uint32_t code = dataChannelCode(getType());
    if (code == 0) {
        return eErrorCodeNotSupported;
    }
    auto connection = std::make_shared<TCPClient>();
    {
        std::lock_guard<std::mutex> lock(mChannelMutex);
        mConnection = connection;
    }
    int result = connection->connect(host, port, code, id1, id2, false, nullptr, 0);
    if (result != eErrorCodeSuccess) {
        listener->onDataChannelHandshakeFailed(this, result);
        return result;
    }
    listener->onDataChannelHandshakeDone(this);
    // A payload is taken only whole, so the read buffer holds the largest packet.
    return connection->start(this, mParams.maximumPacketSize, nullptr);
}

void DataChannel::close() {
    std::shared_ptr<TCPClient> connection;
    Listener* listener;
    {
        std::lock_guard<std::mutex> lock(mChannelMutex);
        connection = std::move(mConnection);
        listener = mListener;
    }
    if (connection) {
        // A write under way (the read thread's too) holds its own reference; shutting the socket down makes it
        // fail at once, and the read loop, told to stop first, ends without reporting that as an error.
        mClosing = true;
        connection->preStop();
        connection->shutdown();
        connection->close();
        mClosing = false;
        if (listener != nullptr) {
            listener->onDataChannelDisconnected(this);
        }
        connection.reset();
    }
    stopFraming();
    releaseCipher();
    logger().log(Logger::kLevelInfo, "DataChannel %p: CLOSED.", self(this));
    std::lock_guard<std::mutex> lock(mChannelMutex);
    mListener = nullptr;
}

int DataChannel::sendClockSync(uint64_t first, uint64_t second) {
    {
        std::lock_guard<std::mutex> lock(mChannelMutex);
        mClockSync[0] = first;
        mClockSync[1] = second;
    }
    return DataChannelCore::sendClockSync(first, second);
}

int DataChannel::sendPacket(uint8_t content, uint8_t flags, uint64_t timestamp, const uint8_t* data, int length,
                            uint32_t serial) {
    {
        std::lock_guard<std::mutex> lock(mChannelMutex);
        if (!mConnection || !mConnection->isConnected()) {
            return eErrorCodeNotInitialized;
        }
    }
    return DataChannelCore::sendPacket(content, flags, timestamp, data, length, serial);
}

void DataChannel::dataReady(uint8_t content, uint8_t flags, uint64_t timestamp, const uint8_t* data, int length) {
    mListener->onDataChannelDataReady(this, content, flags, timestamp, data, length);
}

uint16_t DataChannel::getHandshakeFlags() {
    std::lock_guard<std::mutex> lock(mChannelMutex);
    return mConnection ? mConnection->getHandshakeFlags() : 0;
}

const void* DataChannel::getConnection() {
    std::lock_guard<std::mutex> lock(mChannelMutex);
    return mConnection.get();
}

int DataChannel::onDataPacketHandlerSendData(DataPacketHandler*, const uint8_t* data, int length) {
    std::shared_ptr<TCPClient> connection;
    {
        std::lock_guard<std::mutex> lock(mChannelMutex);
        connection = mConnection;
    }
    if (!connection) {
        return eErrorCodeNotInitialized;
    }
    return connection->send(data, length, kSendTimeoutMs);
}

void DataChannel::onDataPacketHandlerDataReady(DataPacketHandler*, const DataPacketHeader* header,
                                               const uint8_t* payload, int length) {
    if (isClockSync(header->content)) {
        return;
    }
    dataReady(header->content, header->flags, header->timestamp, payload, length);
}

void DataChannel::onDataPacketHandlerError(DataPacketHandler*, int error) {
    logger().logCallback("DataPacketHandler::Listener::onDataPacketHandlerError() %p %d", self(this), error);
    std::shared_ptr<TCPClient> connection;
    {
        std::lock_guard<std::mutex> lock(mChannelMutex);
        connection = mConnection;
    }
    if (connection) {
        connection->preStop();
    }
    mListener->onDataChannelError(this, error);
}

void DataChannel::onTCPClientDataReceived(TCPClient*, uint8_t* data, int length, int* consumed) {
    // A negative count (a checksum or length error) makes the connection fail and report it.
    *consumed = parse(data, length);
}

void DataChannel::onTCPClientReadTimeout(TCPClient*) {
    mListener->onDataChannelReadTimeout(this);
}

void DataChannel::onTCPClientError(TCPClient* client, int error) {
    if (mClosing.load()) {
        return;
    }
    switch (error) {
    case eErrorCodeTimeout:
        logger().log(Logger::kLevelError, "DataChannel %p: ERROR: TIMEOUT.", self(this));
        break;
    case eErrorCodeIO:
        logger().log(Logger::kLevelError, "DataChannel %p: ERROR: IO.", self(this));
        break;
    case eErrorCodeEof:
        logger().log(Logger::kLevelError, "DataChannel %p: ERROR: EOF.", self(this));
        break;
    default:
        logger().log(Logger::kLevelError, "DataChannel %p: ERROR: %d.", self(this), error);
        break;
    }
    client->preStop();
    mListener->onDataChannelError(this, error);
}

} // namespace PLX
