#include "app/media/VideoEncoderH264.h"

#include <cstring>
#include <new>

#include "platform/codec/H264EncoderSession.h"
#include "source/Utils/ErrorCode.h"
#include "source/Utils/Logger.h"

namespace media {

namespace {

using platform::codec::H264EncodedPicture;
using platform::codec::H264EncoderSession;
using platform::codec::H264EncoderSettings;

constexpr uint8_t kStartCode[] = {0, 0, 0, 1};
constexpr int kNalTypeSei = 6;
constexpr int kNalTypeSps = 7;
constexpr int kNalTypePps = 8;
constexpr int kNalTypeAccessUnitDelimiter = 9;

PLX::Logger& logger() {
    return PLX::Logger::getInstance();
}

// Only coded slices go out: the receiver reads no SEI or delimiters, and the parameter sets lead each key frame.
bool carried(std::span<const uint8_t> unit) {
    const int type = unit[0] & 0x1F;
    return type != kNalTypeSei && type != kNalTypeSps && type != kNalTypePps && type != kNalTypeAccessUnitDelimiter;
}

} // namespace

VideoEncoderH264::VideoEncoderH264() {
    resetToDefault();
}

VideoEncoderH264::~VideoEncoderH264() {
    close();
}

void VideoEncoderH264::resetToDefault() {
    mConf = VideoEncoderConfig{};
    mSession.reset();
    mLastPicture.reset();
    mFrameBuffer = std::vector<uint8_t>();
    mFrameCounter = 0;
}

bool VideoEncoderH264::checkConf(const VideoEncoderConfig& config) const {
    return config.width >= 1 && config.height >= 1 && config.bitRate >= 1 && config.frameBufferSize >= 1;
}

int32_t VideoEncoderH264::open(const VideoEncoderConfig& config) {
    std::unique_lock<std::mutex> lock(mLocalVideoQueueMutex);
    if (mSession) {
        return PLX::eErrorCodeBusy;
    }
    logger().log(PLX::Logger::kLevelInfo, "H264 ENCODER: OPENING...");
    if (!checkConf(config)) {
        lock.unlock();
        return openFailed(PLX::eErrorCodeInvalid);
    }
    if (config.pixelFormat != VideoEncoderConfig::kPixelFormat420f &&
        config.pixelFormat != VideoEncoderConfig::kPixelFormatBGRA) {
        lock.unlock();
        return openFailed(PLX::eErrorCodeInvalid);
    }
    mConf = config;
    try {
        mFrameBuffer.resize(static_cast<size_t>(config.frameBufferSize));
    } catch (const std::bad_alloc&) {
        lock.unlock();
        return openFailed(PLX::eErrorCodeNoMem);
    }
    logger().log(PLX::Logger::kLevelInfo, "H264 ENCODER: CONF: %dx%d", config.width, config.height);

    H264EncoderSettings settings;
    settings.width = config.width;
    settings.height = config.height;
    settings.frameRate = config.keyFrameInterval > 0 ? config.keyFrameInterval : 30;
    settings.bitRate = config.bitRate;
    settings.maxKeyFrameInterval = kMaxKeyFrameInterval;
    settings.preset = config.preset;
    int error = 0;
    mSession = H264EncoderSession::create(settings, &error);
    if (!mSession) {
        logger().log(PLX::Logger::kLevelError, "H264 ENCODER: CONF: %dx%d", config.width, config.height);
        logger().log(PLX::Logger::kLevelError, "H264 ENCODER: SESSION ERROR: %d", error);
        lock.unlock();
        return openFailed(PLX::eErrorCodeFault);
    }
    if (mSession->width() != config.width || mSession->height() != config.height) {
        logger().log(PLX::Logger::kLevelWarning, "H264 ENCODER: %dx%d CODED AS %dx%d", config.width, config.height,
                     mSession->width(), mSession->height());
    }
    logger().log(PLX::Logger::kLevelInfo, "H264 ENCODER: OPENED.");
    return PLX::eErrorCodeSuccess;
}

int32_t VideoEncoderH264::openFailed(int32_t code) {
    logger().log(PLX::Logger::kLevelError, "H264 ENCODER: OPEN FAILED: %d", code);
    close();
    return code;
}

void VideoEncoderH264::close() {
    logger().log(PLX::Logger::kLevelInfo, "H264 ENCODER: CLOSING...");
    {
        std::lock_guard<std::mutex> lock(mLocalVideoQueueMutex);
        if (mSession) {
            const int result = mSession->flush([this](const H264EncodedPicture& picture) { deliver(picture); });
            if (result < 0) {
                logger().log(PLX::Logger::kLevelError, "H264 ENCODER: FLUSH ERROR: %d", result);
            }
        }
        resetToDefault();
    }
    logger().log(PLX::Logger::kLevelInfo, "H264 ENCODER: CLOSED.");
}

int32_t VideoEncoderH264::encode(const std::shared_ptr<platform::codec::PixelBuffer>& picture,
                                 const platform::codec::MediaTime& timestamp, const platform::codec::MediaTime&,
                                 uint32_t flags) {
    const bool keyFrame = (flags & VideoEncoderConfig::kFrameFlagKeyFrame) != 0;
    ++mWaitingPictures;
    std::lock_guard<std::mutex> lock(mLocalVideoQueueMutex);
    --mWaitingPictures;
    if (!mSession) {
        return PLX::eErrorCodeFault;
    }
    if (!picture) {
        logger().log(PLX::Logger::kLevelError, "H264 ENCODER: NO PICTURE");
        return PLX::eErrorCodeFault;
    }
    const auto time = static_cast<int64_t>(platform::codec::MediaClock::hostTimeFromMediaTime(timestamp));
    const auto handOut = [this](const H264EncodedPicture& coded) { deliver(coded); };
    // The same picture again (a still screen's repeat) is coded from what its last conversion left. The weak
    // reference cannot mistake a recycled pool buffer for it: a buffer handed out again is a new owner.
    const bool again = mLastPicture.lock() == picture;
    // Repeats come from the still screen's timer, new pictures from the capture: one that waits while a repeat codes
    // (for this lock, or in the caller, as the configuration tells) is a new picture.
    const auto newerPicture = [this] {
        return mWaitingPictures.load() > 0 || (mConf.pictureWaiting && mConf.pictureWaiting());
    };
    const int result = again ? mSession->repeat(time, keyFrame, handOut, newerPicture)
                             : mSession->encode(*picture, time, keyFrame, handOut);
    mLastPicture = picture;
    if (result < 0) {
        mLastPicture.reset();
        logger().log(PLX::Logger::kLevelError, "H264 ENCODER: ENCODE ERROR: %d", result);
        return PLX::eErrorCodeFault;
    }
    if (result == 0) {
        logger().log(PLX::Logger::kLevelWarning, "H264 ENCODER: FRAME DROPPED");
    }
    return PLX::eErrorCodeSuccess;
}

int32_t VideoEncoderH264::encodedWidth() const {
    std::lock_guard<std::mutex> lock(mLocalVideoQueueMutex);
    return mSession ? mSession->width() : 0;
}

int32_t VideoEncoderH264::encodedHeight() const {
    std::lock_guard<std::mutex> lock(mLocalVideoQueueMutex);
    return mSession ? mSession->height() : 0;
}

void VideoEncoderH264::deliver(const H264EncodedPicture& picture) {
    size_t total = 0;
    if (picture.keyFrame) {
        total +=
            2 * sizeof(kStartCode) + mSession->sequenceParameterSet().size() + mSession->pictureParameterSet().size();
    }
    for (const std::span<const uint8_t> unit : picture.nalUnits) {
        if (carried(unit)) {
            total += sizeof(kStartCode) + unit.size();
        }
    }
    // Grown rather than dropped: a lost key frame would leave every receiver waiting for the next one.
    if (total > mFrameBuffer.size()) {
        mFrameBuffer.resize(total);
    }
    uint8_t* out = mFrameBuffer.data();
    auto append = [&out](std::span<const uint8_t> unit) {
        std::memcpy(out, kStartCode, sizeof(kStartCode));
        std::memcpy(out + sizeof(kStartCode), unit.data(), unit.size());
        out += sizeof(kStartCode) + unit.size();
    };
    if (picture.keyFrame) {
        append(mSession->sequenceParameterSet());
        append(mSession->pictureParameterSet());
    }
    for (const std::span<const uint8_t> unit : picture.nalUnits) {
        if (carried(unit)) {
            append(unit);
        }
    }
    if (mConf.handler) {
        mConf.handler(mFrameBuffer.data(), static_cast<int32_t>(total), mSession->width(), mSession->height(),
                      picture.keyFrame ? 1u : 0u, static_cast<uint64_t>(picture.presentationTimeNs));
    }
    const uint64_t before = mFrameCounter++;
    if (before % kCounterLogInterval == 0) {
        logger().log(PLX::Logger::kLevelInfo, "H264 ENCODER: COUNTER=%llu",
                     static_cast<unsigned long long>(mFrameCounter));
    }
}

} // namespace media
