// test-labels: e2e
// test-lock: netns
// The application core on one side of a veth pair, our announcer (tests/support/discovery_peer) on the other: the
// receiver it announces reaches the windows as "DeviceListChanged" and stands in the device list with what it
// announced.
#include "app/core/QV.h"
#include "app/core/QVDeviceDictionaryKeys.h"
#include "app/core/QV_DeviceManager.h"

#include "tests/core/CoreTestHome.h"
#include "tests/core/NoticeRecorder.h"
#include "tests/session/DiscoveryTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::chrono_literals;
using namespace QVDeviceDictionaryKeys;
using testsupport::NetnsLab;

constexpr const char* kPeerName = "Room-B";
constexpr const char* kPeerMac = "02:00:00:00:00:0B";
const std::string kPeerProgram = std::string(NIMBRA_BINARY_DIR) + "/tests/support/discovery_peer";

struct CoreSide {
    static constexpr const char* kPrefix = "nbcore";
    static constexpr bool kOnSideB = false;
    // The facade writes the identity discovery announces itself with.
    static void prepare() {}
};

class DeviceListDiscoveryRoad : public sessiontest::LabSuite<CoreSide> {
protected:
    void TearDown() override { QV::stop(); }
    testsupport::TempDir mDir;
};

TEST_F(DeviceListDiscoveryRoad, AnAnnouncedReceiverReachesTheDeviceList) {
    coretest::NoticeRecorder notices({QVNotificationNames::kDeviceListChanged});
    ASSERT_NE(QV::start(), nullptr);
    QV_DeviceManager* bridge = QV_DeviceManager::SharedInstance();
    ASSERT_NE(bridge, nullptr);

    testsupport::ChildProcess peer;
    ASSERT_TRUE(
        peer.start({"ip", "netns", "exec", sLab->namespaceB(), kPeerProgram, "announce", kPeerName, kPeerMac, "42302"},
                   mDir / "peer.log"));
    const auto announced = [](const coretest::NoticeRecorder::Notice& notice) {
        const std::string* uid = notice.payload.getString(QVNotificationNames::kKeyUID);
        return uid != nullptr && *uid == kPeerMac;
    };
    // The announcer is asked to speak again each second, in case the core's sockets came up after its first word.
    bool heard = false;
    for (int second = 0; second < 20 && !heard; ++second) {
        heard = notices.waitFor(announced, nullptr, 1s);
        if (!heard) {
            peer.send("refresh");
        }
    }
    ASSERT_TRUE(heard) << testsupport::readFile(mDir / "peer.log");

    const std::optional<platform::Dictionary> device = bridge->getNonConnectedDeviceByUID(kPeerMac);
    ASSERT_TRUE(device);
    EXPECT_EQ(*device->getString(kKeyName), kPeerName);
    EXPECT_EQ(*device->getString(kKeyIP), NetnsLab::kAddressB);
    EXPECT_EQ(device->getUInt(kKeyPort), 42302u);
    EXPECT_EQ(device->getBool(kKeyManual), false);
    EXPECT_EQ(device->getInt(kKeyState), 2);
    EXPECT_EQ(*device->getString(kKeyVendor), "Quorvel");
    EXPECT_EQ(*device->getString(kKeyModel), "RX-7");
    peer.send("quit");
    peer.wait();
}

} // namespace
