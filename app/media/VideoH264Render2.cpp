#include "app/media/VideoH264Render2.h"

#include <chrono>
#include <ctime>
#include <optional>

#include "app/media/H264AnnexB.h"
#include "app/media/H264RecordFile.h"
#include "app/media/H264SelfTest.h"
#include "app/media/SnapshotPngFile.h"
#include "platform/dispatch/Queue.h"
#include "source/Utils/ErrorCode.h"
#include "source/Utils/Logger.h"

namespace media {

namespace {

using platform::codec::H264DecoderSession;
using platform::codec::PixelBuffer;

using SelfTest = H264SelfTest<VideoH264Render2>;

std::string fileDate() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof(text), "%Y_%m_%d_%H_%M_%S", &local);
    return text;
}

} // namespace

struct VideoH264Render2::Shared {
    std::mutex mutex;
    std::condition_variable saved;
    std::shared_ptr<VideoRenderLayer> displayLayer;
    // Set by a waiting snapshot, cleared by the picture that answers it.
    bool snapshotFlag = false;
    uint64_t snapshotsTaken = 0;
    int32_t snapshotResult = 0;
};

VideoH264Render2::VideoH264Render2() : mShared(std::make_shared<Shared>()) {}

VideoH264Render2::~VideoH264Render2() {
    close();
}

int32_t VideoH264Render2::setSps(const uint8_t* bytes, int32_t length) {
    if (mDecompressionSession) {
        return PLX::eErrorCodeBusy;
    }
    return mParameterSets.setSps(bytes, length);
}

int32_t VideoH264Render2::setPps(const uint8_t* bytes, int32_t length) {
    if (mDecompressionSession) {
        return PLX::eErrorCodeBusy;
    }
    return mParameterSets.setPps(bytes, length);
}

void VideoH264Render2::freeSps() {
    mParameterSets.clearSps();
}

void VideoH264Render2::freePps() {
    mParameterSets.clearPps();
}

int32_t VideoH264Render2::openWithSps(const uint8_t* sps, int32_t spsLength, const uint8_t* pps, int32_t ppsLength) {
    if (mDecompressionSession) {
        return PLX::eErrorCodeBusy;
    }
    const int32_t result = mParameterSets.set(sps, spsLength, pps, ppsLength);
    if (result != PLX::eErrorCodeSuccess) {
        return result;
    }
    H264DecoderSession::CreateError error = H264DecoderSession::CreateError::None;
    mDecompressionSession = mParameterSets.createDecoder(&error);
    if (!mDecompressionSession) {
        const bool bad = error == H264DecoderSession::CreateError::BadParameterSets;
        PLX::Logger::getInstance().log(PLX::Logger::kLevelError, "VideoH264Render2: %s",
                                       OSStringString(bad ? -12909 : -12911));
        close();
        return bad ? PLX::eErrorCodeInvalid : PLX::eErrorCodeNoResources;
    }
    // Pictures are decoded on the processor here.
    PLX::Logger::getInstance().log(PLX::Logger::kLevelWarning, "VideoH264Render2: HARDWARE ACCELERATION NOT ENABLED.");
    return PLX::eErrorCodeSuccess;
}

void VideoH264Render2::setView(std::shared_ptr<VideoRenderHost> view) {
    std::shared_ptr<VideoRenderLayer> layer;
    if (view) {
        layer = view->makeDisplayLayer();
    } else if (mRenderView) {
        mRenderView->removeDisplayLayer();
    }
    mRenderView = std::move(view);
    std::lock_guard lock(mShared->mutex);
    mShared->displayLayer = std::move(layer);
}

int32_t VideoH264Render2::decode(const uint8_t* data, int32_t size, uint64_t timestamp, uint32_t) {
    std::optional<platform::codec::H264AccessUnit> unit = H264AnnexB::lengthPrefixed(data, size);
    if (!unit) {
        PLX::Logger::getInstance().log(PLX::Logger::kLevelError, "VideoH264Render2: %s", OSStringString(-6662));
        return PLX::eErrorCodeNoMem;
    }
    if (unit->size() == 0) {
        return PLX::eErrorCodeSuccess;
    }
    if (!mDecompressionSession) {
        return PLX::eErrorCodeFault;
    }
    const auto time = static_cast<int64_t>(timestamp & INT64_MAX);
    const int status = mDecompressionSession->decode(
        std::move(*unit), time, [this](const std::shared_ptr<PixelBuffer>& picture, int64_t presentationTime) {
            render(picture, presentationTime);
        });
    if (status < 0) {
        PLX::Logger::getInstance().log(PLX::Logger::kLevelError, "VideoH264Render2: DECODE ERROR! %s",
                                       OSStringString(-12909));
        return PLX::eErrorCodeFault;
    }
    return PLX::eErrorCodeSuccess;
}

void VideoH264Render2::render(const std::shared_ptr<PixelBuffer>& picture, int64_t timestamp) {
    auto sample = std::make_shared<VideoSampleBuffer>();
    sample->picture = picture;
    sample->presentationTime = platform::codec::MediaTime::make(timestamp, 1000);
    platform::dispatch::Queue::main().async(
        [shared = mShared, sample = std::shared_ptr<const VideoSampleBuffer>(sample)] {
            std::unique_lock lock(shared->mutex);
            if (shared->displayLayer) {
                shared->displayLayer->enqueue(sample);
            }
            if (!shared->snapshotFlag) {
                return;
            }
            lock.unlock();
            const int32_t result = saveImage(*sample->picture);
            lock.lock();
            shared->snapshotFlag = false;
            shared->snapshotResult = result;
            ++shared->snapshotsTaken;
            shared->saved.notify_all();
        });
}

int32_t VideoH264Render2::snapshot() {
    std::unique_lock lock(mShared->mutex);
    const uint64_t wanted = mShared->snapshotsTaken + 1;
    mShared->snapshotFlag = true;
    if (!mShared->saved.wait_for(lock, std::chrono::milliseconds(kSnapshotWaitMs),
                                 [&] { return mShared->snapshotsTaken >= wanted; })) {
        mShared->snapshotFlag = false;
        return PLX::eErrorCodeTimeout;
    }
    return mShared->snapshotResult;
}

int32_t VideoH264Render2::saveImage(const PixelBuffer& picture) {
    return SnapshotPngFile::save(picture, fileDate());
}

void VideoH264Render2::close() {
    mDecompressionSession.reset();
    std::shared_ptr<VideoRenderLayer> layer;
    {
        std::lock_guard lock(mShared->mutex);
        layer = std::move(mShared->displayLayer);
    }
    if (layer) {
        if (mRenderView) {
            mRenderView->removeDisplayLayer();
        }
        layer->flush();
    }
    mParameterSets.clear();
}

const char* VideoH264Render2::OSStringString(int32_t status) {
    switch (status) {
    case 0:
        return "noErr (0)";
    case -12911:
        return "kVTVideoDecoderMalfunctionErr (-12911)";
    case -12909:
        return "kVTVideoDecoderBadDataErr (-12909)";
    case -12903:
        return "kVTInvalidSessionErr (-12903)";
    case -12902:
        return "kVTParameterErr (-12902)";
    case -12900:
        return "kVTPropertyNotSupportedErr (-12900)";
    case -12743:
        return "kCMSampleBufferError_InvalidMediaFormat (-12743)";
    case -12731:
        return "kCMSampleBufferError_RequiredParameterMissing (-12731)";
    case -6662:
        return "kCVReturnAllocationFailed (-6662)";
    default:
        return " (unknown)";
    }
}

void VideoH264Render2::test(std::shared_ptr<VideoRenderHost> view, const std::string& path) {
    SelfTest::startInView("VideoH264Render2", path, std::move(view),
                          [](VideoH264Render2& render, const H264RecordFile::Record& record) {
                              render.decode(record.payload.data(), static_cast<int32_t>(record.payload.size()),
                                            record.timestamp, record.flags);
                          });
}

int32_t VideoH264Render2::test2() {
    return SelfTest::snapshot();
}

} // namespace media
