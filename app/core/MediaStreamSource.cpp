#include "app/core/MediaStreamSource.h"

#include "app/media/AVDataSource.h"
#include "app/media/Source.h"
#include "source/Utils/ErrorCode.h"

MediaStreamSource::MediaStreamSource(std::shared_ptr<media::Source> source) : mSource(std::move(source)) {}

std::shared_ptr<media::Source> MediaStreamSource::mediaSource(const std::shared_ptr<StreamSource>& source) {
    const auto* wrapped = dynamic_cast<const MediaStreamSource*>(source.get());
    return wrapped != nullptr ? wrapped->mSource : nullptr;
}

void MediaStreamSource::setUserData(void* stream) {
    mSource->setUserData(stream);
}

void MediaStreamSource::setStreamId(uint32_t streamId) {
    mSource->setStreamId(streamId);
}

void MediaStreamSource::stop() {
    mSource->stop();
}

void MediaStreamSource::mute() {
    mSource->mute();
}

void MediaStreamSource::unmute() {
    mSource->unmute();
}

void MediaStreamSource::silentlyMute() {
    mSource->silentlyMute();
}

void MediaStreamSource::silentlyUnmute() {
    mSource->silentlyUnmute();
}

void MediaStreamSource::cleanQuene() {
    mSource->cleanQuene();
}

void MediaStreamSource::focreKeyFrame() {
    if (const std::shared_ptr<media::AVDataSource> parent = mSource->parent()) {
        parent->focreKeyFrame();
    }
}

void MediaStreamSource::requestEncoderReset(bool fullSize) {
    if (const std::shared_ptr<media::AVDataSource> parent = mSource->parent()) {
        parent->requestEncoderReset(fullSize);
    }
}

int32_t MediaStreamSource::videoWidth() const {
    return mSource->videoWidth();
}

int32_t MediaStreamSource::videoHeight() const {
    return mSource->videoHeight();
}
