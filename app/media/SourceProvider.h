#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "app/media/AVDataSourceConfig.h"
#include "app/media/SourceListener.h"
#include "platform/foundation/Value.h"
#include "source/Utils/SemaphoreMutex.h"

namespace media {

class AVDataSource;
class Source;

// A width and height in pixels, whole and even for the stream sizes.
struct StreamSize {
    double width = 0;
    double height = 0;
    friend bool operator==(const StreamSize&, const StreamSize&) = default;
};

// Use counters of capture resources; nothing changes them.
struct ResourceTable {
    int32_t screenCounter = 0;
    int32_t windowCounter = 0;
    int32_t cameraCounter = 0;
    int32_t microphoneCounter = 0;
    int32_t soundflowerCounter = 0;
};

// The process-wide registry of media sources: it makes a stream source for every stream towards a receiver and
// attaches it to a capture-and-encode unit shared by all streams of the same display or window; a unit is closed
// half a second after its last stream has gone. It also answers the application's questions about the local screen:
// the stream sizes and bit rate, the displays and windows that can be shared, and whether the loopback sound driver
// is installed.
class SourceProvider {
public:
    static constexpr int32_t kMaxSourceId = 65535;
    static constexpr int kUnitCloseDelayMs = 500;
    static constexpr double kStreamHeight = 1080;
    static constexpr double kStreamWidthLimit = 1920;
    static constexpr double kSplitWidth = 1280;
    static constexpr size_t kMaxListedDisplays = 2;
    // Owner and window names in the window list are cut to this many bytes of UTF-8.
    static constexpr size_t kMaxNameBytes = 1023;

    // The one provider, made on first use and never destroyed.
    static SourceProvider& SharedInstance();

    // 0 and the new source in `source`; eErrorCodeInvalid without a listener; eErrorCodeNoMem when no unit could be
    // found or opened; eErrorCodeNoResources when no identifier is free; or the source's open code. An absent
    // configuration counts as all zero.
    int32_t createSource(std::shared_ptr<Source>& source, const VideoSourceConfig* videoConfig,
                         const AudioSourceConfig* audioConfig, const std::shared_ptr<SourceListener>& listener);
    // Detaches and closes the source; a unit left without sources is closed half a second later on the main
    // thread, the shared sound capture with it unless keepAudio.
    void releaseSource(const std::shared_ptr<Source>& source, bool keepAudio);
    void releaseAllSources();
    // Closes now every unit whose close is still waiting for its half second; for the end of the process, when
    // the main queue's delayed work will not run any more.
    void closeNow();
    // Takes every source out of the registry and releases each with its sound; what the provider's destruction
    // does, though the shared provider lives as long as the process.
    void removeAllSources();

    // The main display's pixel size and the sizes and bit rate derived from it.
    StreamSize getScreenPixelSize();
    StreamSize getScreenSize();
    StreamSize getStreamSize();
    StreamSize getSpiltStreamSize();
    int32_t getBitRate();
    // The same rules for a given main-display pixel size.
    static StreamSize streamSizeFor(StreamSize pixelSize);
    static StreamSize splitStreamSizeFor(StreamSize pixelSize);
    static int32_t bitRateFor(StreamSize streamSize);

    // The first two displays: "DisplayIndex", "DisplayID", "IsMainDisplay", "DisplayX", "DisplayY", the pixel size
    // as "DisplayWidth" and "DisplayHeight", and a JPEG picture as "DisplayImageData" (empty when none can be
    // taken). Slow: it takes a picture of each display.
    platform::Array getDisplayList();
    // The same without the picture, with the size in points.
    platform::Array getDisplayListWithoutThumbnail();
    // The application windows on screen that can be shared, front to back, each with a JPEG picture, or the PNG
    // icon of its application when no picture can be taken. A window of this application is left out and sets the
    // application-on-screen flag. Slow: it takes a picture of each window.
    platform::Array getWindowList();
    // Brings back and raises the windows of the process and makes it the active application.
    void bringWindowToFront(int32_t pid);

    void setAppIsOnScreen(bool value);
    bool getAppIsOnScreen() const;
    // Whether the loopback sound device is installed.
    bool detectAudioDriver();
    // Every unit whose sound could not be opened (the loopback device was missing) opens it now.
    void openMissingSound();

private:
    SourceProvider() = default;

    int32_t addSource(const std::shared_ptr<Source>& source);
    void removeSource(int32_t sourceId);
    int32_t generateSourceId();
    std::shared_ptr<AVDataSource> getDataSourceByVideoConfig(const VideoSourceConfig& videoConfig,
                                                             const AudioSourceConfig& audioConfig);
    // Takes a unit without sources out of the list (with dataSourceListMutex held); whether it did.
    bool takeOutIfUnused(const std::shared_ptr<AVDataSource>& unit);
    // Stops the unit's idle check now and closes it half a second later on the main thread, unless closeNow came
    // first.
    void closeLater(const std::shared_ptr<AVDataSource>& unit, bool closeAudio);
    // Takes the unit out of the closes still waiting; whether it was there.
    bool takeClosing(const std::shared_ptr<AVDataSource>& unit);

    std::deque<std::shared_ptr<AVDataSource>> mDataSourceList;
    PLX::SemaphoreMutex mDataSourceListMutex;
    std::map<int32_t, std::shared_ptr<Source>> mSourceList;
    int32_t mSourceIdCounter = 1;
    PLX::SemaphoreMutex mSourceListMutex;
    ResourceTable mResourceTable;
    PLX::SemaphoreMutex mResourceMutex;
    std::atomic<bool> mAppIsOnScreen{false};
    // The units whose close waits for its half second, with whether their sound closes with them.
    std::vector<std::pair<std::shared_ptr<AVDataSource>, bool>> mClosingUnits;
    std::mutex mClosingUnitsMutex;
};

} // namespace media
