#pragma once

#include "app/core/StreamSource.h"

// The media pipeline's source provider seen through the core's StreamSourceProvider: stream sizes come from the
// main display, and a released source goes back to the provider that made it.
class MediaSourceProvider : public StreamSourceProvider {
public:
    // The one adapter; lives as long as the process, like the provider behind it.
    static MediaSourceProvider& SharedInstance();

    Size getStreamSize() override;
    // A source the media provider did not make is only dropped.
    void releaseSource(std::shared_ptr<StreamSource> source, bool keepAudio) override;

private:
    MediaSourceProvider() = default;
};
