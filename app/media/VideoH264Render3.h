#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "app/media/H264ParameterSets.h"
#include "app/media/H264RecordFile.h"
#include "app/media/SnapshotPngFile.h"
#include "app/media/VideoDecodedDataListener.h"
#include "platform/codec/PixelBuffer.h"

namespace media {

// Where a NAL unit lies in Annex B data: startIndex is its first byte (behind the start code), dataSize its length
// without start codes. Both absent when nothing was found; dataSize absent when no start code follows the unit.
struct NaluLocation {
    std::optional<int32_t> startIndex;
    std::optional<int32_t> dataSize;
};

// Decodes the receiver's H.264 picture of a remote-view stream for the remote-view window. Opened once with the
// stream's SPS and PPS; then takes one access unit at a time in Annex B form (3- or 4-byte start codes). Units are
// decoded off the caller's thread, one after the other on a thread of the decoder's own at a lower priority than
// the window's (platform::codec::DecoderThread), and pictures handed as 'BGRA' pictures to the listener on the main
// queue. The last picture can be saved into the Downloads folder as a PNG
// file or copied to the clipboard as PNG bytes.
//
// A receiver cannot make the decoder hold more than a bounded amount. At most kMaxPendingUnits units
// (kMaxPendingBytes bytes) wait for the decoder; a unit that finds them full drops them all, and so does every unit
// after it until the next IDR picture, which the decoder can start from again (as it does at the start of a
// stream). Of the decoded pictures one at most waits for the main queue: a newer one takes its place, so the window
// always shows the newest and never works through a backlog. Pictures larger than the decoder's limit
// (H264DecoderSession::kMaxPicturePixels) are refused by the decoder.
//
// One decoder serves one stream; a new stream gets a new decoder. open(), close() and decode() are meant to be
// serialised by the caller; snapshots may come from any thread. Lock order: mStreamMutex, then either the stream's
// pending-units mutex or the last-picture mutex, never both.
class VideoH264Render3 {
public:
    static constexpr int32_t kNalUnitHeaderLength = 4;
    static constexpr const char* kDefaultSnapshotFileNamePrefix = "SNAPSHOT";
    // Snapshot names tried within one second before giving up.
    static constexpr int kMaxSnapshotNameCounter = SnapshotPngFile::kMaxNameCounter;
    // Bytes of a snapshot prefix kept in the file name.
    static constexpr size_t kMaxSnapshotPrefixLength = 128;
    // The self test's record file: a 24-byte header and the payload, at most this long.
    static constexpr size_t kTestRecordHeaderSize = H264RecordFile::kHeaderSize;
    static constexpr uint32_t kTestMaxPayloadSize = H264RecordFile::kMaxPayloadSize;

    // Units that may wait for the decoder, in number and in bytes (a unit is at most a data channel's largest
    // packet, 2 MiB).
    static constexpr size_t kMaxPendingUnits = 8;
    static constexpr size_t kMaxPendingBytes = 8 * 1024 * 1024;

    // What the decoder did with the units it was given since it was opened.
    struct Counts {
        // Units queued for the decoder, and units that never reached it (dropped before the first IDR picture, or
        // while the decoder fell behind until the next one; some of them were queued first).
        uint64_t queued = 0;
        uint64_t dropped = 0;
        // The most units that ever waited at once.
        size_t mostPending = 0;
        // Units the decoder has worked through, and the pictures it made of them (handed on, or replaced by a newer
        // one before the main queue took it).
        uint64_t decoded = 0;
        uint64_t pictures = 0;
    };

    VideoH264Render3();
    // Closes.
    ~VideoH264Render3();
    VideoH264Render3(const VideoH264Render3&) = delete;
    VideoH264Render3& operator=(const VideoH264Render3&) = delete;

    // Keeps the listener (it stays set across close()), stores the parameter sets (without start codes) and starts
    // the decoder and its thread. 0; eErrorCodeBusy when open (nothing changes); the parameter sets' error;
    // eErrorCodeInvalid when they describe no stream; eErrorCodeNoResources when the decoder or its thread cannot
    // start. A failure after the parameter sets were stored closes.
    int32_t open(std::shared_ptr<VideoDecodedDataListener> listener, const uint8_t* sps, int32_t spsLength,
                 const uint8_t* pps, int32_t ppsLength);
    // Stops the decoder (pictures not yet delivered are dropped), forgets the last picture and both parameter sets.
    void close();

    // Store a parameter set: 0; eErrorCodeBusy while open; eErrorCodeInvalid for a negative length or missing
    // bytes; eErrorCodeNoMem. The buffer is kept and reused while a new set fits.
    int32_t setSps(const uint8_t* bytes, int32_t length);
    int32_t setPps(const uint8_t* bytes, int32_t length);
    void freeSps();
    void freePps();

    // One access unit: NAL units behind start codes, the first at offset 0. timestamp: milliseconds (the picture's
    // presentation time). flags: not used. 0 once the unit is queued, dropped, or when there is nothing to decode;
    // eErrorCodeFault when not open; eErrorCodeNoMem.
    int32_t decode(const uint8_t* data, int32_t size, uint64_t timestamp, uint32_t flags);

    // Saves the last picture into Downloads as "<prefix>_<MMddHHmmss>.png" (a counter added when taken), the
    // prefix reduced to one safe file-name component. 0; eErrorCodeNotExist before the first picture; see
    // saveImage().
    int32_t snapshot(const std::string& prefix);
    // 0; eErrorCodeNoMem when the picture cannot be encoded; eErrorCodeAccess without a Downloads folder or when
    // the file cannot be created; eErrorCodeExist when every name is taken; eErrorCodeIO when writing fails (the
    // partial file is removed).
    int32_t saveImage(const platform::codec::PixelBuffer& picture, const std::string& prefix);
    // Copies the last picture to the clipboard as PNG bytes. 0; eErrorCodeNotExist before the first picture; see
    // saveImageToClipboard().
    int32_t snapshotToScrapbook();
    // 0; eErrorCodeNoMem without an installed ClipboardWriter or when the picture cannot be encoded;
    // eErrorCodeFault when the clipboard refuses the bytes.
    int32_t saveImageToClipboard(const platform::codec::PixelBuffer& picture);

    int32_t spsCapacity() const { return mParameterSets.spsCapacity(); }
    int32_t spsLength() const { return mParameterSets.spsLength(); }
    int32_t ppsCapacity() const { return mParameterSets.ppsCapacity(); }
    int32_t ppsLength() const { return mParameterSets.ppsLength(); }
    int32_t nalUnitHeaderLength() const { return mNalUnitHeaderLength; }
    std::string snapshotFileNamePrefix() const;
    std::shared_ptr<const VideoSampleBuffer> lastSampleBuffer() const;
    Counts counts() const;

    // The size of the NAL unit whose 4-byte start code begins at dataOffset, start code included (up to the next
    // start code or the end); eErrorCodeInvalid when no start code begins there.
    static int32_t GetNaluSize(const uint8_t* data, int32_t dataSize, int32_t dataOffset);
    // The first SPS ("sps") or PPS ("pps") at or after a start code at offset; nothing for another type text.
    static NaluLocation GetNaluSize(const uint8_t* data, int32_t dataSize, int32_t offset, std::string_view type);
    // Fills the location of the NAL unit behind the start code at offset.
    static void getOffsetAndDataSize(NaluLocation& location, const uint8_t* data, int32_t dataSize, int32_t offset);
    // The position of the first 4-byte start code at or after dataOffset; eErrorCodeNotExist when there is none.
    static int32_t FindNaluHeader(const uint8_t* data, int32_t dataSize, int32_t dataOffset);
    // The file name component a snapshot prefix becomes.
    static std::string safeFileNamePrefix(std::string_view prefix);

    // A self test for a recorded stream: plays the record file at path (each record a 24-byte header: flags byte at
    // 8 with bit 0 for a key frame, a 64-bit little-endian time stamp at 12, a 32-bit little-endian payload length
    // at 20; then the payload) one record per 40 ms on the main queue into a decoder it opens at the first key
    // frame that starts with an SPS and a PPS. Runs on a global queue and logs its outcome ("VideoH264Render3
    // Test: %d"); nothing happens while an earlier test runs or keeps its decoder.
    static void test(std::shared_ptr<VideoDecodedDataListener> listener, const std::string& path);

private:
    struct Delivery;
    struct Stream;

    // Hands one decoded picture to the main queue (called on the decoding thread).
    static void render(const Stream& stream, const std::shared_ptr<platform::codec::PixelBuffer>& picture,
                       int64_t timestamp);
    // The decoding thread: makes the session from the parameter sets, then decodes the waiting units one after the
    // other until the stream closes.
    static void run(const std::shared_ptr<Stream>& stream, const H264ParameterSets& sets);
    void closeLocked();

    std::shared_ptr<VideoDecodedDataListener> mDataListener;
    H264ParameterSets mParameterSets;
    int32_t mNalUnitHeaderLength = kNalUnitHeaderLength;
    // Present while open; guarded by mStreamMutex.
    std::shared_ptr<Stream> mStream;
    // Units are dropped until the next IDR picture: before the first one, and after the decoder fell behind.
    bool mWaitForKeyFrame = true;
    Counts mCounts;
    mutable std::mutex mStreamMutex;
    // Shared with the main-queue deliveries: the last picture and whether they still count.
    std::shared_ptr<Delivery> mDelivery;
    std::string mSnapshotFileNamePrefix = kDefaultSnapshotFileNamePrefix;
};

} // namespace media
