// The remote-view bridge on a started core, with registered sessions that never connect: unknown receivers, a
// receiver without an input stream, the decoder of each open stream made at its first key frame with both parameter
// sets (whatever start codes they stand behind) and dropped for good when the stream closes, and snapshots without
// a decoder.
#include "app/core/QV.h"
#include "app/core/QVNotificationNames.h"
#include "app/core/QV_ClientListener.h"
#include "app/core/QV_RemoteView.h"
#include "app/core/StreamRegistry.h"
#include "app/core/StreamVideoDataListener.h"
#include "source/Utils/CentralStore.h"
#include "source/Utils/ErrorCode.h"
#include "source/session/CentralStoreKeys.h"
#include "source/session/RG.h"
#include "source/transport/InputStream.h"
#include "tests/core/CoreTestHome.h"
#include "tests/core/NoticeRecorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace Names = QVNotificationNames;
using coretest::NoticeRecorder;
using namespace std::chrono_literals;

// A remote-view input stream that only knows its SID.
class NumberedStream : public PLX::InputStream {
public:
    explicit NumberedStream(uint32_t streamId) : mId(streamId) {}
    uint32_t getStreamId() const override { return mId; }
    int32_t getType() const override { return QV_RemoteView::kStreamTypeInput; }

private:
    uint32_t mId;
};

std::vector<uint8_t> nal(std::initializer_list<uint8_t> bytes) {
    std::vector<uint8_t> unit{0, 0, 0, 1};
    unit.insert(unit.end(), bytes);
    return unit;
}

// The same unit behind a 3-byte start code.
std::vector<uint8_t> shortNal(std::initializer_list<uint8_t> bytes) {
    std::vector<uint8_t> unit{0, 0, 1};
    unit.insert(unit.end(), bytes);
    return unit;
}

std::vector<uint8_t> join(std::initializer_list<std::vector<uint8_t>> units) {
    std::vector<uint8_t> data;
    for (const std::vector<uint8_t>& unit : units) {
        data.insert(data.end(), unit.begin(), unit.end());
    }
    return data;
}

class QVRemoteViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        PLX::CentralStore::getInstance()->setBool(PLX::kKeyDeviceFinderBroadcastOpen, false, true);
        facade = QV::start();
        ASSERT_NE(facade, nullptr);
        rg = facade->getRG();
        bridge = QV_RemoteView::SharedInstance();
        streams = StreamRegistry::SharedInstance();
        ASSERT_NE(bridge, nullptr);
    }
    void TearDown() override {
        for (const char* uid : {"RX-A", "RX-B"}) {
            rg->releaseClient(uid);
        }
        QV::stop();
        EXPECT_EQ(QV_RemoteView::SharedInstance(), nullptr);
        PLX::CentralStore::getInstance()->removeKeyValue(PLX::kKeyDeviceFinderBroadcastOpen);
    }

    uint32_t session(const char* uid) {
        EXPECT_NE(rg->openClient(uid), nullptr);
        return rg->findUCID(uid);
    }

    void frame(PLX::Stream& stream, const std::vector<uint8_t>& data, bool key) {
        bridge->videoDataListener()->onStreamHandleVideoData(&stream, 40, key, data.data(),
                                                             static_cast<int>(data.size()));
    }

    QV* facade = nullptr;
    PLX::RG* rg = nullptr;
    QV_RemoteView* bridge = nullptr;
    StreamRegistry* streams = nullptr;
};

// Open, start and stop for a UID the registry does not know report an API usage error and call nothing else;
// close reports the stream closed with SID 0, at once on the caller's thread.
TEST_F(QVRemoteViewTest, AnUnknownReceiverIsReported) {
    NoticeRecorder notices({Names::kPLX2APIUsageError, Names::kRemoteViewStreamClosed});
    bridge->openRemoteViewStream("NOPE", "REMOTE VIEW");
    bridge->startRemoteViewStream("NOPE", nullptr);
    bridge->stopRemoteViewStream("NOPE");
    // The facade posts them from a global queue, in any order.
    std::vector<std::string> messages;
    for (int n = 0; n < 3; ++n) {
        NoticeRecorder::Notice found;
        ASSERT_TRUE(notices.waitFor([](const NoticeRecorder::Notice& n) { return n.name == Names::kPLX2APIUsageError; },
                                    &found));
        messages.push_back(*found.payload.getString(Names::kKeyMessage));
    }
    for (const char* name :
         {"openRemoteViewStream:name:", "startRemoteViewStream:dataListener:", "stopRemoteViewStream:"}) {
        const std::string expected = std::string(":-[QV_RemoteView ") + name + "]: CLIENT (UID=NOPE) IS NOT EXIST.";
        EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                                [&](const std::string& message) {
                                    return message.rfind('L', 0) == 0 && message.find(expected) != std::string::npos;
                                }),
                  1)
            << expected << " in " << testing::PrintToString(messages);
    }

    bridge->closeRemoteViewStream("NOPE");
    const std::vector<NoticeRecorder::Notice> closed = notices.take();
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_EQ(closed[0].name, Names::kRemoteViewStreamClosed);
    EXPECT_EQ(closed[0].thread, std::this_thread::get_id());
    EXPECT_EQ(*closed[0].payload.getString(Names::kKeyUID), "NOPE");
    EXPECT_EQ(closed[0].payload.getUInt(Names::kKeyStreamId), 0u);
}

// A known receiver without an input stream: close, start and stop do nothing and post nothing.
TEST_F(QVRemoteViewTest, AReceiverWithoutAnInputStreamIsLeftAlone) {
    const uint32_t ucid = session("RX-A");
    // Its projection stream is not a remote view.
    ASSERT_TRUE(streams->insertStream(5, nullptr, 1, ucid));
    NoticeRecorder notices({Names::kPLX2APIUsageError, Names::kPLX2InteranlError, Names::kRemoteViewStreamClosed});
    bridge->closeRemoteViewStream("RX-A");
    bridge->startRemoteViewStream("RX-A", nullptr);
    bridge->stopRemoteViewStream("RX-A");
    EXPECT_FALSE(notices.waitFor([](const NoticeRecorder::Notice&) { return true; }, nullptr, 500ms));
    EXPECT_NE(rg->findUCID("RX-A"), PLX::RG::kNoUCID);
    streams->takeStream(5);
}

// Each open stream gets its own decoder at its first key frame that carries SPS and PPS; frames before it are
// dropped, and so are frames of a stream the session has not reported open. Closing one receiver's stream drops its
// decoder for good (frames still on their way do not bring it back) and leaves the other's; a close reported after
// the session has gone names the receiver all the same.
TEST_F(QVRemoteViewTest, EachOpenStreamGetsItsDecoderAtItsFirstUsableKeyFrame) {
    const uint32_t a = session("RX-A");
    const uint32_t b = session("RX-B");
    NumberedStream first(11);
    NumberedStream second(12);
    const std::vector<uint8_t> sps = nal({0x67, 0x42, 0xc0, 0x1e, 0xd9});
    const std::vector<uint8_t> pps = nal({0x68, 0xce, 0x3c, 0x80});
    const std::vector<uint8_t> idr = nal({0x65, 0x88, 0x84});
    const std::vector<uint8_t> key = join({sps, pps, idr});

    // Before the session reports the stream open.
    frame(first, key, true);
    EXPECT_FALSE(bridge->hasRender(11));
    NoticeRecorder opened({Names::kRemoteViewStreamOpened});
    QV_ClientListener::SharedInstance()->clientStreamOpened(a, &first);
    QV_ClientListener::SharedInstance()->clientStreamOpened(b, &second);
    ASSERT_EQ(opened.take().size(), 2u);

    EXPECT_EQ(bridge->snapshotRemoteViewContent("RX-A", 11, "A"), PLX::eErrorCodeNotInitialized);
    EXPECT_EQ(bridge->snapshotRemoteViewContentToScrapbook("RX-A", 11), PLX::eErrorCodeNotInitialized);
    const struct {
        const char* what;
        std::vector<uint8_t> data;
        bool key;
        bool makesDecoder;
    } frames[] = {
        {"before any key frame", nal({0x41, 0x9a}), false, false},
        {"parameter sets, but not flagged as a key frame", key, false, false},
        {"a key frame without PPS", join({sps, idr}), true, false},
        {"a key frame without SPS", join({pps, idr}), true, false},
        {"an access unit delimiter first, PPS and IDR slice behind 3-byte start codes, as x264 writes them",
         join({nal({0x09, 0xf0}), sps, shortNal({0x68, 0xce, 0x3c, 0x80}), shortNal({0x65, 0x88, 0x84})}), true, true},
    };
    for (const auto& f : frames) {
        SCOPED_TRACE(f.what);
        frame(first, f.data, f.key);
        EXPECT_EQ(bridge->hasRender(11), f.makesDecoder);
    }
    EXPECT_FALSE(bridge->hasRender(12));
    frame(second, key, true);
    EXPECT_TRUE(bridge->hasRender(12));
    EXPECT_EQ(bridge->renderCount(), 2u);

    NoticeRecorder notices({Names::kRemoteViewStreamClosed});
    // The session's report of the closed stream reaches the bridge.
    QV_ClientListener::SharedInstance()->clientStreamClosed(a, 11);
    ASSERT_TRUE(notices.waitFor([](const NoticeRecorder::Notice& n) {
        return *n.payload.getString(Names::kKeyUID) == "RX-A" && n.payload.getUInt(Names::kKeyStreamId) == 11u;
    }));
    EXPECT_FALSE(bridge->hasRender(11));
    EXPECT_TRUE(bridge->hasRender(12));
    EXPECT_EQ(bridge->snapshotRemoteViewContent("RX-A", 11, "A"), PLX::eErrorCodeNotInitialized);
    // A key frame that was still on its way.
    frame(first, key, true);
    EXPECT_FALSE(bridge->hasRender(11));

    // The second receiver's session goes first; its stream's close then comes without a UID.
    rg->releaseClient("RX-B");
    QV_ClientListener::SharedInstance()->clientStreamClosed(b, 12);
    ASSERT_TRUE(notices.waitFor([](const NoticeRecorder::Notice& n) {
        return *n.payload.getString(Names::kKeyUID) == "RX-B" && n.payload.getUInt(Names::kKeyStreamId) == 12u;
    }));
    EXPECT_EQ(bridge->renderCount(), 0u);
}

} // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new coretest::CoreTestHome);
    return RUN_ALL_TESTS();
}
