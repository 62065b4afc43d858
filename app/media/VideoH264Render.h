#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/media/H264ParameterSets.h"
#include "app/media/VideoRenderHost.h"
#include "platform/codec/H264DecoderSession.h"

namespace media {

// The first of the earlier remote-view renderers: it hands each access unit (Annex B, 4-byte start codes) to its
// host view's display layer, decoding it on the way, and can save what the layer shows as "snapshot.jpg" on the
// desktop. Nothing in the application makes one; its self test does. Main thread, but for open and the parameter
// sets.
class VideoH264Render {
public:
    // The size of the picture a snapshot draws.
    static constexpr int32_t kSnapshotWidth = 800;
    static constexpr int32_t kSnapshotHeight = 600;

    VideoH264Render() = default;
    ~VideoH264Render();
    VideoH264Render(const VideoH264Render&) = delete;
    VideoH264Render& operator=(const VideoH264Render&) = delete;

    // Stores the parameter sets (without start codes) and describes the stream: 0; eErrorCodeBusy while a display
    // layer exists; the parameter sets' error; eErrorCodeInvalid when they describe no stream.
    int32_t openWithSps(const uint8_t* sps, int32_t spsLength, const uint8_t* pps, int32_t ppsLength);
    int32_t setSps(const uint8_t* bytes, int32_t length);
    int32_t setPps(const uint8_t* bytes, int32_t length);
    void freeSps();
    void freePps();
    // Keeps the view and gives it a new display layer (none for a null view).
    void setView(std::shared_ptr<VideoRenderHost> view);
    void reinitializeDisplayLayer();

    // 0 when shown (or nothing to show); eErrorCodeNotInitialized without a display layer or a described stream;
    // eErrorCodeNoMem when the data cannot be taken or decoded.
    int32_t render(const uint8_t* data, int32_t size, uint64_t timestamp, bool keyFrame);
    // What the layer shows, as an 800 x 600 JPEG in the desktop folder's "snapshot.jpg" (an earlier one replaced):
    // 0; eErrorCodeNotExist before the first picture; eErrorCodeNoMem; eErrorCodeAccess; eErrorCodeIO.
    int32_t snapshot();
    // Takes the display layer out, forgets the view, the stream's description and both parameter sets.
    void close();

    static int32_t FindNaluHeader(const uint8_t* data, int32_t size, int32_t offset);
    static int32_t GetNaluSize(const uint8_t* data, int32_t size, int32_t offset);
    static const char* OSStatusString(int32_t status);

    // Plays the record file at path into a renderer it makes at the first key frame that starts with an SPS and a
    // PPS, shown in the view; logs "VideoH264Render: >>>>>> %u" after each record and "VideoH264Render Test: %d"
    // at the end. Nothing while an earlier test runs or keeps its renderer.
    static void test(std::shared_ptr<VideoRenderHost> view, const std::string& path);
    // A snapshot of the running test's renderer; logs ">>>>>>SNAPSHOT: %d". Main thread.
    static int32_t test2();

private:
    H264ParameterSets mParameterSets;
    int32_t mNalUnitHeaderLength = 4;
    // The stream's description: the decoder its display layer decodes with.
    std::unique_ptr<platform::codec::H264DecoderSession> mFormatDescription;
    std::shared_ptr<VideoRenderHost> mRenderView;
    std::shared_ptr<VideoRenderLayer> mDisplayLayer;
};

} // namespace media
