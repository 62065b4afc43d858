#pragma once

#include <cstdint>

namespace PLX {

class KeyMaterial;

// Kinds of client channel. Kind 5 has no channel of its own: the code table repeats the command code there and
// data channels refuse it.
enum ChannelType : int {
    eChannelTypeCommand = 0,
    eChannelTypeData = 1,
    eChannelTypeVideo = 2,
    eChannelTypeAudio = 3,
    eChannelTypeHid = 4,
    eChannelTypeUnused = 5,
    eChannelTypeMedia = 6,
};

// The 32-bit code that opens each channel's handshake: its big-endian reading spells four letters, and it travels
// little-endian, so the letters reach the wire in reverse order.
constexpr uint32_t kChannelTypeCodeCommand = 0x434F4E44; // "COND"
constexpr uint32_t kChannelTypeCodeData = 0x44415441;    // "DATA"
constexpr uint32_t kChannelTypeCodeVideo = 0x5649454F;   // "VIEO"
constexpr uint32_t kChannelTypeCodeAudio = 0x4155494F;   // "AUIO"
constexpr uint32_t kChannelTypeCodeHid = 0x48494420;     // "HID "
constexpr uint32_t kChannelTypeCodeMedia = 0x4D454941;   // "MEIA"

// The code of a channel kind (kind 5 answers the command code); 0 outside 0 to 6.
uint32_t channelTypeCode(int type);

constexpr int kHandshakeRequestSize = 16;
constexpr int kHandshakeReplySize = 8;
constexpr int kHandshakeExtensionSize = 12;
constexpr int kHandshakeMaxExtensionLength = 1024;
// The whole exchange, counted from the moment the request is enciphered.
constexpr uint32_t kHandshakeTimeoutMs = 30000;

// Request flags (command channel only): the connecting side takes part in the extension phase, and it will send
// an extension block. Reply flags use the same bits: the extension phase follows, and the answering side sends a
// block. On the video channel reply bit 15 switches on acknowledged mode.
constexpr uint16_t kHandshakeFlagExtension = 0x8000;
constexpr uint16_t kHandshakeFlagExtensionData = 0x4000;

// Handshake identifiers of the HID and media channels in place of a stream id.
constexpr uint32_t kHandshakeHidStreamId = 0xFFFFFFFF;
constexpr uint32_t kHandshakeMediaStreamId = 0xFFFFFFFE;

// The three blocks in host form. Their wire form is little-endian: pack and unpack convert, so nothing depends
// on the layout of these structures.
struct HandshakeRequest {
    uint32_t code = 0;
    uint32_t id1 = 0;
    uint32_t id2 = 0;
    uint16_t flags = 0;
    uint16_t checksum = 0;
};

struct HandshakeReply {
    int32_t result = 0;
    uint16_t flags = 0;
    uint16_t checksum = 0;
};

struct HandshakeExtension {
    uint16_t code = 0;
    uint64_t timestamp = 0;
    uint16_t length = 0;
};

void packHandshakeRequest(const HandshakeRequest& request, uint8_t* bytes);
HandshakeRequest unpackHandshakeRequest(const uint8_t* bytes);
void packHandshakeReply(const HandshakeReply& reply, uint8_t* bytes);
HandshakeReply unpackHandshakeReply(const uint8_t* bytes);
void packHandshakeExtension(const HandshakeExtension& extension, uint8_t* bytes);
HandshakeExtension unpackHandshakeExtension(const uint8_t* bytes);

// The key, initialisation vector and checksum text that senders and receivers share. They are configuration:
// the program gives them once at start-up, before the first channel connects; nothing is built in. 0, or
// eErrorCodeInvalid for a missing block or a wrong length (32, 16 and 18 bytes). The material is wiped when
// replaced or cleared.
int setHandshakeKeys(const uint8_t* key, int keyLength, const uint8_t* iv, int ivLength, const uint8_t* checksumText,
                     int checksumTextLength);
// The same from the loaded key material.
int setHandshakeKeys(const KeyMaterial& material);
void clearHandshakeKeys();
bool hasHandshakeKeys();

// Checksums of the plain blocks: the Internet checksum over the shared checksum text followed by bytes 0 to 13
// of a request (0 to 5 of a reply). 0 while no keys are set.
uint16_t computeHandshakeRequestChecksum(const uint8_t* request);
uint16_t computeHandshakeReplyChecksum(const uint8_t* reply);

// Each call enciphers or deciphers one block on its own, with the cipher started afresh at the shared
// initialisation vector. They return the block's length, or eErrorCodeNotInitialized while no keys are set.
// Input and output may be the same buffer.
int encryptHandshakeRequest(const uint8_t* request, uint8_t* output);
int decryptHandshakeRequest(const uint8_t* received, uint8_t* output);
int encryptHandshakeReply(const uint8_t* reply, uint8_t* output);
int decryptHandshakeReply(const uint8_t* received, uint8_t* output);
int encryptHandshakeData(const uint8_t* input, int length, uint8_t* output);
int decryptHandshakeData(const uint8_t* received, int length, uint8_t* output);

} // namespace PLX
