#include "app/media/VideoH264Render.h"

#include <mutex>
#include <optional>
#include <vector>

#include "app/media/H264AnnexB.h"
#include "app/media/H264RecordFile.h"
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

constexpr int kRecordIntervalMs = 40;

struct SelfTest {
    std::mutex mutex;
    bool running = false;
    std::shared_ptr<VideoH264Render> render;
};

SelfTest& selfTest() {
    static SelfTest state;
    return state;
}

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
    return H264AnnexB::storeParameterSet(mSps, mSpsCapacity, mSpsLength, bytes, length);
}

int32_t VideoH264Render::setPps(const uint8_t* bytes, int32_t length) {
    if (mDisplayLayer) {
        return PLX::eErrorCodeBusy;
    }
    return H264AnnexB::storeParameterSet(mPps, mPpsCapacity, mPpsLength, bytes, length);
}

void VideoH264Render::freeSps() {
    mSps.reset();
    mSpsCapacity = 0;
    mSpsLength = 0;
}

void VideoH264Render::freePps() {
    mPps.reset();
    mPpsCapacity = 0;
    mPpsLength = 0;
}

int32_t VideoH264Render::openWithSps(const uint8_t* sps, int32_t spsLength, const uint8_t* pps, int32_t ppsLength) {
    if (mDisplayLayer) {
        return PLX::eErrorCodeBusy;
    }
    int32_t result = setSps(sps, spsLength);
    if (result == PLX::eErrorCodeSuccess) {
        result = setPps(pps, ppsLength);
    }
    if (result != PLX::eErrorCodeSuccess) {
        return result;
    }
    mFormatDescription =
        H264DecoderSession::create(std::span<const uint8_t>(mSps.get(), static_cast<size_t>(mSpsLength)),
                                   std::span<const uint8_t>(mPps.get(), static_cast<size_t>(mPpsLength)), nullptr);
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
    freeSps();
    freePps();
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
    if (!view) {
        PLX::Logger::getInstance().log(PLX::Logger::kLevelError, "NO RENDER VIEW.");
        return;
    }
    {
        std::lock_guard lock(selfTest().mutex);
        if (selfTest().running || selfTest().render) {
            return;
        }
        selfTest().running = true;
    }
    platform::dispatch::Queue::global().async([view = std::move(view), path] {
        const int32_t result =
            H264RecordFile::play(path, "VideoH264Render", kRecordIntervalMs, [view](H264RecordFile::Record record) {
                platform::dispatch::Queue::main().async([view, record = std::move(record)] {
                    std::shared_ptr<VideoH264Render> render;
                    {
                        std::lock_guard lock(selfTest().mutex);
                        render = selfTest().render;
                    }
                    if (!render) {
                        int32_t spsSize = 0;
                        int32_t ppsSize = 0;
                        if ((record.flags & H264RecordFile::kKeyFrameFlag) == 0 ||
                            !H264RecordFile::leadingParameterSets(record.payload, spsSize, ppsSize)) {
                            return;
                        }
                        render = std::make_shared<VideoH264Render>();
                        render->openWithSps(record.payload.data() + 4, spsSize - 4, record.payload.data() + spsSize + 4,
                                            ppsSize - 4);
                        render->setView(view);
                        std::lock_guard lock(selfTest().mutex);
                        selfTest().render = render;
                    }
                    render->render(record.payload.data(), static_cast<int32_t>(record.payload.size()), record.timestamp,
                                   (record.flags & H264RecordFile::kKeyFrameFlag) != 0);
                    PLX::Logger::getInstance().log(PLX::Logger::kLevelInfo, "VideoH264Render: >>>>>> %u",
                                                   static_cast<unsigned>(PLX::uptimeMs()));
                });
            });
        platform::dispatch::Queue::main().async([result] {
            std::shared_ptr<VideoH264Render> failed;
            {
                std::lock_guard lock(selfTest().mutex);
                if (result != PLX::eErrorCodeSuccess) {
                    failed = std::move(selfTest().render);
                }
                selfTest().running = false;
            }
            if (failed) {
                failed->close();
            }
            PLX::Logger::getInstance().log(PLX::Logger::kLevelInfo, "VideoH264Render Test: %d", result);
        });
    });
}

int32_t VideoH264Render::test2() {
    std::shared_ptr<VideoH264Render> render;
    {
        std::lock_guard lock(selfTest().mutex);
        render = selfTest().render;
    }
    const int32_t result = render ? render->snapshot() : PLX::eErrorCodeNotExist;
    PLX::Logger::getInstance().log(PLX::Logger::kLevelInfo, ">>>>>>SNAPSHOT: %d", result);
    return result;
}

} // namespace media
