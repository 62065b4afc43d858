#include "source/server/Server.h"

#include "source/Utils/ErrorCode.h"
#include "source/Utils/KeyMaterial.h"
#include "source/Utils/Logger.h"
#include "source/server/CommandChannelService.h"
#include "source/server/DataChannelService.h"
#include "source/transport/ChannelHandshake.h"

#include <openssl/crypto.h>

namespace PLX {

namespace {

const void* self(const void* object) {
    return object;
}

// A configured text, or null when there is none.
const char* textOrNull(const std::string& text) {
    return text.empty() ? nullptr : text.c_str();
}

void wipe(std::string& secret) {
    if (!secret.empty()) {
        OPENSSL_cleanse(secret.data(), secret.size());
    }
    secret.clear();
}

void assign(std::string& target, const char* text, int length, bool secret) {
    if (text == nullptr || length < 1) {
        return;
    }
    if (secret) {
        wipe(target);
    }
    target.assign(text, static_cast<size_t>(length));
}

// The refusal line of each data-kind channel type.
const char* refusalLine(int type) {
    switch (type) {
    case eChannelTypeVideo:
        return "Server %p: FAILED TO ATTACH THIS VIDEO CHANNEL (%u, %u). (%d)";
    case eChannelTypeAudio:
        return "Server %p: FAILED TO ATTACH THIS AUDIO CHANNEL (%u, %u). (%d)";
    case eChannelTypeHid:
        return "Server %p: FAILED TO ATTACH THIS HID CHANNEL (%u, %u). (%d)";
    case eChannelTypeMedia:
        return "Server %p: failed to attach this media channel (%u, %u). (%d)";
    default:
        return "Server %p: FAILED TO ATTACH THIS DATA CHANNEL (%u, %u). (%d)";
    }
}

} // namespace

Server::Server() = default;

Server::~Server() {
    close();
    logger().log(Logger::kLevelInfo, "Server %p: RELEASED.", self(this));
}

int Server::open(std::vector<std::string>& addresses, uint16_t port, Listener* listener, Delegate* delegate) {
    if (port == 0 || listener == nullptr || delegate == nullptr) {
        return eErrorCodeInvalid;
    }
    if (mListener != nullptr) {
        return eErrorCodeBusy;
    }
    mListener = listener;
    mDelegate = delegate;
    if (addresses.empty()) {
        addresses.emplace_back(kAnyAddress);
    }
    int result = eErrorCodeSuccess;
    for (const std::string& address : addresses) {
        result = openTCPServer(address, port);
        if (result != eErrorCodeSuccess) {
            break;
        }
    }
    if (result != eErrorCodeSuccess) {
        logger().log(Logger::kLevelError, "Server %p: OPEN FAILED. (%d)", self(this), result);
        close();
        return result;
    }
    logger().log(Logger::kLevelInfo, "Server %p: OPENED.", self(this));
    return eErrorCodeSuccess;
}

int Server::openTCPServer(const std::string& address, uint16_t port) {
    auto server = std::make_unique<TCPServer>(port);
    int result;
    if (!mCertificate.empty()) {
        logger().log(Logger::kLevelInfo, "use the specified server certificate.");
        result = server->createSSLContext(textOrNull(mCACertificate), mCertificate.c_str(), textOrNull(mPrivateKey),
                                          textOrNull(mPrivateKeyPassword), textOrNull(mDHParameters));
    } else {
        const KeyMaterial& material = KeyMaterial::shared();
        result =
            server->createSSLContext(textOrNull(material.trustList()), textOrNull(material.receiverCertificate()),
                                     textOrNull(material.receiverKey()), textOrNull(material.receiverKeyPassword()),
                                     textOrNull(mDHParameters.empty() ? material.dhParameters() : mDHParameters));
    }
    if (result == eErrorCodeSuccess) {
        result = server->open(address == kAnyAddress ? nullptr : address.c_str(), this);
    }
    if (result == eErrorCodeSuccess) {
        mServers.push_back(std::move(server));
    }
    return result;
}

void Server::close() {
    mServers.clear();
    clearConfiguration();
    logger().log(Logger::kLevelInfo, "Server %p: CLOSED.", self(this));
    mListener = nullptr;
    mDelegate = nullptr;
}

void Server::clearConfiguration() {
    mCACertificate.clear();
    mCertificate.clear();
    wipe(mPrivateKey);
    wipe(mPrivateKeyPassword);
    mDHParameters.clear();
}

void Server::onTCPServerChannelCreated(TCPServer*, std::unique_ptr<ChannelService>& channel) {
    const uint32_t clientId = channel->getClientId();
    const uint32_t streamId = channel->getStreamId();
    const int type = channel->getType();
    logger().log(Logger::kLevelInfo, "Server %p: CHANNEL (%u, %u) CREATED.", self(this), clientId, streamId);
    int result;
    const char* refusal;
    if (type == eChannelTypeCommand) {
        std::unique_ptr<CommandChannelService> command(static_cast<CommandChannelService*>(channel.release()));
        result = mDelegate->onServerCommandChannelCreated(this, command);
        refusal = "Server %p: FAILED TO CREATE THE CLIENT SERVICE USE THIS COMMAND CHANNEL (%u, %u). (%d)";
    } else if (type >= eChannelTypeData && type <= eChannelTypeMedia && type != eChannelTypeUnused) {
        std::unique_ptr<DataChannelService> data(static_cast<DataChannelService*>(channel.release()));
        result = mDelegate->onServerDataChannelCreated(this, data);
        refusal = refusalLine(type);
    } else {
        // No channel of another kind can be served: it is closed rather than left open and unowned.
        result = eErrorCodeNotSupported;
        refusal = refusalLine(type);
        channel.reset();
    }
    if (result != eErrorCodeSuccess) {
        logger().log(Logger::kLevelError, refusal, self(this), clientId, streamId, result);
    }
}

void Server::onTCPServerError(TCPServer*, int error) {
    logger().log(Logger::kLevelError, "Server %p: SERVER ERROR. (%d)", self(this), error);
    if (mListener != nullptr) {
        mListener->onServerError(this, error);
    }
}

int Server::setCapabilities(uint64_t features, uint32_t flags, uint32_t width, uint32_t height, const char* option) {
    return mDelegate != nullptr ? mDelegate->onServerSetCapabilities(this, features, flags, width, height, option)
                                : eErrorCodeNotInitialized;
}

int Server::setServerInformations(const char* hostName, const char* mac, const char* model, const char* vendor) {
    return mDelegate != nullptr ? mDelegate->onServerSetServerInformations(this, hostName, mac, model, vendor)
                                : eErrorCodeNotInitialized;
}

int Server::setPinCodeConfig(uint32_t type, uint32_t length) {
    return mDelegate != nullptr ? mDelegate->onServerSetPinCodeConfig(this, type, length) : eErrorCodeNotInitialized;
}

int Server::setPinCode(const uint8_t* code, int length) {
    return mDelegate != nullptr ? mDelegate->onServerSetPinCode(this, code, length) : eErrorCodeNotInitialized;
}

int Server::closeClient(uint32_t clientId) {
    return mDelegate != nullptr ? mDelegate->onServerCloseClient(this, clientId) : eErrorCodeNotInitialized;
}

void Server::setCACertificate(const char* text, int length) {
    assign(mCACertificate, text, length, false);
}

void Server::setCertificate(const char* text, int length) {
    assign(mCertificate, text, length, false);
}

void Server::setPrivateKey(const char* text, int length) {
    assign(mPrivateKey, text, length, true);
}

void Server::setPrivateKeyPassword(const char* text, int length) {
    assign(mPrivateKeyPassword, text, length, true);
}

void Server::setDHParameters(const char* text, int length) {
    assign(mDHParameters, text, length, false);
}

} // namespace PLX
