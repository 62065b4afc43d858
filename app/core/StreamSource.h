#pragma once

#include <cstdint>
#include <memory>

// What the core's bridges ask of the media source that feeds one projection stream, and of the provider that makes
// and releases those sources. The media pipeline's sources implement it; tests give a source that plays a fixed clip.
//
// Threads: every operation may be called from any thread; stop waits for the source's senders, so it is never
// called from inside one of the source's own sending callbacks.
class StreamSource {
public:
    virtual ~StreamSource() = default;

    // The protocol stream the frames go to, and its SID; null and PLX::Stream::kNone detach it.
    virtual void setUserData(void* stream) = 0;
    virtual void setStreamId(uint32_t streamId) = 0;
    virtual void stop() = 0;
    // Sound muted because the receiver asked for it.
    virtual void mute() = 0;
    virtual void unmute() = 0;
    // Sound dropped without telling the receiver (the stream is hidden in the receiver's layout).
    virtual void silentlyMute() = 0;
    virtual void silentlyUnmute() = 0;
    // Drops the queued frames and asks the encoder for a key frame.
    virtual void cleanQuene() = 0;
    // The encoder of the capture unit this source listens to.
    virtual void focreKeyFrame() = 0;
    // A new encoder for the receiver's layout (full size or split size), made off the caller's thread; a request
    // still waiting when the next comes is merged into it (the last one wins).
    virtual void requestEncoderReset(bool fullSize) = 0;
    virtual int32_t videoWidth() const = 0;
    virtual int32_t videoHeight() const = 0;
};

class StreamSourceProvider {
public:
    struct Size {
        double width = 0;
        double height = 0;
    };

    virtual ~StreamSourceProvider() = default;

    // The size projection streams are opened at (whole even numbers).
    virtual Size getStreamSize() = 0;
    // keepAudio leaves the shared sound capture running for the other sources.
    virtual void releaseSource(std::shared_ptr<StreamSource> source, bool keepAudio) = 0;
};
