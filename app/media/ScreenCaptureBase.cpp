#include "app/media/ScreenCaptureBase.h"

#include <optional>
#include <vector>

#include "app/media/MediaUtilities.h"
#include "platform/graphics/DisplayService.h"
#include "source/Utils/ErrorCode.h"

namespace media {

ScreenCaptureBase::ScreenCaptureBase() {
    ScreenCaptureBase::resetToDefault();
}

ScreenCaptureBase::~ScreenCaptureBase() {
    ScreenCaptureBase::close();
}

void ScreenCaptureBase::resetToDefault() {
    mConf = VideoCaptureConfig{};
    mOnlineDisplayList.fill(0);
    mOnlineDisplayListTotal = 0;
    mMainDisplayId = 0;
    mMainDisplayIndex = -1;
    mDisplayPixelSize = {};
    mDisplaySize = {};
    mDisplayPixelFormat = kDisplayPixelFormat420f;
}

bool ScreenCaptureBase::checkConf(const VideoCaptureConfig& config) const {
    return config.x == 0 && config.y == 0 && config.width == 0 && config.height == 0 && config.fps >= 1;
}

int32_t ScreenCaptureBase::refreshDisplayList() {
    std::vector<platform::Display> displays;
    if (!platform::DisplayService::onlineDisplays(displays)) {
        return PLX::eErrorCodeFault;
    }
    mOnlineDisplayList.fill(0);
    mOnlineDisplayListTotal = 0;
    for (const platform::Display& display : displays) {
        if (mOnlineDisplayListTotal == kMaxOnlineDisplays) {
            break;
        }
        mOnlineDisplayList[mOnlineDisplayListTotal++] = display.id;
    }
    return PLX::eErrorCodeSuccess;
}

int32_t ScreenCaptureBase::refreshMainDisplayId() {
    mMainDisplayId = platform::DisplayService::mainDisplayId();
    mMainDisplayIndex = -1;
    for (uint32_t i = 0; i < mOnlineDisplayListTotal; ++i) {
        if (mOnlineDisplayList[i] == mMainDisplayId) {
            mMainDisplayIndex = static_cast<int32_t>(i);
            return PLX::eErrorCodeSuccess;
        }
    }
    return PLX::eErrorCodeNotExist;
}

int32_t ScreenCaptureBase::open(const VideoCaptureConfig& config) {
    if (!checkConf(config)) {
        close();
        return PLX::eErrorCodeInvalid;
    }
    mConf = config;
    int32_t result = chooseDisplay();
    if (result == PLX::eErrorCodeSuccess) {
        result = completeConfig();
    }
    if (result != PLX::eErrorCodeSuccess) {
        close();
    }
    return result;
}

void ScreenCaptureBase::close() {
    resetToDefault();
}

int32_t ScreenCaptureBase::chooseDisplay() {
    int32_t result = refreshDisplayList();
    if (result == PLX::eErrorCodeSuccess) {
        result = refreshMainDisplayId();
    }
    if (result != PLX::eErrorCodeSuccess) {
        return result;
    }
    if (mConf.index < 0) {
        mConf.index = mMainDisplayIndex;
    } else if (static_cast<uint32_t>(mConf.index) >= mOnlineDisplayListTotal) {
        // Not a position: an identifier, which is never small enough to be one.
        int32_t position = -1;
        for (uint32_t i = 0; i < mOnlineDisplayListTotal; ++i) {
            if (mOnlineDisplayList[i] == static_cast<uint32_t>(mConf.index)) {
                position = static_cast<int32_t>(i);
                break;
            }
        }
        if (position < 0) {
            return PLX::eErrorCodeOutOfRange;
        }
        mConf.index = position;
    }
    const std::optional<platform::DisplayMode> mode =
        platform::DisplayService::currentMode(mOnlineDisplayList[static_cast<size_t>(mConf.index)]);
    if (!mode) {
        return PLX::eErrorCodeInvalid;
    }
    mDisplayPixelSize = {mode->pixelWidth, mode->pixelHeight};
    mDisplaySize = {mode->width, mode->height};
    if (mDisplayPixelSize.width <= 0 || mDisplayPixelSize.height <= 0 || mDisplaySize.width <= 0 ||
        mDisplaySize.height <= 0) {
        return PLX::eErrorCodeInvalid;
    }
    return PLX::eErrorCodeSuccess;
}

int32_t ScreenCaptureBase::completeConfig() {
    if (mConf.outputWidth <= 0 || mConf.outputHeight <= 0) {
        mConf.outputWidth = mDisplayPixelSize.width;
        mConf.outputHeight = mDisplayPixelSize.height;
    }
    if (mConf.outputWidthMax > 0 && mConf.outputHeightMax > 0 &&
        (mConf.outputWidth > mConf.outputWidthMax || mConf.outputHeight > mConf.outputHeightMax)) {
        const platform::Rect fitted = AspectFitRect(
            {static_cast<double>(mDisplayPixelSize.width), static_cast<double>(mDisplayPixelSize.height)},
            {{0, 0}, {static_cast<double>(mConf.outputWidthMax), static_cast<double>(mConf.outputHeightMax)}});
        mConf.outputWidth = static_cast<int32_t>(fitted.size.width);
        mConf.outputHeight = static_cast<int32_t>(fitted.size.height);
    }
    if (mConf.x < 0) {
        mConf.x = 0;
    }
    if (mConf.y < 0) {
        mConf.y = 0;
    }
    if (mConf.width <= 0) {
        mConf.width = mDisplaySize.width;
    }
    if (mConf.height <= 0) {
        mConf.height = mDisplaySize.height;
    }
    switch (mConf.pixelFormat) {
    case VideoCaptureConfig::kPixelFormatBGRA:
        mDisplayPixelFormat = kDisplayPixelFormatBGRA;
        return PLX::eErrorCodeSuccess;
    case VideoCaptureConfig::kPixelFormat420f:
        mDisplayPixelFormat = kDisplayPixelFormat420f;
        return PLX::eErrorCodeSuccess;
    default:
        return PLX::eErrorCodeInvalid;
    }
}

} // namespace media
