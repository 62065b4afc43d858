#pragma once

#include "source/server/DataChannelServiceKind.h"

#include <cstdint>

namespace PLX {

// The receiver's end of a stream's audio channel ("AUIO"): sound chunks from the sender to the listener, and chunks
// the receiver sends itself (a remote view's sound).
//
// Threads: listener calls come from the connection's read loop; one owner thread sends.
class AudioChannelService : public DataChannelServiceKind {
public:
    class Listener {
    public:
        virtual ~Listener() = default;
        virtual void onAudioChannelServiceData(AudioChannelService* service, uint64_t timestamp, const uint8_t* data,
                                               int length) = 0;
        virtual void onAudioChannelServiceDataEnded(AudioChannelService* service) = 0;
        // Part of the interface; a connection's silence is not passed on.
        virtual void onAudioChannelServiceReadTimeout(AudioChannelService* service) = 0;
        virtual void onAudioChannelServiceError(AudioChannelService* service, int error) = 0;
    };

    AudioChannelService();
    ~AudioChannelService() override;

    // 0; eErrorCodeInvalid for a missing listener or parameters; eErrorCodeBusy when a listener is set; the base's
    // code.
    int start(Listener* listener, const DataChannelParams* params) { return startKind(mListener, listener, params); }

    // One chunk of sound (content 0, key-frame flag). 0 or the send's code.
    virtual int sendAudio(uint64_t timestamp, const uint8_t* data, int length);

private:
    static const KindLines kLines;

    void forgetKindListener() override { mListener = nullptr; }
    void onKindPacket(uint8_t content, uint8_t flags, uint64_t timestamp, const uint8_t* data, int length) override;
    void onKindEnded() override { mListener->onAudioChannelServiceDataEnded(this); }
    void onKindError(int error) override;

    Listener* mListener = nullptr;
};

} // namespace PLX
