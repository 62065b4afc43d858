// fuzz-libs: plx_server
// A sender's handshake blocks as the receiver reads them: the request (enciphered, checksummed), the reply flags
// the receiver chooses for it, and the sender's extension header. A request is accepted exactly when its checksum
// holds; the reply grants only what the request asked for; an extension longer than the limit is always refused.
// Half the inputs are plain requests that get a correct checksum first, so that the accepted path is explored.
#include "source/Utils/ErrorCode.h"
#include "source/Utils/Logger.h"
#include "source/server/TCPClientService.h"
#include "source/transport/ChannelHandshake.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

using PLX::TCPClientService;

void checkReplyFlags(const PLX::HandshakeRequest& request) {
    const bool offered = (request.flags & PLX::kHandshakeFlagExtension) != 0;
    const bool command = request.code == PLX::kChannelTypeCodeCommand;
    for (const bool ownData : {false, true}) {
        const uint16_t flags = TCPClientService::handshakeReplyFlags(request, ownData);
        const bool granted = flags == PLX::kHandshakeFlagExtension;
        const bool withData = flags == (PLX::kHandshakeFlagExtension | PLX::kHandshakeFlagExtensionData);
        if (flags != 0 && !granted && !withData) {
            std::abort();
        }
        if (flags != 0 && (!offered || (!command && request.code != PLX::kChannelTypeCodeVideo))) {
            std::abort();
        }
        if (withData && !(command && ownData)) {
            std::abort();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool keyed = [] {
        PLX::Logger::getInstance().setLogLevel(PLX::Logger::kLevelNone);
        uint8_t key[32];
        uint8_t iv[16];
        uint8_t text[18];
        for (int i = 0; i < 32; ++i) {
            key[i] = static_cast<uint8_t>(i * 7 + 1);
        }
        std::memcpy(iv, key + 3, sizeof(iv));
        std::memcpy(text, key + 9, sizeof(text));
        return PLX::setHandshakeKeys(key, 32, iv, 16, text, 18) == PLX::eErrorCodeSuccess;
    }();
    if (!keyed) {
        std::abort();
    }
    if (size < 1 + PLX::kHandshakeRequestSize + PLX::kHandshakeExtensionSize) {
        return 0;
    }
    const bool plain = (data[0] & 1) != 0;
    const uint8_t* block = data + 1;
    uint8_t wire[PLX::kHandshakeRequestSize];
    if (plain) {
        uint8_t request[PLX::kHandshakeRequestSize];
        std::memcpy(request, block, sizeof(request));
        PLX::HandshakeRequest fields = PLX::unpackHandshakeRequest(request);
        fields.checksum = PLX::computeHandshakeRequestChecksum(request);
        PLX::packHandshakeRequest(fields, request);
        PLX::encryptHandshakeRequest(request, wire);
    } else {
        std::memcpy(wire, block, sizeof(wire));
    }
    PLX::HandshakeRequest request;
    const int read = TCPClientService::readHandshakeRequest(wire, &request);
    if (plain && read != PLX::eErrorCodeSuccess) {
        std::abort();
    }
    if (read == PLX::eErrorCodeSuccess) {
        checkReplyFlags(request);
    }
    PLX::HandshakeExtension extension;
    const int header = TCPClientService::readHandshakeExtension(block + PLX::kHandshakeRequestSize, &extension);
    if ((header == PLX::eErrorCodeSuccess) != (extension.length <= PLX::kHandshakeMaxExtensionLength)) {
        std::abort();
    }
    return 0;
}
