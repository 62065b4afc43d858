#pragma once

#include "app/core/StreamSource.h"

#include <memory>

namespace media {
class Source;
}

// A media pipeline source seen through the core's StreamSource: the bridges that only attach, mute and stop a
// projection's source reach the capture-and-encode unit through it, while the stream manager delegate bridge, which
// made the source, reads the media source back with mediaSource.
class MediaStreamSource : public StreamSource {
public:
    explicit MediaStreamSource(std::shared_ptr<media::Source> source);

    // The media source behind a listed source; null for none or for a source of another kind.
    static std::shared_ptr<media::Source> mediaSource(const std::shared_ptr<StreamSource>& source);
    const std::shared_ptr<media::Source>& source() const { return mSource; }

    void setUserData(void* stream) override;
    void setStreamId(uint32_t streamId) override;
    void stop() override;
    void mute() override;
    void unmute() override;
    void silentlyMute() override;
    void silentlyUnmute() override;
    void cleanQuene() override;
    void focreKeyFrame() override;
    void requestEncoderReset(bool fullSize) override;
    int32_t videoWidth() const override;
    int32_t videoHeight() const override;

private:
    const std::shared_ptr<media::Source> mSource;
};
