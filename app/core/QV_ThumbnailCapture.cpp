#include "app/core/QV_ThumbnailCapture.h"

#include "app/core/Payload.h"
#include "app/core/QVNotificationNames.h"
#include "app/core/ThumbnailEnvironment.h"
#include "platform/codec/PictureScaler.h"
#include "platform/codec/PngEncoder.h"
#include "platform/foundation/NotificationCenter.h"
#include "source/session/Device.h"
#include "source/session/RG.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

namespace {

using namespace QVNotificationNames;

std::mutex gStartMutex;
std::shared_ptr<QV_ThumbnailCapture> gOwner;
std::atomic<QV_ThumbnailCapture*> gSender{nullptr};

// The sender's console lines.
template <typename... Arguments> void console(const char* format, Arguments... arguments) {
    std::printf(format, arguments...);
    std::printf("\n");
    std::fflush(stdout);
}

void console(const char* line) {
    std::printf("%s\n", line);
    std::fflush(stdout);
}

} // namespace

QV_ThumbnailCapture* QV_ThumbnailCapture::start(PLX::RG* rg, std::shared_ptr<ThumbnailEnvironment> environment) {
    std::lock_guard<std::mutex> lock(gStartMutex);
    if (gOwner) {
        return gOwner.get();
    }
    if (!environment) {
        environment = std::make_shared<ThumbnailEnvironment>();
    }
    gOwner.reset(new QV_ThumbnailCapture(rg, std::move(environment)));
    gOwner->initNotificationListener();
    gSender.store(gOwner.get(), std::memory_order_release);
    return gOwner.get();
}

void QV_ThumbnailCapture::stop() {
    std::shared_ptr<QV_ThumbnailCapture> owner;
    {
        std::lock_guard<std::mutex> lock(gStartMutex);
        owner = std::move(gOwner);
        gSender.store(nullptr, std::memory_order_release);
    }
    if (!owner) {
        return;
    }
    owner->releaseNotificationListener();
    std::lock_guard<std::mutex> lock(owner->mMutex);
    owner->mStopped = true;
    owner->mTimerDict.clear();
}

QV_ThumbnailCapture* QV_ThumbnailCapture::SharedInstance() {
    return gSender.load(std::memory_order_acquire);
}

QV_ThumbnailCapture::QV_ThumbnailCapture(PLX::RG* rg, std::shared_ptr<ThumbnailEnvironment> environment)
    : mRg(rg), mEnvironment(std::move(environment)),
      // Zero-filled: black, and opaque once encoded.
      mBlackImage(platform::codec::PixelBuffer::create(platform::codec::PixelFormat::BGRA32, kBlackImageWidth,
                                                       kBlackImageHeight)) {}

QV_ThumbnailCapture::~QV_ThumbnailCapture() = default;

void QV_ThumbnailCapture::initNotificationListener() {
    platform::NotificationCenter& center = platform::NotificationCenter::defaultCenter();
    center.addObserver(this, kDeviceStateChanged,
                       [this](const platform::Notification& note) { deviceStateChanged(note); });
    center.addObserver(this, kSwitchProjectionContent,
                       [this](const platform::Notification& note) { switchToContentSharing(note); });
}

void QV_ThumbnailCapture::releaseNotificationListener() {
    platform::NotificationCenter& center = platform::NotificationCenter::defaultCenter();
    center.removeObserver(this, kDeviceStateChanged);
    center.removeObserver(this, kSwitchProjectionContent);
}

void QV_ThumbnailCapture::setIsPaused(bool paused, const std::string& uid) {
    std::lock_guard<std::mutex> lock(mMutex);
    mPauseDict[uid] = paused;
    if (!paused) {
        mStopThumbnail = false;
    }
}

bool QV_ThumbnailCapture::isPaused(const std::string& uid) {
    std::lock_guard<std::mutex> lock(mMutex);
    const auto found = mPauseDict.find(uid);
    return found != mPauseDict.end() && found->second;
}

bool QV_ThumbnailCapture::isStopped() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mStopThumbnail;
}

void QV_ThumbnailCapture::startCaptureTimer(const std::string& uid) {
    console("開始截圖");
    uint64_t generation = 0;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        if (mStopped) {
            return;
        }
        generation = ++mTimerGeneration;
        mTimerDict[uid] = generation;
        mSendingDict[uid] = false;
    }
    const uint64_t due = mEnvironment->nowMs() + static_cast<uint64_t>(kTimerInterval.count());
    std::weak_ptr<QV_ThumbnailCapture> weak = weak_from_this();
    mEnvironment->afterOnMain(kTimerInterval, [weak, uid, generation, due] {
        if (std::shared_ptr<QV_ThumbnailCapture> self = weak.lock()) {
            self->tick(uid, generation, due);
        }
    });
}

void QV_ThumbnailCapture::stopCaptureTimer(const std::string& uid) {
    console("停止截圖");
    std::lock_guard<std::mutex> lock(mMutex);
    mTimerDict.erase(uid);
}

bool QV_ThumbnailCapture::hasCaptureTimer(const std::string& uid) {
    std::lock_guard<std::mutex> lock(mMutex);
    return mTimerDict.count(uid) != 0;
}

// A repeating timer keeps its beat: each tick is due one interval after the one before, however late it ran.
void QV_ThumbnailCapture::tick(const std::string& uid, uint64_t generation, uint64_t due) {
    {
        std::lock_guard<std::mutex> lock(mMutex);
        const auto found = mTimerDict.find(uid);
        if (mStopped || found == mTimerDict.end() || found->second != generation) {
            return;
        }
    }
    const uint64_t next = due + static_cast<uint64_t>(kTimerInterval.count());
    const uint64_t now = mEnvironment->nowMs();
    std::weak_ptr<QV_ThumbnailCapture> weak = weak_from_this();
    mEnvironment->afterOnMain(std::chrono::milliseconds(next > now ? next - now : 0), [weak, uid, generation, next] {
        if (std::shared_ptr<QV_ThumbnailCapture> self = weak.lock()) {
            self->tick(uid, generation, next);
        }
    });
    sendImage(uid);
}

void QV_ThumbnailCapture::sendImage(const std::string& uid) {
    bool isThumbnail = true;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        if (mPauseDict[uid]) {
            return;
        }
        const auto record = std::find_if(mConnectedDeviceList.begin(), mConnectedDeviceList.end(),
                                         [&](const ThumbnailDevice& device) { return device.uid == uid; });
        if (record == mConnectedDeviceList.end()) {
            return;
        }
        isThumbnail = !record->isProjecting;
    }
    const uint32_t ucid = mRg->findUCID(uid.c_str());
    if (ucid == PLX::RG::kNoUCID) {
        console("找不到對應的client UCID可進行縮圖傳送");
        return;
    }
    if (mRg->findClient(ucid) == nullptr) {
        console("找不到對應的client物件可進行縮圖傳送");
        return;
    }
    {
        // One picture per receiver in flight: the flag is taken here, so ticks that come while a send waits for a
        // slow receiver are skipped instead of queueing behind it.
        std::lock_guard<std::mutex> lock(mMutex);
        if (mPauseDict[uid] || mSendingDict[uid] || mStopThumbnail) {
            return;
        }
        mSendingDict[uid] = true;
    }
    std::weak_ptr<QV_ThumbnailCapture> weak = weak_from_this();
    mEnvironment->inBackground([weak, uid, isThumbnail] {
        if (std::shared_ptr<QV_ThumbnailCapture> self = weak.lock()) {
            self->sendCaptureImage(uid, isThumbnail);
        }
    });
}

void QV_ThumbnailCapture::sendCaptureImage(const std::string& uid, bool isThumbnail) {
    std::optional<ThumbnailDevice> record;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        if (mStopped || mPauseDict[uid] || mStopThumbnail) {
            mSendingDict[uid] = false;
            return;
        }
    }
    record = getObjectWithUid(uid);
    if (!record) {
        std::lock_guard<std::mutex> lock(mMutex);
        mSendingDict[uid] = false;
        return;
    }
    std::shared_ptr<platform::codec::PixelBuffer> picture = pictureFor(*record, isThumbnail);
    std::optional<std::vector<uint8_t>> png;
    if (picture) {
        png = pngOf(*picture);
    }

    // When the last send began; none when nothing was sent (no picture, or the session has gone).
    std::optional<uint64_t> began;
    if (png && !png->empty()) {
        // The session is looked up again here: the one the tick saw may have been recycled since, and the registry
        // sends only to a session it still holds.
        PLX::Client* client = mRg->findClient(mRg->findUCID(uid.c_str()));
        if (client != nullptr) {
            console("captureThumbnailAndProjectingImage 準備傳送!!!");
            began = mEnvironment->nowMs();
            {
                std::lock_guard<std::mutex> lock(mMutex);
                mSendingTimeDict[uid] = *began;
            }
            const int result = mEnvironment->sendImage(*mRg, client, picture->width(), picture->height(), png->data(),
                                                       static_cast<uint32_t>(png->size()));
            if (isThumbnail) {
                if (result == 0) {
                    console("captureThumbnailImage 傳送成功!!! %s %d", uid.c_str(), static_cast<int>(png->size()));
                } else {
                    console("captureThumbnailImage 傳送失敗!!!");
                }
            } else if (result == 0) {
                console("captureProjrctingImage 傳送成功!!! %d", static_cast<int>(png->size()));
            } else {
                console("captureProjrctingImage 傳送失敗!!!");
            }
        }
    }

    std::chrono::milliseconds pause = kPauseAfterSend;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        if (began && mEnvironment->nowMs() - *began > kSlowSendMs) {
            mStopThumbnail = true;
            pause = kPauseAfterSlowSend;
        }
    }
    std::weak_ptr<QV_ThumbnailCapture> weak = weak_from_this();
    mEnvironment->afterOnMain(pause, [weak, uid] {
        if (std::shared_ptr<QV_ThumbnailCapture> self = weak.lock()) {
            std::lock_guard<std::mutex> lock(self->mMutex);
            self->mSendingDict[uid] = false;
        }
    });
}

std::optional<std::vector<uint8_t>> QV_ThumbnailCapture::pngOf(const platform::codec::PixelBuffer& picture) {
    const size_t rowBytes = picture.rowBytes(0);
    const auto rows = static_cast<size_t>(picture.height());
    const auto row = [&](size_t y) { return picture.baseAddress(0) + y * picture.bytesPerRow(0); };
    std::lock_guard<std::mutex> lock(mPngMutex);
    bool same = !mPng.empty() && picture.planeCount() == 1 && picture.width() == mPngWidth &&
                picture.height() == mPngHeight && picture.format() == mPngFormat &&
                mPngPixels.size() == rowBytes * rows;
    for (size_t y = 0; same && y < rows; ++y) {
        same = std::memcmp(row(y), mPngPixels.data() + y * rowBytes, rowBytes) == 0;
    }
    if (same) {
        return mPng;
    }
    std::optional<std::vector<uint8_t>> png = platform::codec::PngEncoder::encode(picture);
    mPng.clear();
    if (png && !png->empty() && picture.planeCount() == 1) {
        mPng = *png;
        mPngWidth = picture.width();
        mPngHeight = picture.height();
        mPngFormat = picture.format();
        mPngPixels.resize(rowBytes * rows);
        for (size_t y = 0; y < rows; ++y) {
            std::memcpy(mPngPixels.data() + y * rowBytes, row(y), rowBytes);
        }
    }
    return png;
}

std::shared_ptr<platform::codec::PixelBuffer> QV_ThumbnailCapture::pictureFor(const ThumbnailDevice& device,
                                                                              bool isThumbnail) {
    const double width = isThumbnail ? kThumbnailWidth : kProjectingWidth;
    const double height = isThumbnail ? kThumbnailHeight : kProjectingHeight;
    if (device.displayID == ThumbnailDevice::kUnknownDisplayId ||
        device.sourceType == ThumbnailDevice::kSourceTypeScreen) {
        // The main display, even when another display is shared.
        std::shared_ptr<platform::codec::PixelBuffer> screen = mEnvironment->mainDisplayImage();
        std::shared_ptr<platform::codec::PixelBuffer> scaled = screen ? resizeCGImage(*screen, width, height) : nullptr;
        if (scaled) {
            console("size of captureScreenImage %f %f", static_cast<double>(scaled->width()),
                    static_cast<double>(scaled->height()));
        }
        return scaled;
    }
    if (!mEnvironment->isWindowOnScreen(device.displayID)) {
        return mBlackImage;
    }
    std::shared_ptr<platform::codec::PixelBuffer> window = mEnvironment->windowImage(device.displayID);
    std::shared_ptr<platform::codec::PixelBuffer> scaled = window ? resizeCGImage(*window, width, height) : nullptr;
    if (scaled) {
        console("size of captureWindowImage %f %f", static_cast<double>(scaled->width()),
                static_cast<double>(scaled->height()));
    }
    return scaled;
}

std::shared_ptr<platform::codec::PixelBuffer>
QV_ThumbnailCapture::resizeCGImage(const platform::codec::PixelBuffer& picture, double targetWidth,
                                   double targetHeight) {
    if (picture.width() < 1 || picture.height() < 1) {
        return nullptr;
    }
    const double ratio = static_cast<double>(picture.height()) / picture.width();
    double width = targetWidth;
    double height = targetHeight;
    if (ratio * targetWidth < targetHeight) {
        height = ratio * targetWidth;
    } else {
        width = targetHeight / ratio;
    }
    console("bitmapInfo %u", static_cast<unsigned>(picture.format()));
    return platform::codec::PictureScaler::scale(picture, std::max(1, static_cast<int32_t>(width)),
                                                 std::max(1, static_cast<int32_t>(height)));
}

void QV_ThumbnailCapture::deviceStateChanged(const platform::Notification& notification) {
    const std::string* uidText = Payload::text(notification.userInfo, kKeyUID);
    if (uidText == nullptr) {
        return;
    }
    const std::string uid = *uidText;
    const int32_t state = Payload::integer(notification.userInfo, kKeyState).value_or(-1);
    const int32_t oldState = Payload::integer(notification.userInfo, kKeyOldState).value_or(-1);
    std::weak_ptr<QV_ThumbnailCapture> weak = weak_from_this();
    const auto onMain = [this, weak, uid](void (QV_ThumbnailCapture::*operation)(const std::string&)) {
        mEnvironment->afterOnMain(std::chrono::milliseconds(0), [weak, uid, operation] {
            if (std::shared_ptr<QV_ThumbnailCapture> self = weak.lock()) {
                (self.get()->*operation)(uid);
            }
        });
    };
    onMain(&QV_ThumbnailCapture::stopCaptureTimer);
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mPauseDict[uid] = false;
    }
    switch (state) {
    case PLX::ePLXDeviceStateConnected:
        if (!getObjectWithUid(uid)) {
            createObjectWithUid(uid);
        }
        updateObjectWithProjectingStatus(uid, false);
        console("startCaptureTimer %d %d", oldState, state);
        onMain(&QV_ThumbnailCapture::startCaptureTimer);
        break;
    case PLX::ePLXDeviceStatePaused: {
        std::lock_guard<std::mutex> lock(mMutex);
        mPauseDict[uid] = true;
        break;
    }
    case PLX::ePLXDeviceStateProjecting:
        updateObjectWithProjectingStatus(uid, true);
        console("startCaptureTimer %d %d", oldState, state);
        onMain(&QV_ThumbnailCapture::startCaptureTimer);
        break;
    default:
        removeObjectWithUid(uid);
        onMain(&QV_ThumbnailCapture::stopCaptureTimer);
        if (oldState == PLX::ePLXDeviceStateConnected && state == PLX::ePLXDeviceStateDisconnecting) {
            onMain(&QV_ThumbnailCapture::stopCaptureTimer);
        }
        break;
    }
}

void QV_ThumbnailCapture::switchToContentSharing(const platform::Notification& notification) {
    const std::string* uid = Payload::text(notification.userInfo, kKeyUID);
    if (uid == nullptr) {
        return;
    }
    if (const std::optional<uint32_t> displayID = Payload::unsignedInteger(notification.userInfo, kKeyDisplayId)) {
        updateObjectWithDisplayID(*uid, *displayID);
    }
    if (const std::optional<int32_t> type = Payload::integer(notification.userInfo, kKeyType)) {
        updateObjectWithSourceType(*uid, *type);
    }
}

std::optional<ThumbnailDevice> QV_ThumbnailCapture::getObjectWithUid(const std::string& uid) {
    std::lock_guard<std::mutex> lock(mMutex);
    for (const ThumbnailDevice& device : mConnectedDeviceList) {
        if (device.uid == uid) {
            return device;
        }
    }
    return std::nullopt;
}

void QV_ThumbnailCapture::createObjectWithUid(const std::string& uid) {
    std::lock_guard<std::mutex> lock(mMutex);
    ThumbnailDevice device;
    device.uid = uid;
    mConnectedDeviceList.push_back(device);
}

void QV_ThumbnailCapture::removeObjectWithUid(const std::string& uid) {
    std::lock_guard<std::mutex> lock(mMutex);
    std::erase_if(mConnectedDeviceList, [&](const ThumbnailDevice& device) { return device.uid == uid; });
}

template <typename Change> void QV_ThumbnailCapture::updateRecords(const std::string& uid, Change change) {
    std::lock_guard<std::mutex> lock(mMutex);
    for (ThumbnailDevice& device : mConnectedDeviceList) {
        if (device.uid == uid) {
            change(device);
        }
    }
}

void QV_ThumbnailCapture::updateObjectWithProjectingStatus(const std::string& uid, bool isProjecting) {
    updateRecords(uid, [&](ThumbnailDevice& device) { device.isProjecting = isProjecting; });
}

void QV_ThumbnailCapture::updateObjectWithDisplayID(const std::string& uid, uint32_t displayID) {
    updateRecords(uid, [&](ThumbnailDevice& device) { device.displayID = displayID; });
}

void QV_ThumbnailCapture::updateObjectWithSourceType(const std::string& uid, int32_t sourceType) {
    updateRecords(uid, [&](ThumbnailDevice& device) { device.sourceType = sourceType; });
}
