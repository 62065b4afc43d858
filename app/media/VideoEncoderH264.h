#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "app/media/VideoEncoderConfig.h"
#include "app/media/VideoEncoderDelegate.h"

namespace platform::codec {
class H264EncoderSession;
struct H264EncodedPicture;
} // namespace platform::codec

namespace media {

// Turns captured pictures into H.264 frames for screen streaming: Constrained Baseline (CAVLC, no B-frames), coded
// as soon as submitted, a key frame at least every 300 frames and on request, BT.601 limited range. Every frame
// reaches the configuration's handler as Annex B with 4-byte start codes, a key frame led by its SPS and PPS, and
// no other NAL units than the coded slices. Pictures of another size than the configured one are scaled.
//
// Threads: encode() and close() may come from different threads; one lock serialises them. The handler runs on
// the thread that called encode() (or close()), with that lock held, before the call returns: it must copy what it
// keeps and must not call encode() or close() of the same encoder.
class VideoEncoderH264 : public VideoEncoderDelegate {
public:
    // Frames between two counter lines in the log.
    static constexpr uint64_t kCounterLogInterval = 1800;
    static constexpr int32_t kMaxKeyFrameInterval = 300;

    VideoEncoderH264();
    ~VideoEncoderH264() override;
    VideoEncoderH264(const VideoEncoderH264&) = delete;
    VideoEncoderH264& operator=(const VideoEncoderH264&) = delete;

    // 0; eErrorCodeBusy when already open (the running encoder is kept); eErrorCodeInvalid for a refused
    // configuration or pixelFormat; eErrorCodeNoMem; eErrorCodeFault when the encoder cannot start.
    int32_t open(const VideoEncoderConfig& config) override;
    void close() override;
    int32_t encode(const std::shared_ptr<platform::codec::PixelBuffer>& picture,
                   const platform::codec::MediaTime& timestamp, const platform::codec::MediaTime& duration,
                   uint32_t flags) override;

    // The whole configuration zero, no encoder, no buffer, counter 0.
    void resetToDefault();
    // Accepts a configuration whose width, height, bitRate and frameBufferSize are all at least 1.
    bool checkConf(const VideoEncoderConfig& config) const;

    const VideoEncoderConfig& conf() const { return mConf; }
    // The size the frames are coded at (the configured size rounded down to even); 0 while closed.
    int32_t encodedWidth() const;
    int32_t encodedHeight() const;
    uint64_t frameCounter() const { return mFrameCounter; }

private:
    // Fails the open: logs, closes, returns the code.
    int32_t openFailed(int32_t code);
    // Assembles one coded picture in frameBuffer and hands it to the handler.
    void deliver(const platform::codec::H264EncodedPicture& picture);

    VideoEncoderConfig mConf;
    std::unique_ptr<platform::codec::H264EncoderSession> mSession;
    // The picture coded last, to know a repeat of it.
    std::weak_ptr<platform::codec::PixelBuffer> mLastPicture;
    std::vector<uint8_t> mFrameBuffer;
    uint64_t mFrameCounter = 0;
    mutable std::mutex mLocalVideoQueueMutex;
    // encode() calls waiting for the lock: a still picture's repeat that codes a key frame gives way to them.
    std::atomic<int> mWaitingPictures{0};
};

} // namespace media
