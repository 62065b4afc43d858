#include "app/media/SourceProvider.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>
#include <vector>

#include "app/media/AVDataSource.h"
#include "app/media/AudioCaptureBase.h"
#include "app/media/Source.h"
#include "platform/dispatch/Queue.h"
#include "platform/graphics/DisplayService.h"
#include "source/Utils/ErrorCode.h"
#include "source/Utils/Logger.h"

namespace media {

namespace {

PLX::Logger& logger() {
    return PLX::Logger::getInstance();
}

constexpr int kInfo = PLX::Logger::kLevelInfo;
constexpr int kError = PLX::Logger::kLevelError;

// Whole numbers, both rounded down to even when either is odd.
StreamSize evenSize(double width, double height) {
    double w = std::trunc(width);
    double h = std::trunc(height);
    if (std::fmod(w, 2) != 0 || std::fmod(h, 2) != 0) {
        w = std::floor(w / 2) * 2;
        h = std::floor(h / 2) * 2;
    }
    return {w, h};
}

} // namespace

SourceProvider& SourceProvider::SharedInstance() {
    static SourceProvider* const instance = new SourceProvider();
    return *instance;
}

int32_t SourceProvider::generateSourceId() {
    for (int32_t tried = 0; tried < kMaxSourceId; ++tried) {
        const int32_t candidate = mSourceIdCounter;
        mSourceIdCounter = mSourceIdCounter >= kMaxSourceId ? 1 : mSourceIdCounter + 1;
        if (mSourceList.find(candidate) == mSourceList.end()) {
            return candidate;
        }
    }
    return -1;
}

int32_t SourceProvider::addSource(const std::shared_ptr<Source>& source) {
    std::lock_guard<PLX::SemaphoreMutex> lock(mSourceListMutex);
    const int32_t sourceId = generateSourceId();
    if (sourceId != -1) {
        mSourceList[sourceId] = source;
        logger().log(kInfo, "SOURCE ADDED: %p #%d", static_cast<void*>(source.get()), sourceId);
    }
    return sourceId;
}

void SourceProvider::removeSource(int32_t sourceId) {
    std::lock_guard<PLX::SemaphoreMutex> lock(mSourceListMutex);
    auto it = mSourceList.find(sourceId);
    if (it != mSourceList.end()) {
        logger().log(kInfo, "SOURCE REMOVED: %p #%d", static_cast<void*>(it->second.get()), sourceId);
        mSourceList.erase(it);
    }
}

std::shared_ptr<AVDataSource> SourceProvider::getDataSourceByVideoConfig(const VideoSourceConfig& videoConfig,
                                                                         const AudioSourceConfig& audioConfig) {
    if (videoConfig.type != 0) {
        for (const auto& unit : mDataSourceList) {
            if (unit->videoType() == videoConfig.type && unit->videoIndex() == videoConfig.index) {
                logger().log(kInfo, "FOUND AVDataSource INSTANCE: %p", static_cast<void*>(unit.get()));
                return unit;
            }
        }
    }
    logger().log(kInfo, "CREATING AVDataSource INSTANCE...");
    std::shared_ptr<AVDataSource> unit = AVDataSource::create();
    const int32_t result = unit->open(AVDataSourceConfig{videoConfig, audioConfig});
    if (result != PLX::eErrorCodeSuccess) {
        logger().log(kError, "CREATE AVDataSource INSTANCE FAILED: %d", result);
        return nullptr;
    }
    mDataSourceList.push_back(unit);
    logger().log(kInfo, "AVDataSource INSTANCE CREATED.");
    return unit;
}

int32_t SourceProvider::createSource(std::shared_ptr<Source>& source, const VideoSourceConfig* videoConfig,
                                     const AudioSourceConfig* audioConfig,
                                     const std::shared_ptr<SourceListener>& listener) {
    if (!listener) {
        return PLX::eErrorCodeInvalid;
    }
    const VideoSourceConfig video = videoConfig != nullptr ? *videoConfig : VideoSourceConfig{};
    const AudioSourceConfig audio = audioConfig != nullptr ? *audioConfig : AudioSourceConfig{};
    std::lock_guard<PLX::SemaphoreMutex> lock(mDataSourceListMutex);
    logger().log(kInfo, "CREATING Source INSTANCE...");
    int32_t result = PLX::eErrorCodeSuccess;
    std::shared_ptr<AVDataSource> unit = getDataSourceByVideoConfig(video, audio);
    std::shared_ptr<Source> made;
    int32_t sourceId = -1;
    if (!unit) {
        result = PLX::eErrorCodeNoMem;
    } else {
        made = std::make_shared<Source>();
        sourceId = addSource(made);
        if (sourceId == -1) {
            result = PLX::eErrorCodeNoResources;
        } else {
            result = made->open(SourceConfig{sourceId, listener, video, audio}, unit);
        }
    }
    if (result != PLX::eErrorCodeSuccess) {
        logger().log(kError, "CREATE Source INSTANCE FAILED: %d", result);
        if (sourceId != -1) {
            removeSource(sourceId);
        }
        // A unit made for this source alone is not left open without a stream.
        if (unit && takeOutIfUnused(unit)) {
            closeLater(unit, false);
        }
        return result;
    }
    unit->regDataSourceListener(made);
    source = made;
    logger().log(kInfo, "Source INSTANCE CREATED.");
    return PLX::eErrorCodeSuccess;
}

bool SourceProvider::takeOutIfUnused(const std::shared_ptr<AVDataSource>& unit) {
    if (!unit->isThereNoAnyDataSourceListener()) {
        return false;
    }
    for (auto it = mDataSourceList.begin(); it != mDataSourceList.end(); ++it) {
        if (*it == unit) {
            mDataSourceList.erase(it);
            return true;
        }
    }
    return false;
}

void SourceProvider::closeLater(const std::shared_ptr<AVDataSource>& unit, bool closeAudio) {
    unit->stopFPSTimer();
    {
        std::lock_guard<std::mutex> lock(mClosingUnitsMutex);
        mClosingUnits.emplace_back(unit, closeAudio);
    }
    platform::dispatch::Queue::main().after(std::chrono::milliseconds(kUnitCloseDelayMs), [this, unit, closeAudio] {
        if (takeClosing(unit)) {
            unit->close(closeAudio);
        }
    });
}

bool SourceProvider::takeClosing(const std::shared_ptr<AVDataSource>& unit) {
    std::lock_guard<std::mutex> lock(mClosingUnitsMutex);
    const auto found = std::find_if(mClosingUnits.begin(), mClosingUnits.end(),
                                    [&unit](const auto& closing) { return closing.first == unit; });
    if (found == mClosingUnits.end()) {
        return false;
    }
    mClosingUnits.erase(found);
    return true;
}

void SourceProvider::closeNow() {
    std::vector<std::pair<std::shared_ptr<AVDataSource>, bool>> closing;
    {
        std::lock_guard<std::mutex> lock(mClosingUnitsMutex);
        closing.swap(mClosingUnits);
    }
    for (const auto& [unit, closeAudio] : closing) {
        unit->close(closeAudio);
    }
}

void SourceProvider::releaseSource(const std::shared_ptr<Source>& source, bool keepAudio) {
    logger().log(kInfo, "RELEASING Source %p INSTANCE (KEEP_AUDIO=%d)...", static_cast<void*>(source.get()),
                 keepAudio ? 1 : 0);
    if (!source) {
        logger().log(kInfo, "Source %p INSTANCE RELEASED.", static_cast<void*>(source.get()));
        return;
    }
    std::shared_ptr<AVDataSource> unit = source->parent();
    bool takenOut = false;
    {
        std::lock_guard<PLX::SemaphoreMutex> lock(mDataSourceListMutex);
        if (unit) {
            unit->unregDataSourceListener(source.get());
        }
        removeSource(source->sourceId());
        takenOut = unit && takeOutIfUnused(unit);
    }
    source->close();
    if (takenOut) {
        closeLater(unit, !keepAudio);
    }
    logger().log(kInfo, "Source %p INSTANCE RELEASED.", static_cast<void*>(source.get()));
}

void SourceProvider::releaseAllSources() {
    logger().log(kInfo, "RELEASING ALL SOURCE INSTANCES...");
    std::vector<std::shared_ptr<Source>> sources;
    {
        std::lock_guard<PLX::SemaphoreMutex> lock(mSourceListMutex);
        for (auto& [sourceId, source] : mSourceList) {
            if (auto unit = source->parent()) {
                unit->unregDataSourceListener(source.get());
            }
            sources.push_back(source);
        }
        mSourceList.clear();
    }
    // Every source is told to stop first, so that receivers holding sends are waited for side by side, not one
    // after the other.
    for (const auto& source : sources) {
        source->requestStop();
    }
    for (const auto& source : sources) {
        std::shared_ptr<AVDataSource> unit = source->parent();
        bool takenOut = false;
        if (unit) {
            std::lock_guard<PLX::SemaphoreMutex> lock(mDataSourceListMutex);
            takenOut = takeOutIfUnused(unit);
        }
        source->close();
        if (takenOut) {
            closeLater(unit, true);
        }
    }
    logger().log(kInfo, "ALL SOURCE INSTANCES RELEASED.");
}

void SourceProvider::removeAllSources() {
    std::vector<std::shared_ptr<Source>> sources;
    {
        std::lock_guard<PLX::SemaphoreMutex> lock(mSourceListMutex);
        for (auto& [sourceId, source] : mSourceList) {
            logger().log(kInfo, "SOURCE REMOVED: %p #%d", static_cast<void*>(source.get()), sourceId);
            sources.push_back(source);
        }
        mSourceList.clear();
    }
    for (const auto& source : sources) {
        releaseSource(source, false);
    }
}

StreamSize SourceProvider::getScreenPixelSize() {
    const auto mode = platform::DisplayService::currentMode(platform::DisplayService::mainDisplayId());
    if (!mode) {
        return {};
    }
    return {static_cast<double>(mode->pixelWidth), static_cast<double>(mode->pixelHeight)};
}

StreamSize SourceProvider::getScreenSize() {
    const auto mode = platform::DisplayService::currentMode(platform::DisplayService::mainDisplayId());
    if (!mode) {
        return {};
    }
    return {static_cast<double>(mode->width), static_cast<double>(mode->height)};
}

StreamSize SourceProvider::streamSizeFor(StreamSize pixel) {
    if (pixel.height > kStreamHeight || pixel.width > kStreamWidthLimit) {
        return evenSize(pixel.width * (kStreamHeight / pixel.height), kStreamHeight);
    }
    return evenSize(pixel.width, pixel.height);
}

StreamSize SourceProvider::splitStreamSizeFor(StreamSize pixel) {
    if (pixel.height > kStreamHeight || pixel.width > kStreamWidthLimit) {
        return evenSize(kSplitWidth, pixel.height * (kSplitWidth / pixel.width));
    }
    return evenSize(pixel.width, pixel.height);
}

int32_t SourceProvider::bitRateFor(StreamSize streamSize) {
    if (streamSize.width > 2560) {
        return 73400320;
    }
    if (streamSize.width > 1920) {
        return 26214400;
    }
    if (streamSize.width > 1280) {
        return 15728640;
    }
    return 10485760;
}

StreamSize SourceProvider::getStreamSize() {
    return streamSizeFor(getScreenPixelSize());
}

StreamSize SourceProvider::getSpiltStreamSize() {
    return splitStreamSizeFor(getScreenPixelSize());
}

int32_t SourceProvider::getBitRate() {
    return bitRateFor(getStreamSize());
}

void SourceProvider::setAppIsOnScreen(bool value) {
    mAppIsOnScreen = value;
}

bool SourceProvider::getAppIsOnScreen() const {
    return mAppIsOnScreen.load();
}

bool SourceProvider::detectAudioDriver() {
    return AudioCaptureBase::DetectAudioDriver();
}

void SourceProvider::openMissingSound() {
    std::vector<std::shared_ptr<AVDataSource>> units;
    {
        std::lock_guard<PLX::SemaphoreMutex> lock(mDataSourceListMutex);
        units.assign(mDataSourceList.begin(), mDataSourceList.end());
    }
    for (const auto& unit : units) {
        unit->openMissingAudio();
    }
}

} // namespace media
