#pragma once

#include "app/media/VideoDecodedDataListener.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace PLX {
class Client;
class RG;
class Stream;
} // namespace PLX
namespace media {
class VideoH264Render3;
}
class StreamRegistry;
class StreamVideoDataListener;
class StreamAudioDataListener;

// The remote view: the receiver's own picture, streamed back to this computer on an input stream (type 2) of the
// receiver's session. The remote-view window drives it (open, start with its render view, stop, close) and takes
// snapshots of the last picture; the session's reports about the stream come back through the client listener and
// stream manager listener bridges, which post them through this bridge.
//
// Every input stream gets a decoder of its own, made at the stream's first key frame that carries both parameter
// sets (frames before it are dropped) and dropped when the stream is reported closed; so a later remote view, of
// another receiver or at another picture size, never meets an earlier stream's decoder. Only a stream that the
// session has reported open and not yet closed gets one: frames still on their way when the stream closes find no
// stream to decode for and are dropped, so nothing brings a closed stream's decoder back. Snapshots name the stream
// by SID; the file name's prefix (the receiver's name, which comes from the network) is reduced by the decoder to
// one safe component, so a snapshot never leaves the Downloads folder.
//
// Threads: stream control on whatever thread the window calls from, serialised by the bridge's recursive lock;
// video data and channel failures on the stream's channel threads; the decoders are guarded by their own lock
// (decode and the table), snapshots run outside it. Notices are posted synchronously on the calling thread. Lock
// order: the control lock, then the registry's table lock, then the decoder lock.
class QV_RemoteView {
public:
    static constexpr uint32_t kNoStreamId = 0xFFFFFFFF;
    static constexpr int32_t kStreamTypeInput = 2;
    // The remote-view stream as the receivers expect it.
    static constexpr int32_t kVideoCodecH264 = 2;
    static constexpr int32_t kSampleRate = 44100;
    static constexpr int32_t kNumOfChannels = 1;
    static constexpr int32_t kBitsPerChannel = 16;
    static constexpr int32_t kFramesPerChunk = 512;
    static constexpr int32_t kAudioCodec = 0;
    static constexpr int32_t kLayoutPosition = 1;
    static constexpr int32_t kChannelVideo = 2;
    static constexpr int32_t kChannelAudio = 3;

    // Made by QV::start before the device manager bridge, ended by QV::stop after the sessions are gone.
    static QV_RemoteView* start(PLX::RG* rg, StreamRegistry* streams);
    static void stop();
    // Null before start-up and after stop.
    static QV_RemoteView* SharedInstance();

    QV_RemoteView(const QV_RemoteView&) = delete;
    QV_RemoteView& operator=(const QV_RemoteView&) = delete;

    StreamVideoDataListener* videoDataListener() const { return mStreamVideoDataListener.get(); }
    StreamAudioDataListener* audioDataListener() const { return mStreamAudioDataListener.get(); }

    // Stream control for the receiver's session. The outcomes arrive later as notices; an unknown UID or session
    // is reported through the facade's error notices, a refused request disconnects the receiver.
    void openRemoteViewStream(const std::string& uid, const std::string& name);
    // An unknown UID is reported closed at once (SID 0).
    void closeRemoteViewStream(const std::string& uid);
    // Keeps the listener for the decoders made from now on.
    void startRemoteViewStream(const std::string& uid, std::shared_ptr<media::VideoDecodedDataListener> listener);
    void stopRemoteViewStream(const std::string& uid);

    // The stream's data, from the adapters.
    void onStreamHandleVideoConnectionFailed(PLX::Stream* stream, int error);
    void onStreamHandleVideoConfigChanged(PLX::Stream*, uint32_t, uint32_t, uint32_t) {}
    void onStreamHandleVideoData(PLX::Stream* stream, uint64_t timestamp, bool keyFrame, const uint8_t* data, int size);
    void onStreamHandleVideoDataEnded(PLX::Stream*) {}
    void onStreamHandleVideoDataTimeout(PLX::Stream*) {}
    void onStreamHandleVideoDataError(PLX::Stream* stream, int error);
    void onStreamHandleAudioConnectionFailed(PLX::Stream* stream, int error);
    void onStreamHandleAudioData(PLX::Stream*, uint64_t, const uint8_t*, int) {}
    void onStreamHandleAudioDataEnded(PLX::Stream*) {}
    void onStreamHandleAudioDataTimeout(PLX::Stream*) {}
    void onStreamHandleAudioDataError(PLX::Stream* stream, int error);

    // The last picture of the stream into Downloads as PNG, or onto the clipboard. 0; eErrorCodeNotInitialized
    // while the stream has no decoder; the decoder's result otherwise. The UID is not used.
    int snapshotRemoteViewContent(const std::string& uid, uint32_t sid, const std::string& prefix);
    int snapshotRemoteViewContentToScrapbook(const std::string& uid, uint32_t sid);
    // Whether the stream has a decoder now, and how many streams have one.
    bool hasRender(uint32_t sid);
    size_t renderCount();

    // The notices (UID, STREAM_ID, ERROR), posted at once on the caller's thread.
    void postNotificationRemoteViewOpenStream(const std::string& uid);
    void postNotificationRemoteViewStreamOpened(const std::string& uid, uint32_t sid);
    void postNotificationRemoteViewStreamOpenFailed(const std::string& uid, uint32_t sid, int error);
    void postNotificationRemoteViewCloseStream(const std::string& uid, uint32_t sid);
    // Also drops the stream and its decoder: every report of a closed stream comes through here. A report without
    // the UID (the session had already gone) names the receiver the stream was opened for.
    void postNotificationRemoteViewStreamClosed(const std::string& uid, uint32_t sid);
    void postNotificationRemoteViewStartStream(const std::string& uid, uint32_t sid);
    void postNotificationRemoteViewStreamStarted(const std::string& uid, uint32_t sid);
    void postNotificationRemoteViewStreamStartFailed(const std::string& uid, uint32_t sid, int error);
    void postNotificationRemoteViewStopStream(const std::string& uid, uint32_t sid);
    void postNotificationRemoteViewStreamStopped(const std::string& uid, uint32_t sid);
    void postNotificationRemoteViewContentSaved(const std::string& uid, uint32_t sid);
    void postNotificationRemoteViewContentCopied(const std::string& uid, uint32_t sid);

private:
    QV_RemoteView(PLX::RG* rg, StreamRegistry* streams);
    ~QV_RemoteView();

    enum class Control { Open, Close, Start, Stop };
    // The steps every control operation shares: the session of the UID and, for all but open, its input stream;
    // then the request, and a refused one disconnects the receiver.
    void control(Control operation, const std::string& uid, const std::string& name,
                 std::shared_ptr<media::VideoDecodedDataListener> listener);
    void resetChannel(PLX::Stream* stream, int32_t channelType, int error, bool dataError, int line, const char* name);
    std::shared_ptr<media::VideoH264Render3> renderOf(uint32_t sid);

    PLX::RG* const mRg;
    StreamRegistry* const mStreams;
    std::unique_ptr<StreamVideoDataListener> mStreamVideoDataListener;
    std::unique_ptr<StreamAudioDataListener> mStreamAudioDataListener;

    std::recursive_mutex mControlMutex;

    // An input stream from its opening until its close: the receiver it shows, and its decoder once its first key
    // frame came.
    struct RemoteViewStream {
        std::string uid;
        std::shared_ptr<media::VideoH264Render3> render;
    };

    std::mutex mRenderMutex;
    // The window's render view, given to each decoder when it is made; under mRenderMutex.
    std::shared_ptr<media::VideoDecodedDataListener> mVideoDecodedDataListener;
    // The open input streams, by SID; under mRenderMutex.
    std::map<uint32_t, RemoteViewStream> mRenders;
};
