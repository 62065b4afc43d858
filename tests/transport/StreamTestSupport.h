#pragma once

// Streams toward the raw data peer: parameters as the stream manager and the client session fill them, the peer
// settings that mirror a stream's two channels, and data listeners that record what a stream reports.

#include "source/transport/ChannelHandshake.h"
#include "source/transport/Stream.h"
#include "source/transport/StreamMessages.h"
#include "tests/transport/DataChannelTestSupport.h"

#include <cstring>
#include <functional>
#include <string>

namespace streamtest {

using datachanneltest::bytesOf;
using datachanneltest::Events;

constexpr uint32_t kClientId = 0x00ABCDEF;
constexpr uint32_t kPeerStreamId = 0x1234;
constexpr uint64_t kVideoNonce = 0x1111111111111111ull;     // the stream's own, from its parameters
constexpr uint64_t kAudioNonce = 0x2222222222222222ull;     // the stream's own, from its parameters
constexpr uint64_t kVideoPeerNonce = 0xF00000000000000Full; // the receiver's, from the OpenStream result
constexpr uint64_t kAudioPeerNonce = 0xA00000000000000Aull; // the receiver's, from the OpenStream result

inline PLX::OpenStreamParams streamParams(int type, int encryptionType, int videoCodec, int audioCodec) {
    PLX::OpenStreamParams params;
    PLX::initOpenStreamParams(&params);
    params.type = type;
    std::strcpy(params.name, "SCREEN0");
    params.encryptionType = encryptionType;
    params.videoCodec = videoCodec;
    params.width = 1920;
    params.height = 1080;
    params.audioCodec = audioCodec;
    params.sampleRate = 44100;
    params.numOfChannels = 2;
    params.bitsPerChannel = 16;
    params.framesPerChunk = 512;
    params.videoNonce = kVideoNonce;
    params.audioNonce = kAudioNonce;
    return params;
}

inline std::vector<uint8_t> sessionKey(unsigned seed = 77) {
    return testsupport::randomBytes(32, seed);
}

// The receiving end of a stream's channels: the stream sends from the receiver's nonces and receives from its own.
inline testsupport::DataPeerSettings streamPeer(const testsupport::DataPeerHandshake& handshake, int encryptionType,
                                                const std::vector<uint8_t>& key) {
    testsupport::DataPeerSettings settings;
    settings.encryptionType = encryptionType;
    std::memcpy(settings.key.data(), key.data(), settings.key.size());
    const bool video = handshake.code == PLX::kChannelTypeCodeVideo;
    settings.receiveCounter = video ? kVideoPeerNonce : kAudioPeerNonce;
    settings.sendCounter = video ? kVideoNonce : kAudioNonce;
    settings.maximumPacketSize = video ? PLX::VideoChannel::kMaximumPacketSize : PLX::AudioChannel::kMaximumPacketSize;
    return settings;
}

class StreamListener : public PLX::Stream::Listener {
public:
    void onStreamEvent(PLX::Stream*, int) override {}
};

class DataListeners : public PLX::Stream::VideoDataListener, public PLX::Stream::AudioDataListener {
public:
    void onStreamHandleVideoConnectionFailed(PLX::Stream*, int error) override {
        events.add("videoConnectionFailed:" + std::to_string(error));
    }
    void onStreamHandleVideoConfigChanged(PLX::Stream*, uint32_t codec, uint32_t width, uint32_t height) override {
        events.add("videoConfig:" + std::to_string(codec) + "/" + std::to_string(width) + "/" + std::to_string(height));
    }
    void onStreamHandleVideoData(PLX::Stream*, uint64_t timestamp, bool keyFrame, const uint8_t* data,
                                 int length) override {
        events.add("video:" + std::to_string(timestamp) + (keyFrame ? "/key" : ""), bytesOf(data, length));
    }
    void onStreamHandleVideoDataEnded(PLX::Stream*) override { events.add("videoEnded"); }
    void onStreamHandleVideoDataTimeout(PLX::Stream*) override { events.add("videoTimeout"); }
    void onStreamHandleVideoDataError(PLX::Stream*, int error) override {
        events.add("videoError:" + std::to_string(error));
    }
    void onStreamHandleVideoDataAckReady(PLX::Stream*, uint32_t serial) override {
        events.add("ack:" + std::to_string(serial));
    }
    void onStreamHandleVideoDataAckTimeout(PLX::Stream*, uint32_t serial) override {
        events.add("ackTimeout:" + std::to_string(serial));
    }
    void onStreamHandleAudioConnectionFailed(PLX::Stream*, int error) override {
        events.add("audioConnectionFailed:" + std::to_string(error));
    }
    void onStreamHandleAudioData(PLX::Stream*, uint64_t timestamp, const uint8_t* data, int length) override {
        events.add("audio:" + std::to_string(timestamp), bytesOf(data, length));
    }
    void onStreamHandleAudioDataEnded(PLX::Stream*) override { events.add("audioEnded"); }
    void onStreamHandleAudioDataTimeout(PLX::Stream*) override { events.add("audioTimeout"); }
    void onStreamHandleAudioDataError(PLX::Stream*, int error) override {
        events.add("audioError:" + std::to_string(error));
    }

    Events events;
};

} // namespace streamtest
