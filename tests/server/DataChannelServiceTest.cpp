// The receiver's data channel services behind the TCP server, exchanging packets with our sending channels (video,
// audio, HID, media) under each encryption type: payload tables both ways byte for byte, the HID and media
// records the receiver must drop, clock-sync answers and acknowledged video seen from a raw connection that frames
// its own packets.
#include "source/Utils/Clock.h"
#include "source/Utils/DataDecryptor.h"
#include "source/Utils/DataEncryptor.h"
#include "source/Utils/ErrorCode.h"
#include "source/Utils/Socket.h"
#include "source/server/AudioChannelService.h"
#include "source/server/HIDChannelService.h"
#include "source/server/MediaChannelService.h"
#include "source/server/TCPServer.h"
#include "source/server/VideoChannelService.h"
#include "source/transport/AudioChannel.h"
#include "source/transport/DataPacketHandler.h"
#include "source/transport/HIDChannel.h"
#include "source/transport/HIDRecords.h"
#include "source/transport/LittleEndian.h"
#include "source/transport/MediaChannel.h"
#include "source/transport/VideoChannel.h"
#include "tests/server/ServerTestSupport.h"
#include "tests/support/Shell.h"
#include "tests/support/TestKeys.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <future>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;
using servertest::ChannelCollector;
using servertest::line;

struct Entry {
    std::string line;
    Bytes bytes;
};

// Listener calls of either end, in arrival order, with the bytes each delivered.
class EntryLog {
public:
    void add(std::string text, Bytes bytes = {}) {
        std::lock_guard<std::mutex> lock(mMutex);
        mEntries.push_back(Entry{std::move(text), std::move(bytes)});
        mChanged.notify_all();
    }
    std::optional<Entry> next(std::chrono::milliseconds within = 20s) {
        std::unique_lock<std::mutex> lock(mMutex);
        if (!mChanged.wait_for(lock, within, [this] { return !mEntries.empty(); })) {
            return std::nullopt;
        }
        Entry entry = std::move(mEntries.front());
        mEntries.pop_front();
        return entry;
    }
    std::string nextLine(std::chrono::milliseconds within = 20s) {
        const std::optional<Entry> entry = next(within);
        return entry ? entry->line : "(nothing)";
    }

private:
    std::mutex mMutex;
    std::condition_variable mChanged;
    std::deque<Entry> mEntries;
};

Bytes bytesOf(const uint8_t* data, int length) {
    return data != nullptr && length > 0 ? Bytes(data, data + length) : Bytes{};
}

std::string mouseLine(const char* name, const PLX::HIDMouseEvent& e) {
    return line(name, e.timestamp, e.flags, e.value1, e.value2, e.x, e.y, e.value3, e.value4, e.extendedKind,
                e.extendedValue1, e.extendedValue2, e.extendedValue3, e.extendedValue4, e.extraLength);
}

std::string touchLine(const char* name, const PLX::HIDTouchEvent& e) {
    std::string text = line(name, e.timestamp, static_cast<int>(e.count));
    for (int i = 0; i < e.count && i < PLX::kHIDMaxTouchPoints; ++i) {
        const PLX::HIDTouchPoint& p = e.points[i];
        text += " " + line("", static_cast<int>(p.id), p.kind, p.state, p.x, p.y).substr(1);
    }
    return text;
}

// The receiving services' listener and the sending channels' listener, writing to one log each.
class ReceiverRecorder : public PLX::VideoChannelService::Listener,
                         public PLX::AudioChannelService::Listener,
                         public PLX::HIDChannelService::Listener,
                         public PLX::MediaChannelService::Listener {
public:
    EntryLog log;

    void onVideoChannelServiceConfigChanged(PLX::VideoChannelService*, uint32_t codec, uint32_t width, uint32_t height,
                                            uint32_t fourth) override {
        log.add(line("VideoConfig", codec, width, height, fourth));
    }
    void onVideoChannelServiceData(PLX::VideoChannelService*, uint64_t timestamp, bool keyFrame, const uint8_t* data,
                                   int length) override {
        log.add(line("VideoData", timestamp, keyFrame, length), bytesOf(data, length));
    }
    void onVideoChannelServiceDataEnded(PLX::VideoChannelService*) override { log.add("VideoEnded"); }
    void onVideoChannelServiceReadTimeout(PLX::VideoChannelService*) override {}
    void onVideoChannelServiceError(PLX::VideoChannelService*, int error) override {
        log.add(line("VideoError", error));
    }
    void onVideoChannelServiceAckTimeout(PLX::VideoChannelService*, uint32_t serial) override {
        log.add(line("AckTimeout", serial));
    }
    void onVideoChannelServiceAckReady(PLX::VideoChannelService*, uint32_t serial) override {
        log.add(line("AckReady", serial));
    }

    void onAudioChannelServiceData(PLX::AudioChannelService*, uint64_t timestamp, const uint8_t* data,
                                   int length) override {
        log.add(line("AudioData", timestamp, length), bytesOf(data, length));
    }
    void onAudioChannelServiceDataEnded(PLX::AudioChannelService*) override { log.add("AudioEnded"); }
    void onAudioChannelServiceReadTimeout(PLX::AudioChannelService*) override {}
    void onAudioChannelServiceError(PLX::AudioChannelService*, int error) override {
        log.add(line("AudioError", error));
    }

    void onHIDChannelServiceData(PLX::HIDChannelService*, uint64_t timestamp, const uint8_t* data,
                                 int length) override {
        log.add(line("HIDData", timestamp, length), bytesOf(data, length));
    }
    void onHIDChannelServiceMouseEvent(PLX::HIDChannelService*, const PLX::HIDMouseEvent* event) override {
        log.add(mouseLine("Mouse", *event), bytesOf(event->extraData, event->extraLength));
    }
    void onHIDChannelServiceTouchEvent(PLX::HIDChannelService*, const PLX::HIDTouchEvent* event) override {
        log.add(touchLine("Touch", *event));
    }
    void onHIDChannelServiceDataEnded(PLX::HIDChannelService*) override { log.add("HIDEnded"); }
    void onHIDChannelServiceReadTimeout(PLX::HIDChannelService*) override {}
    void onHIDChannelServiceError(PLX::HIDChannelService*, int error) override { log.add(line("HIDError", error)); }

    void onMediaChannelServiceImageData(PLX::MediaChannelService*, uint8_t flags, uint64_t timestamp,
                                        const uint8_t* data, int length) override {
        log.add(line("Image", static_cast<int>(flags), timestamp, length), bytesOf(data, length));
    }
    void onMediaChannelServiceDataEnded(PLX::MediaChannelService*) override { log.add("MediaEnded"); }
    void onMediaChannelServiceReadTimeout(PLX::MediaChannelService*) override {}
    void onMediaChannelServiceError(PLX::MediaChannelService*, int error) override {
        log.add(line("MediaError", error));
    }
};

class SenderRecorder : public PLX::VideoChannel::Listener,
                       public PLX::AudioChannel::Listener,
                       public PLX::HIDChannel::Listener,
                       public PLX::MediaChannel::Listener {
public:
    EntryLog log;

    void onVideoChannelHandshakeFailed(PLX::VideoChannel*, int) override {}
    void onVideoChannelHandshakeDone(PLX::VideoChannel*) override {}
    void onVideoChannelConnectionFailed(PLX::VideoChannel*, int) override {}
    void onVideoChannelConnected(PLX::VideoChannel*) override {}
    void onVideoChannelDisconnected(PLX::VideoChannel*) override {}
    void onVideoChannelConfigChanged(PLX::VideoChannel*, uint32_t codec, uint32_t width, uint32_t height) override {
        log.add(line("VideoConfig", codec, width, height));
    }
    void onVideoChannelData(PLX::VideoChannel*, uint64_t timestamp, bool keyFrame, const uint8_t* data,
                            int length) override {
        log.add(line("VideoData", timestamp, keyFrame, length), bytesOf(data, length));
    }
    void onVideoChannelDataEnded(PLX::VideoChannel*) override {}
    void onVideoChannelReadTimeout(PLX::VideoChannel*) override {}
    void onVideoChannelError(PLX::VideoChannel*, int error) override { log.add(line("VideoError", error)); }
    void onVideoChannelAckTimeout(PLX::VideoChannel*, uint32_t) override {}
    void onVideoChannelAckReady(PLX::VideoChannel*, uint32_t) override {}

    void onAudioChannelHandshakeFailed(PLX::AudioChannel*, int) override {}
    void onAudioChannelHandshakeDone(PLX::AudioChannel*) override {}
    void onAudioChannelConnectionFailed(PLX::AudioChannel*, int) override {}
    void onAudioChannelConnected(PLX::AudioChannel*) override {}
    void onAudioChannelDisconnected(PLX::AudioChannel*) override {}
    void onAudioChannelData(PLX::AudioChannel*, uint64_t timestamp, const uint8_t* data, int length) override {
        log.add(line("AudioData", timestamp, length), bytesOf(data, length));
    }
    void onAudioChannelDataEnded(PLX::AudioChannel*) override {}
    void onAudioChannelReadTimeout(PLX::AudioChannel*) override {}
    void onAudioChannelError(PLX::AudioChannel*, int error) override { log.add(line("AudioError", error)); }

    void onHIDChannelHandshakeFailed(PLX::HIDChannel*, int) override {}
    void onHIDChannelHandshakeDone(PLX::HIDChannel*) override {}
    void onHIDChannelConnectionFailed(PLX::HIDChannel*, int) override {}
    void onHIDChannelConnected(PLX::HIDChannel*) override {}
    void onHIDChannelDisconnected(PLX::HIDChannel*) override {}
    void onHIDChannelRawData(PLX::HIDChannel*, uint64_t timestamp, const uint8_t* data, int length) override {
        log.add(line("HIDData", timestamp, length), bytesOf(data, length));
    }
    void onHIDChannelMouseEvent(PLX::HIDChannel*, const PLX::HIDMouseEvent* event) override {
        log.add(mouseLine("Mouse", *event), bytesOf(event->extraData, event->extraLength));
    }
    void onHIDChannelTouchEvent(PLX::HIDChannel*, const PLX::HIDTouchEvent* event) override {
        log.add(touchLine("Touch", *event));
    }
    void onHIDChannelDataEnded(PLX::HIDChannel*) override {}
    void onHIDChannelReadTimeout(PLX::HIDChannel*) override {}
    void onHIDChannelError(PLX::HIDChannel*, int error) override { log.add(line("HIDError", error)); }

    void onMediaChannelHandshakeFailed(PLX::MediaChannel*, int) override {}
    void onMediaChannelHandshakeDone(PLX::MediaChannel*) override {}
    void onMediaChannelConnectionFailed(PLX::MediaChannel*, int) override {}
    void onMediaChannelConnected(PLX::MediaChannel*) override {}
    void onMediaChannelDisconnected(PLX::MediaChannel*) override {}
    void onMediaChannelImageData(PLX::MediaChannel*, uint32_t clientId, uint32_t streamId, uint8_t imageType,
                                 uint32_t width, uint32_t height, const uint8_t* image, int length) override {
        log.add(line("Image", clientId, streamId, static_cast<int>(imageType), width, height, length),
                bytesOf(image, length));
    }
    void onMediaChannelDataEnded(PLX::MediaChannel*) override {}
    void onMediaChannelReadTimeout(PLX::MediaChannel*) override {}
    void onMediaChannelError(PLX::MediaChannel*, int error) override { log.add(line("MediaError", error)); }
};

// A session key and per-direction counters near the top of their range, so that a wrong width or byte order shows.
PLX::DataChannelParams senderParams(int encryptionType, int maximumPacketSize) {
    PLX::DataChannelParams params;
    params.encryptionType = encryptionType;
    const Bytes key = testsupport::randomBytes(PLX::DataChannelParams::kKeyLength, 3 + encryptionType);
    std::memcpy(params.key, key.data(), key.size());
    params.sendCounter = 0xFFFFFFFF00000000ull + 7;
    params.receiveCounter = 0x0123456789ABCDEFull;
    params.maximumPacketSize = maximumPacketSize;
    return params;
}

// The receiving end's parameters for the same channel: the counters change sides.
PLX::DataChannelParams mirrored(const PLX::DataChannelParams& params) {
    PLX::DataChannelParams other = params;
    other.sendCounter = params.receiveCounter;
    other.receiveCounter = params.sendCounter;
    return other;
}

// The connecting end of a data channel written on a plain socket and the framing alone, so that a test chooses the
// handshake flags and every packet, and sees every packet the receiver sends (clock-sync answers and
// acknowledgements included).
class RawDataClient : private PLX::DataPacketHandler::Listener, private PLX::DataPacketHandler::Delegate {
public:
    ~RawDataClient() override {
        mRunning = false;
        if (mThread.joinable()) {
            mThread.join();
        }
        mHandler.release();
    }

    // 0 once the handshake is answered with result 0; the reply flags in replyFlags.
    int connect(uint16_t port, uint32_t code, uint16_t flags, const PLX::DataChannelParams& params,
                uint16_t* replyFlags) {
        mSocket = servertest::connectTo(port);
        if (!mSocket) {
            return PLX::eErrorCodeFault;
        }
        const Bytes request = servertest::requestBlock(code, flags);
        uint8_t reply[PLX::kHandshakeReplySize];
        if (mSocket->send(request.data(), static_cast<int>(request.size()), 5000) != PLX::kHandshakeRequestSize ||
            mSocket->recv(reply, sizeof(reply), 10000) != PLX::kHandshakeReplySize) {
            return PLX::eErrorCodeEof;
        }
        PLX::decryptHandshakeReply(reply, reply);
        const PLX::HandshakeReply answer = PLX::unpackHandshakeReply(reply);
        *replyFlags = answer.flags;
        mEncryptor = PLX::DataEncryptor::create(params.encryptionType);
        mDecryptor = PLX::DataDecryptor::create(params.encryptionType);
        mEncryptor->init(params.key, &params.sendCounter);
        mDecryptor->init(params.key, &params.receiveCounter);
        mHandler.init(this, this, mEncryptor.get(), mDecryptor.get(), params.maximumPacketSize);
        mBuffer.resize(static_cast<size_t>(params.maximumPacketSize));
        mRunning = true;
        mThread = std::thread([this] { read(); });
        return answer.result;
    }

    int send(uint8_t content, uint8_t flags, uint64_t timestamp, const Bytes& payload, uint32_t serial = 0) {
        return mHandler.send(content, flags, timestamp, payload.data(), static_cast<int>(payload.size()), serial);
    }

    EntryLog packets;

private:
    void read() {
        size_t size = 0;
        while (mRunning.load()) {
            if (mSocket->waitReadable(100) != 0) {
                continue;
            }
            const int count = mSocket->recv(mBuffer.data() + size, static_cast<int>(mBuffer.size() - size), 0);
            if (count <= 0) {
                if (count < 0) {
                    return;
                }
                continue;
            }
            size += static_cast<size_t>(count);
            const int consumed = mHandler.parse(mBuffer.data(), static_cast<int>(size));
            if (consumed < 0) {
                return;
            }
            size -= static_cast<size_t>(consumed);
            std::memmove(mBuffer.data(), mBuffer.data() + consumed, size);
        }
    }

    void onDataPacketHandlerDataReady(PLX::DataPacketHandler*, const PLX::DataPacketHeader* header,
                                      const uint8_t* payload, int length) override {
        packets.add(line("Packet", static_cast<int>(header->content), static_cast<int>(header->flags),
                         header->timestamp, length),
                    bytesOf(payload, length));
    }
    void onDataPacketHandlerError(PLX::DataPacketHandler*, int) override {}
    int onDataPacketHandlerSendData(PLX::DataPacketHandler*, const uint8_t* data, int length) override {
        return mSocket->send(data, length, 5000);
    }

    std::unique_ptr<PLX::Socket> mSocket;
    std::unique_ptr<PLX::DataEncryptor> mEncryptor;
    std::unique_ptr<PLX::DataDecryptor> mDecryptor;
    PLX::DataPacketHandler mHandler;
    Bytes mBuffer;
    std::atomic<bool> mRunning{false};
    std::thread mThread;
};

class DataChannelServiceTest : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        testsupport::TestKeys::shared();
        ASSERT_EQ(mServer.open("127.0.0.1", &mChannels), 0);
    }
    void TearDown() override {
        mChannels.release();
        mServer.close();
    }

    // Opens the sending channel and starts the service the server hands over with the mirrored parameters.
    template <typename Service, typename Channel>
    std::unique_ptr<Service> connect(Channel& channel, int maximumPacketSize, uint32_t clientId, uint32_t streamId) {
        const PLX::DataChannelParams params = senderParams(GetParam(), maximumPacketSize);
        EXPECT_EQ(channel.open(&mSender, "127.0.0.1", mServer.getPort(), clientId, streamId, &params), 0);
        std::unique_ptr<Service> service = mChannels.takeAs<Service>();
        if (service) {
            const PLX::DataChannelParams other = mirrored(params);
            EXPECT_EQ(service->start(&mReceiver, &other), 0);
            EXPECT_EQ(service->getClientId(), clientId);
            EXPECT_EQ(service->getStreamId(), streamId);
        }
        return service;
    }

    // Checks the next entry of a log: its line and, when given, its bytes.
    static void expectEntry(EntryLog& log, const std::string& text, const Bytes* bytes = nullptr) {
        const std::optional<Entry> entry = log.next();
        ASSERT_TRUE(entry) << "waiting for " << text;
        EXPECT_EQ(entry->line, text);
        if (bytes != nullptr) {
            EXPECT_TRUE(entry->bytes == *bytes) << text << ": the bytes differ";
        }
    }

    ChannelCollector mChannels;
    PLX::TCPServer mServer{0};
    ReceiverRecorder mReceiver;
    SenderRecorder mSender;
};

INSTANTIATE_TEST_SUITE_P(EncryptionTypes, DataChannelServiceTest, ::testing::Values(0, 1, 2));

TEST_P(DataChannelServiceTest, VideoFramesAndConfigurationsPassBothWays) {
    PLX::VideoChannel channel;
    std::unique_ptr<PLX::VideoChannelService> service =
        connect<PLX::VideoChannelService>(channel, PLX::VideoChannel::kMaximumPacketSize, 3, 4);
    ASSERT_TRUE(service);
    EXPECT_FALSE(service->isAckMode());
    struct Frame {
        uint64_t timestamp;
        bool keyFrame;
        uint32_t width, height, codec, fourth;
        int size;
    };
    const Frame frames[] = {
        {1000, true, 1920, 1080, 1, 0, 1},       {1033, false, 1920, 1080, 1, 0, 1000},
        {1066, false, 1920, 1080, 1, 0, 65536},  {1100, true, 1920, 720, 1, 0, 300000},
        {1133, false, 1920, 720, 2, 7, 1500000}, {1166, false, 1920, 720, 2, 7, 17},
    };
    std::string config;
    for (const Frame& f : frames) {
        const Bytes data = testsupport::randomBytes(static_cast<size_t>(f.size), static_cast<unsigned>(f.timestamp));
        ASSERT_EQ(
            channel.sendVideoData(f.timestamp, f.keyFrame, f.width, f.height, f.codec, data.data(), f.size, f.fourth),
            0);
        const std::string now = line("VideoConfig", f.codec, f.width, f.height, f.fourth);
        if (now != config) {
            expectEntry(mReceiver.log, now);
            config = now;
        }
        expectEntry(mReceiver.log, line("VideoData", f.timestamp, f.keyFrame, f.size), &data);
    }

    // The receiver's own frames (a remote view): a configuration only when codec or size changes.
    config.clear();
    for (const Frame& f : frames) {
        const Bytes data = testsupport::randomBytes(static_cast<size_t>(f.size), static_cast<unsigned>(f.size));
        ASSERT_EQ(service->sendVideo(f.timestamp, f.keyFrame ? 1 : 0, f.width, f.height, f.codec, data.data(), f.size),
                  0);
        const std::string now = line("VideoConfig", f.codec, f.width, f.height);
        if (now != config) {
            expectEntry(mSender.log, now);
            config = now;
        }
        expectEntry(mSender.log, line("VideoData", f.timestamp, f.keyFrame, f.size), &data);
    }
    channel.close();
}

TEST_P(DataChannelServiceTest, BrokenVideoAndAudioPacketsAreReportedAsInvalid) {
    PLX::VideoChannel video;
    std::unique_ptr<PLX::VideoChannelService> videoService =
        connect<PLX::VideoChannelService>(video, PLX::VideoChannel::kMaximumPacketSize, 3, 4);
    ASSERT_TRUE(videoService);
    const Bytes twelve = {1, 0, 0, 0, 0x80, 2, 0, 0, 0x38, 4, 0, 0};
    ASSERT_EQ(video.sendPacket(PLX::kDataPacketContentVideoConfig, 1, 0, twelve.data(), 12, 0), 0);
    expectEntry(mReceiver.log, "VideoConfig 1 640 1080 0");
    ASSERT_EQ(video.sendPacket(PLX::kDataPacketContentVideoConfig, 1, 0, twelve.data(), 11, 0), 0);
    expectEntry(mReceiver.log, line("VideoError", PLX::eErrorCodeInvalid));
    ASSERT_EQ(video.sendPacket(8 /* neither frame, configuration nor acknowledgement */, 0, 0, twelve.data(), 4, 0), 0);
    expectEntry(mReceiver.log, line("VideoError", PLX::eErrorCodeInvalid));

    PLX::AudioChannel audio;
    std::unique_ptr<PLX::AudioChannelService> audioService =
        connect<PLX::AudioChannelService>(audio, PLX::AudioChannel::kMaximumPacketSize, 3, 4);
    ASSERT_TRUE(audioService);
    ASSERT_EQ(audio.sendPacket(PLX::kDataPacketContentVideoConfig, 1, 0, twelve.data(), 12, 0), 0);
    expectEntry(mReceiver.log, line("AudioError", PLX::eErrorCodeInvalid));
    video.close();
    audio.close();
}

TEST_P(DataChannelServiceTest, AudioChunksPassBothWays) {
    PLX::AudioChannel channel;
    std::unique_ptr<PLX::AudioChannelService> service =
        connect<PLX::AudioChannelService>(channel, PLX::AudioChannel::kMaximumPacketSize, 3, 4);
    ASSERT_TRUE(service);
    for (const int size : {2048, 1, 100000, PLX::AudioChannel::kMaximumPacketSize - PLX::kDataPacketHeaderSize}) {
        const Bytes data = testsupport::randomBytes(static_cast<size_t>(size), static_cast<unsigned>(size));
        const uint64_t timestamp = 5000 + static_cast<uint64_t>(size);
        ASSERT_EQ(channel.sendAudioData(timestamp, data.data(), size), 0);
        expectEntry(mReceiver.log, line("AudioData", timestamp, size), &data);
        ASSERT_EQ(service->sendAudio(timestamp + 1, data.data(), size), 0);
        expectEntry(mSender.log, line("AudioData", timestamp + 1, size), &data);
    }
    channel.close();
}

TEST_P(DataChannelServiceTest, HidRecordsPassBothWaysAndMalformedOnesAreDropped) {
    PLX::HIDChannel channel;
    std::unique_ptr<PLX::HIDChannelService> service =
        connect<PLX::HIDChannelService>(channel, PLX::HIDChannel::kMaximumPacketSize, 3, PLX::kHandshakeHidStreamId);
    ASSERT_TRUE(service);

    PLX::HIDMouseEvent plain;
    plain.timestamp = 123456789;
    plain.flags = PLX::kHIDMouseLeftDown;
    plain.value1 = 7;
    plain.value2 = 8;
    plain.x = 0.25f;
    plain.y = 0.75f;
    plain.value3 = 1.5f;
    plain.value4 = -2.5f;
    PLX::HIDMouseEvent extended = plain;
    const Bytes extra = testsupport::randomBytes(300, 5);
    extended.extendedKind = 5;
    extended.extendedValue1 = 65535;
    extended.extendedValue2 = 2;
    extended.extendedValue3 = 3.25f;
    extended.extendedValue4 = 4.5f;
    extended.extraLength = static_cast<int32_t>(extra.size());
    extended.extraData = extra.data();
    PLX::HIDTouchEvent touch;
    touch.timestamp = 99;
    touch.count = 3;
    for (int i = 0; i < 3; ++i) {
        touch.points[i] = PLX::HIDTouchPoint{static_cast<uint8_t>(i + 1), i, 2 - i, 0.1f * i, 0.9f - 0.1f * i};
    }
    PLX::HIDTouchEvent noPoints;
    noPoints.timestamp = 100;

    // The receiver sends input to the sender, and the sender's records reach the receiver the same way.
    ASSERT_EQ(service->sendMouseEvent(&plain), 0);
    ASSERT_EQ(service->sendMouseEvent(&extended), 0);
    ASSERT_EQ(service->sendTouchEvent(&touch), 0);
    ASSERT_EQ(service->sendTouchEvent(&noPoints), 0);
    expectEntry(mSender.log, mouseLine("Mouse", plain));
    expectEntry(mSender.log, mouseLine("Mouse", extended), &extra);
    expectEntry(mSender.log, touchLine("Touch", touch));
    expectEntry(mSender.log, touchLine("Touch", noPoints));
    ASSERT_EQ(channel.sendMouseEvent(&extended), 0);
    ASSERT_EQ(channel.sendTouchEvent(&touch), 0);
    expectEntry(mReceiver.log, mouseLine("Mouse", extended), &extra);
    expectEntry(mReceiver.log, touchLine("Touch", touch));

    // Records at the edges, each followed by a raw record of an unknown type that always arrives.
    PLX::HIDMouseEvent fourExtra = extended;
    fourExtra.extraLength = 4;
    Bytes mouse(PLX::kHIDMouseExtendedRecordSize + 4);
    PLX::packHIDMouseEvent(fourExtra, mouse.data());
    Bytes touchRecord(PLX::kHIDTouchRecordSize + PLX::kHIDTouchPointSize * 33);
    PLX::packHIDTouchEvent(touch, touchRecord.data());
    struct Case {
        const char* what;
        Bytes record;
        std::string report; // empty when dropped
    };
    auto edit = [](Bytes record, size_t at, uint8_t value, size_t size) {
        record[at] = value;
        record.resize(size);
        return record;
    };
    PLX::HIDMouseEvent fixedPart = extended;
    fixedPart.extendedKind = 0;
    fixedPart.extendedValue1 = fixedPart.extendedValue2 = 0;
    fixedPart.extendedValue3 = fixedPart.extendedValue4 = 0;
    fixedPart.extraLength = 0;
    const Case cases[] = {
        {"mouse of 53 bytes: no extended part", edit(mouse, 37, 5, 53), mouseLine("Mouse", fixedPart)},
        {"mouse of 36 bytes", edit(mouse, 37, 5, 36), ""},
        {"extended kind 6", edit(mouse, 37, 6, mouse.size()), ""},
        {"extra bytes cut short", edit(mouse, 37, 5, mouse.size() - 1), ""},
        {"touch of 33 points", edit(touchRecord, 9, 33, touchRecord.size()), ""},
        {"touch of 2 points in 31 bytes", edit(touchRecord, 9, 2, 31), ""},
        {"touch point in state 3", edit(edit(touchRecord, 9, 1, 21), 12, 3, 21), ""},
        {"touch point of kind 5", edit(edit(touchRecord, 9, 1, 21), 11, 5, 21), ""},
    };
    const Bytes unknown = {9, 1, 2, 3};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(channel.sendHIDData(42, c.record.data(), static_cast<int>(c.record.size())), 0);
        ASSERT_EQ(channel.sendHIDData(43, unknown.data(), static_cast<int>(unknown.size())), 0);
        if (!c.report.empty()) {
            expectEntry(mReceiver.log, c.report);
        }
        expectEntry(mReceiver.log, line("HIDData", 43, 4), &unknown);
    }
    channel.close();
}

TEST_P(DataChannelServiceTest, ImagesPassBothWaysAndUnknownKindsAreDropped) {
    PLX::MediaChannel channel;
    std::unique_ptr<PLX::MediaChannelService> service = connect<PLX::MediaChannelService>(
        channel, PLX::MediaChannel::kMaximumPacketSize, 3, PLX::kHandshakeMediaStreamId);
    ASSERT_TRUE(service);
    const Bytes image = testsupport::randomBytes(200000, 9);
    ASSERT_EQ(channel.sendImage(3, 4, 2, 320, 200, image.data(), static_cast<int>(image.size())), 0);
    const std::optional<Entry> received = mReceiver.log.next();
    ASSERT_TRUE(received);
    const int recordLength = PLX::kImageRecordHeaderSize + static_cast<int>(image.size());
    EXPECT_EQ(received->line, line("Image", 0, 0, recordLength));
    ASSERT_EQ(received->bytes.size(), static_cast<size_t>(recordLength));
    EXPECT_TRUE(Bytes(received->bytes.begin() + PLX::kImageRecordHeaderSize, received->bytes.end()) == image);

    // The same record back from the receiver.
    ASSERT_EQ(service->sendImage(0, 0, received->bytes.data(), recordLength), 0);
    expectEntry(mSender.log, line("Image", 3, 4, 2, 320, 200, static_cast<int>(image.size())), &image);

    for (const uint8_t kind : {2, 0}) {
        const Bytes record = {kind, 1, 2, 3};
        ASSERT_EQ(channel.sendPacket(PLX::kDataPacketContentData, 0, 7, record.data(), 4, 0), 0);
    }
    expectEntry(mReceiver.log, line("Image", 0, 7, 4));
    channel.close();
}

TEST_P(DataChannelServiceTest, ClockSyncIsAnsweredWithTheReceiversClockAndTheSendersFirstValue) {
    RawDataClient client;
    uint16_t reply = 0;
    const PLX::DataChannelParams params = senderParams(GetParam(), PLX::AudioChannel::kMaximumPacketSize);
    ASSERT_EQ(client.connect(mServer.getPort(), PLX::kChannelTypeCodeAudio, 0, params, &reply), 0);
    std::unique_ptr<PLX::AudioChannelService> service = mChannels.takeAs<PLX::AudioChannelService>();
    ASSERT_TRUE(service);
    const PLX::DataChannelParams other = mirrored(params);
    ASSERT_EQ(service->start(&mReceiver, &other), 0);

    Bytes request(PLX::DataChannelService::kClockSyncSize);
    PLX::writeLittleEndian<uint64_t>(request.data(), 0x1122334455667788ull);
    PLX::writeLittleEndian<uint64_t>(request.data() + 8, 42);
    const int64_t before = PLX::currentTimeMs();
    ASSERT_EQ(client.send(PLX::kDataPacketContentClockSync, 0, 0, request), 0);
    const std::optional<Entry> answer = client.packets.next();
    const int64_t after = PLX::currentTimeMs();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->line, line("Packet", 4, 0, 0, 16));
    ASSERT_EQ(answer->bytes.size(), 16u);
    const auto clock = static_cast<int64_t>(PLX::readLittleEndian<uint64_t>(answer->bytes.data()));
    EXPECT_GE(clock, before);
    EXPECT_LE(clock, after);
    EXPECT_EQ(PLX::readLittleEndian<uint64_t>(answer->bytes.data() + 8), 0x1122334455667788ull);

    // A request one byte short is not answered, and neither kind of request reaches the listener.
    request.resize(15);
    ASSERT_EQ(client.send(PLX::kDataPacketContentClockSync, 0, 0, request), 0);
    EXPECT_EQ(client.packets.next(500ms), std::nullopt);
    EXPECT_EQ(mReceiver.log.next(100ms), std::nullopt);
}

TEST_P(DataChannelServiceTest, AcknowledgedVideoNumbersFramesBothWays) {
    RawDataClient client;
    uint16_t reply = 0;
    const PLX::DataChannelParams params = senderParams(GetParam(), PLX::VideoChannel::kMaximumPacketSize);
    ASSERT_EQ(client.connect(mServer.getPort(), PLX::kChannelTypeCodeVideo, 0x8000, params, &reply), 0);
    EXPECT_EQ(reply, 0x8000);
    std::unique_ptr<PLX::VideoChannelService> service = mChannels.takeAs<PLX::VideoChannelService>();
    ASSERT_TRUE(service);
    EXPECT_TRUE(service->isAckMode());
    const PLX::DataChannelParams other = mirrored(params);
    ASSERT_EQ(service->start(&mReceiver, &other), 0);

    // A received frame reaches the listener without its serial block and is acknowledged at once.
    const Bytes frame = testsupport::randomBytes(5000, 1);
    ASSERT_EQ(client.send(PLX::kDataPacketContentData, PLX::kDataPacketFlagKeyFrame | PLX::kDataPacketFlagSerial, 77,
                          frame, 1),
              0);
    expectEntry(mReceiver.log, line("VideoData", 77, true, 5000), &frame);
    Bytes ack(16);
    PLX::writeLittleEndian<uint32_t>(ack.data(), 1);
    expectEntry(client.packets, line("Packet", 2, 0, 77, 16), &ack);
    // A frame too short for the serial block is refused, not passed on with a negative length.
    ASSERT_EQ(client.send(PLX::kDataPacketContentData, 0, 78, Bytes(15, 1)), 0);
    expectEntry(mReceiver.log, line("VideoError", PLX::eErrorCodeInvalid));

    // The receiver's own frames carry serial numbers and wait for their acknowledgements; a wrong one is taken as
    // the new count.
    std::thread answer([&] {
        for (const uint32_t serial : {1u, 7u}) {
            std::optional<Entry> sent = client.packets.next();
            while (sent && sent->line.rfind("Packet 1 ", 0) == 0) {
                sent = client.packets.next(); // the configuration
            }
            Bytes block(16);
            PLX::writeLittleEndian<uint32_t>(block.data(), serial);
            client.send(PLX::kDataPacketContentAck, 0, 0, block);
        }
    });
    ASSERT_EQ(service->sendVideo(10, 1, 640, 480, 1, frame.data(), 100), 0);
    ASSERT_EQ(service->sendVideo(11, 0, 640, 480, 1, frame.data(), 100), 0);
    answer.join();
    expectEntry(mReceiver.log, "AckReady 1");
    expectEntry(mReceiver.log, "AckReady 7");

    // An acknowledgement that never comes is reported with the serial the receiver waited for.
    auto sent =
        std::async(std::launch::async, [&] { return service->sendVideo(12, 0, 640, 480, 1, frame.data(), 100); });
    const std::optional<Entry> numbered = client.packets.next();
    ASSERT_TRUE(numbered);
    PLX::advanceUptimeMs(PLX::VideoChannelService::kAckTimeoutMs);
    EXPECT_EQ(sent.get(), 0);
    expectEntry(mReceiver.log, "AckTimeout 8");
}

} // namespace
