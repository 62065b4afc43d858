#include "app/media/VideoH264Render2.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <optional>
#include <vector>

#include "app/media/H264AnnexB.h"
#include "app/media/H264RecordFile.h"
#include "platform/codec/PngEncoder.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/Paths.h"
#include "source/Utils/ErrorCode.h"
#include "source/Utils/Logger.h"

namespace media {

namespace {

using platform::codec::H264DecoderSession;
using platform::codec::PixelBuffer;

constexpr int kMaxNameCounter = 10000;
constexpr int kRecordIntervalMs = 40;

std::string fileDate() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof(text), "%Y_%m_%d_%H_%M_%S", &local);
    return text;
}

bool writeAll(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

struct SelfTest {
    std::mutex mutex;
    bool running = false;
    std::shared_ptr<VideoH264Render2> render;
};

SelfTest& selfTest() {
    static SelfTest state;
    return state;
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
    return H264AnnexB::storeParameterSet(mSps, mSpsCapacity, mSpsLength, bytes, length);
}

int32_t VideoH264Render2::setPps(const uint8_t* bytes, int32_t length) {
    if (mDecompressionSession) {
        return PLX::eErrorCodeBusy;
    }
    return H264AnnexB::storeParameterSet(mPps, mPpsCapacity, mPpsLength, bytes, length);
}

void VideoH264Render2::freeSps() {
    mSps.reset();
    mSpsCapacity = 0;
    mSpsLength = 0;
}

void VideoH264Render2::freePps() {
    mPps.reset();
    mPpsCapacity = 0;
    mPpsLength = 0;
}

int32_t VideoH264Render2::openWithSps(const uint8_t* sps, int32_t spsLength, const uint8_t* pps, int32_t ppsLength) {
    if (mDecompressionSession) {
        return PLX::eErrorCodeBusy;
    }
    int32_t result = setSps(sps, spsLength);
    if (result == PLX::eErrorCodeSuccess) {
        result = setPps(pps, ppsLength);
    }
    if (result != PLX::eErrorCodeSuccess) {
        return result;
    }
    H264DecoderSession::CreateError error = H264DecoderSession::CreateError::None;
    mDecompressionSession =
        H264DecoderSession::create(std::span<const uint8_t>(mSps.get(), static_cast<size_t>(mSpsLength)),
                                   std::span<const uint8_t>(mPps.get(), static_cast<size_t>(mPpsLength)), &error);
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
    const std::optional<std::vector<uint8_t>> png = platform::codec::PngEncoder::encode(picture);
    if (!png) {
        return PLX::eErrorCodeNoMem;
    }
    const std::string folder = platform::Paths::downloadsDirectory();
    if (folder.empty()) {
        return PLX::eErrorCodeAccess;
    }
    const std::string stem = folder + "/" + fileDate();
    std::string path = stem + ".png";
    int fd = -1;
    for (int counter = 0; counter <= kMaxNameCounter; ++counter) {
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd >= 0 || errno != EEXIST) {
            break;
        }
        path = stem + "_" + std::to_string(counter) + ".png";
    }
    if (fd < 0) {
        return errno == EEXIST ? PLX::eErrorCodeExist : PLX::eErrorCodeAccess;
    }
    const bool written = writeAll(fd, png->data(), png->size());
    if (::close(fd) != 0 || !written) {
        ::unlink(path.c_str());
        return PLX::eErrorCodeIO;
    }
    return PLX::eErrorCodeSuccess;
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
    freeSps();
    freePps();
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
            H264RecordFile::play(path, "VideoH264Render2", kRecordIntervalMs, [view](H264RecordFile::Record record) {
                platform::dispatch::Queue::main().async([view, record = std::move(record)] {
                    std::shared_ptr<VideoH264Render2> render;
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
                        render = std::make_shared<VideoH264Render2>();
                        render->openWithSps(record.payload.data() + 4, spsSize - 4, record.payload.data() + spsSize + 4,
                                            ppsSize - 4);
                        render->setView(view);
                        std::lock_guard lock(selfTest().mutex);
                        selfTest().render = render;
                    }
                    render->decode(record.payload.data(), static_cast<int32_t>(record.payload.size()), record.timestamp,
                                   record.flags);
                });
            });
        platform::dispatch::Queue::main().async([result] {
            std::shared_ptr<VideoH264Render2> failed;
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
            PLX::Logger::getInstance().log(PLX::Logger::kLevelInfo, "VideoH264Render2 Test: %d", result);
        });
    });
}

int32_t VideoH264Render2::test2() {
    std::shared_ptr<VideoH264Render2> render;
    {
        std::lock_guard lock(selfTest().mutex);
        render = selfTest().render;
    }
    const int32_t result = render ? render->snapshot() : PLX::eErrorCodeNotExist;
    PLX::Logger::getInstance().log(PLX::Logger::kLevelInfo, ">>>>>>SNAPSHOT: %d", result);
    return result;
}

} // namespace media
