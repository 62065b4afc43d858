#include "app/media/VideoH264Render.h"

#include <optional>
#include <vector>

#include "app/media/H264AnnexB.h"
#include "app/media/H264RecordFile.h"
#include "app/media/H264SelfTest.h"
#include "app/media/VideoH264Render3.h"
#include "platform/codec/JpegEncoder.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Paths.h"
#include "source/Utils/Clock.h"
#include "source/Utils/ErrorCode.h"
#include "source/Utils/Logger.h"

namespace media {

namespace {

using platform::codec::H264DecoderSession;
using platform::codec::PixelBuffer;

using SelfTest = H264SelfTest<VideoH264Render>;

void logFailure(int32_t status) {
    PLX::Logger::getInstance().log(PLX::Logger::kLevelError, "VideoH264Render: %s",
                                   VideoH264Render::OSStatusString(status));
}

} // namespace

VideoH264Render::~VideoH264Render() {
    close();
}

int32_t VideoH264Render::setSps(const uint8_t* bytes, int32_t length) {
    if (mDisplayLayer) {
        return PLX::eErrorCodeBusy;
    }
    return mParameterSets.setSps(bytes, length);
}

int32_t VideoH264Render::setPps(const uint8_t* bytes, int32_t length) {
    if (mDisplayLayer) {
        return PLX::eErrorCodeBusy;
    }
    return mParameterSets.setPps(bytes, length);
}

void VideoH264Render::freeSps() {
    mParameterSets.clearSps();
}

void VideoH264Render::freePps() {
    mParameterSets.clearPps();
}

int32_t VideoH264Render::openWithSps(const uint8_t* sps, int32_t spsLength, const uint8_t* pps, int32_t ppsLength) {
    if (mDisplayLayer) {
        return PLX::eErrorCodeBusy;
    }
    const int32_t result = mParameterSets.set(sps, spsLength, pps, ppsLength);
    if (result != PLX::eErrorCodeSuccess) {
        return result;
    }
    mFormatDescription = mParameterSets.createDecoder(nullptr);
    if (!mFormatDescription) {
        logFailure(-12743);
        return PLX::eErrorCodeInvalid;
    }
    return PLX::eErrorCodeSuccess;
}

void VideoH264Render::setView(std::shared_ptr<VideoRenderHost> view) {
    mRenderView = std::move(view);
    reinitializeDisplayLayer();
}

void VideoH264Render::reinitializeDisplayLayer() {
    if (mDisplayLayer) {
        mDisplayLayer->flush();
        mDisplayLayer.reset();
    }
    if (mRenderView) {
        mDisplayLayer = mRenderView->makeDisplayLayer();
    }
}

int32_t VideoH264Render::render(const uint8_t* data, int32_t size, uint64_t timestamp, bool) {
    if (!mDisplayLayer || !mFormatDescription) {
        return PLX::eErrorCodeNotInitialized;
    }
    std::optional<platform::codec::H264AccessUnit> unit = H264AnnexB::lengthPrefixed(data, size);
    if (!unit) {
        logFailure(-6662);
        return PLX::eErrorCodeNoMem;
    }
    if (unit->size() == 0) {
        return PLX::eErrorCodeSuccess;
    }
    if (mDisplayLayer->failed()) {
        // The layer is made again on the main thread, where views live.
        platform::dispatch::Queue::main().sync([this] { reinitializeDisplayLayer(); });
        if (!mDisplayLayer) {
            return PLX::eErrorCodeNotInitialized;
        }
    }
    std::vector<std::shared_ptr<PixelBuffer>> pictures;
    const int status = mFormatDescription->decode(
        std::move(*unit), static_cast<int64_t>(timestamp & INT64_MAX),
        [&pictures](const std::shared_ptr<PixelBuffer>& picture, int64_t) { pictures.push_back(picture); });
    if (status < 0) {
        logFailure(-12909);
        return PLX::eErrorCodeNoMem;
    }
    for (const std::shared_ptr<PixelBuffer>& picture : pictures) {
        auto sample = std::make_shared<VideoSampleBuffer>();
        sample->picture = picture;
        sample->presentationTime = platform::codec::MediaTime::make(static_cast<int64_t>(timestamp & INT64_MAX), 1000);
        mDisplayLayer->enqueue(sample);
    }
    return PLX::eErrorCodeSuccess;
}

int32_t VideoH264Render::snapshot() {
    if (!mDisplayLayer) {
        return PLX::eErrorCodeNotExist;
    }
    const std::shared_ptr<PixelBuffer> bitmap = mDisplayLayer->renderInContext(kSnapshotWidth, kSnapshotHeight);
    if (!bitmap) {
        return PLX::eErrorCodeNotExist;
    }
    const std::optional<std::vector<uint8_t>> jpeg = platform::codec::JpegEncoder::encode(*bitmap);
    if (!jpeg) {
        return PLX::eErrorCodeNoMem;
    }
    const std::string folder = platform::Paths::desktopDirectory();
    if (folder.empty()) {
        return PLX::eErrorCodeAccess;
    }
    const std::string_view bytes(reinterpret_cast<const char*>(jpeg->data()), jpeg->size());
    return platform::Files::writeAtomically(folder + "/snapshot.jpg", bytes, 0644) ? PLX::eErrorCodeSuccess
                                                                                   : PLX::eErrorCodeIO;
}

void VideoH264Render::close() {
    if (mDisplayLayer) {
        mDisplayLayer->flush();
        if (mRenderView) {
            mRenderView->removeDisplayLayer();
        }
        mDisplayLayer.reset();
    }
    mFormatDescription.reset();
    mRenderView.reset();
    mParameterSets.clear();
}

int32_t VideoH264Render::FindNaluHeader(const uint8_t* data, int32_t size, int32_t offset) {
    return VideoH264Render3::FindNaluHeader(data, size, offset);
}

int32_t VideoH264Render::GetNaluSize(const uint8_t* data, int32_t size, int32_t offset) {
    return VideoH264Render3::GetNaluSize(data, size, offset);
}

const char* VideoH264Render::OSStatusString(int32_t status) {
    switch (status) {
    case 0:
        return "noErr (0)";
    case -12743:
        return "kCMSampleBufferError_InvalidMediaFormat (-12743)";
    default:
        return " (unknown)";
    }
}

void VideoH264Render::test(std::shared_ptr<VideoRenderHost> view, const std::string& path) {
    SelfTest::startInView("VideoH264Render", path, std::move(view),
                          [](VideoH264Render& render, const H264RecordFile::Record& record) {
                              render.render(record.payload.data(), static_cast<int32_t>(record.payload.size()),
                                            record.timestamp, (record.flags & H264RecordFile::kKeyFrameFlag) != 0);
                              PLX::Logger::getInstance().log(PLX::Logger::kLevelInfo, "VideoH264Render: >>>>>> %u",
                                                             static_cast<unsigned>(PLX::uptimeMs()));
                          });
}

int32_t VideoH264Render::test2() {
    return SelfTest::snapshot();
}

} // namespace media
