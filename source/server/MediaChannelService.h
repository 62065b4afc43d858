#pragma once

#include "source/server/DataChannelServiceKind.h"
#include "source/transport/ImageRecord.h"

#include <cstdint>

namespace PLX {

// The receiver's end of a client session's media channel ("MEIA"): still images (screen and window thumbnails)
// from the sender to the listener, and images the receiver sends itself. An image payload is an image record
// (ImageRecord.h) and begins with its record type, 0 or 1; others are dropped.
//
// Threads: listener calls come from the connection's read loop; one owner thread sends.
class MediaChannelService : public DataChannelServiceKind {
public:
    class Listener {
    public:
        virtual ~Listener() = default;
        virtual void onMediaChannelServiceImageData(MediaChannelService* service, uint8_t flags, uint64_t timestamp,
                                                    const uint8_t* data, int length) = 0;
        virtual void onMediaChannelServiceDataEnded(MediaChannelService* service) = 0;
        // Part of the interface; a connection's silence is not passed on.
        virtual void onMediaChannelServiceReadTimeout(MediaChannelService* service) = 0;
        virtual void onMediaChannelServiceError(MediaChannelService* service, int error) = 0;
    };

    MediaChannelService();
    ~MediaChannelService() override;

    // 0; eErrorCodeInvalid for a missing listener or parameters; eErrorCodeBusy when a listener is set; the base's
    // code.
    int start(Listener* listener, const DataChannelParams* params) { return startKind(mListener, listener, params); }

    // One image packet (content 0) with the given flags. 0 or the send's code.
    virtual int sendImage(uint8_t flags, uint64_t timestamp, const uint8_t* data, int length);

private:
    static const KindLines kLines;

    void forgetKindListener() override { mListener = nullptr; }
    void onKindPacket(uint8_t content, uint8_t flags, uint64_t timestamp, const uint8_t* data, int length) override;
    void onKindEnded() override { mListener->onMediaChannelServiceDataEnded(this); }
    void onKindError(int error) override;

    Listener* mListener = nullptr;
};

} // namespace PLX
