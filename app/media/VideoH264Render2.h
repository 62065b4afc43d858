#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "app/media/H264ParameterSets.h"
#include "app/media/VideoRenderHost.h"
#include "platform/codec/H264DecoderSession.h"
#include "platform/codec/PixelBuffer.h"

namespace media {

// The second of the earlier remote-view renderers: it decodes access units (Annex B, 4-byte start codes) with its
// own decoder and shows each picture in its host view's display layer, on the main queue. A snapshot saves the next
// picture shown into Downloads as a PNG file. Nothing in the application makes one; its self test does.
//
// Threads: open, decode and close on one thread at a time; pictures are shown on the main queue; snapshot() waits
// for the main queue and so is never called there.
class VideoH264Render2 {
public:
    // The longest snapshot() waits for the next picture.
    static constexpr int kSnapshotWaitMs = 3000;

    VideoH264Render2();
    ~VideoH264Render2();
    VideoH264Render2(const VideoH264Render2&) = delete;
    VideoH264Render2& operator=(const VideoH264Render2&) = delete;

    // Stores the parameter sets (without start codes) and starts the decoder: 0; eErrorCodeBusy when open; the
    // parameter sets' error; eErrorCodeInvalid when they describe no stream; eErrorCodeNoResources.
    int32_t openWithSps(const uint8_t* sps, int32_t spsLength, const uint8_t* pps, int32_t ppsLength);
    int32_t setSps(const uint8_t* bytes, int32_t length);
    int32_t setPps(const uint8_t* bytes, int32_t length);
    void freeSps();
    void freePps();
    // Main thread. A null view takes the display layer out of the current view.
    void setView(std::shared_ptr<VideoRenderHost> view);

    // 0 when decoded (or nothing to decode); eErrorCodeFault when not open or the decoder refuses the data;
    // eErrorCodeNoMem.
    int32_t decode(const uint8_t* data, int32_t size, uint64_t timestamp, uint32_t flags);
    // Saves the next picture shown: 0 once it is saved, its error when saving failed, eErrorCodeTimeout when no
    // picture is shown within kSnapshotWaitMs.
    int32_t snapshot();
    // Into Downloads as "<yyyy_MM_dd_HH_mm_ss>.png", a counter added while the name is taken: 0; eErrorCodeNoMem;
    // eErrorCodeAccess; eErrorCodeExist; eErrorCodeIO.
    static int32_t saveImage(const platform::codec::PixelBuffer& picture);
    // Stops the decoder, takes the display layer out and forgets both parameter sets; the view is kept.
    void close();

    int32_t spsCapacity() const { return mParameterSets.spsCapacity(); }
    int32_t ppsCapacity() const { return mParameterSets.ppsCapacity(); }

    static const char* OSStringString(int32_t status);

    // Plays the record file at path into a renderer it makes at the first key frame that starts with an SPS and a
    // PPS, shown in the view; logs "VideoH264Render2 Test: %d" at the end. Nothing while an earlier test runs or
    // keeps its renderer.
    static void test(std::shared_ptr<VideoRenderHost> view, const std::string& path);
    // A snapshot of the running test's renderer; logs ">>>>>>SNAPSHOT: %d". Not on the main thread.
    static int32_t test2();

private:
    struct Shared;
    // Shows a decoded picture on the main queue, saving it first when a snapshot waits.
    void render(const std::shared_ptr<platform::codec::PixelBuffer>& picture, int64_t timestamp);

    H264ParameterSets mParameterSets;
    int32_t mNalUnitHeaderLength = 4;
    std::unique_ptr<platform::codec::H264DecoderSession> mDecompressionSession;
    std::shared_ptr<VideoRenderHost> mRenderView;
    // The display layer and the snapshot request, shared with the main-queue blocks.
    std::shared_ptr<Shared> mShared;
};

} // namespace media
