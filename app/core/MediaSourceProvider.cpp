#include "app/core/MediaSourceProvider.h"

#include "app/core/MediaStreamSource.h"
#include "app/media/Source.h"
#include "app/media/SourceProvider.h"

MediaSourceProvider& MediaSourceProvider::SharedInstance() {
    static MediaSourceProvider* const instance = new MediaSourceProvider();
    return *instance;
}

StreamSourceProvider::Size MediaSourceProvider::getStreamSize() {
    const media::StreamSize size = media::SourceProvider::SharedInstance().getStreamSize();
    return {size.width, size.height};
}

void MediaSourceProvider::releaseSource(std::shared_ptr<StreamSource> source, bool keepAudio) {
    if (std::shared_ptr<media::Source> media = MediaStreamSource::mediaSource(source)) {
        media::SourceProvider::SharedInstance().releaseSource(media, keepAudio);
    }
}
