// The device list table against the core's real device manager (discovery off, receivers entered by address on
// loopback): the core's order, the search filter, rows greyed after a failed connection until the list next
// changes, and the rows the table refuses; plus records the core would never hand out, from a recording core.

#include "tests/ui/UiTestApp.h"

#include "app/core/QV.h"
#include "app/core/QVNotificationNames.h"
#include "app/core/QV_DeviceManager.h"
#include "app/ui/kit/MainQueueBinding.h"
#include "app/ui/main/DeviceRecordFields.h"
#include "app/ui/main/FacadeCore.h"
#include "app/ui/main/QVDeviceListViewController.h"
#include "source/Utils/ErrorCode.h"
#include "source/session/RG.h"
#include "tests/core/CoreTestHome.h"
#include "tests/support/AcceptingStreamManagerPeer.h"
#include "tests/support/ClientRecorder.h"
#include "tests/support/FacadeFixture.h"
#include "tests/support/XServer.h"
#include "tests/ui/RecordingRowCore.h"

#include <memory>
#include <string>
#include <thread>
#include <vector>

NIMBRA_OFFSCREEN_APPLICATION()

namespace {

namespace Names = QVNotificationNames;
using Lines = std::vector<std::string>;

void postFromAnotherThread(const char* name, platform::Dictionary payload) {
    std::thread([&] { platform::NotificationCenter::defaultCenter().post(name, payload); }).join();
}

// The shown rows: "name" for an enabled row, "(name)" for a greyed one, "-" for a row without a cell.
Lines shownRows(QVDeviceListViewController& controller) {
    Lines rows;
    QVDeviceTableView* table = controller.contentView()->tableView();
    for (int row = 0; row < table->numberOfRows(); ++row) {
        QVDeviceCellView* cell = table->viewAtRow(row);
        if (cell == nullptr) {
            rows.push_back("-");
            continue;
        }
        const std::string name = cell->deviceNameLabel()->text().toStdString();
        rows.push_back(cell->enableDevice() ? name : "(" + name + ")");
    }
    return rows;
}

bool showsEventually(QVDeviceListViewController& controller, const Lines& expected) {
    const bool shown = uitest::waitUntil([&] { return shownRows(controller) == expected; });
    EXPECT_EQ(shownRows(controller), expected);
    return shown;
}

class QVDeviceListViewControllerTest : public testsupport::FacadeFixture {
protected:
    void SetUp() override {
        // The stream manager asks this stand-in, not the application, for its answers.
        ASSERT_NO_FATAL_FAILURE(startFacade(&application));
        dm = rg->mDeviceManager.get();
        ASSERT_NE(dm, nullptr);
        // Stands in for the client listener bridge: a session that failed to connect is released and its failure
        // reported to the windows as the bridge reports it.
        recorder.setHook([this](PLX::Client* client, const std::string& line) {
            if (client != nullptr && line.rfind("connectionFailed:", 0) == 0) {
                rg->releaseClient(client);
                platform::NotificationCenter::defaultCenter().post(
                    Names::kClientConnectionFailed,
                    platform::Dictionary{{Names::kKeyUID, connecting},
                                         {Names::kKeyError, std::stoi(line.substr(line.find(':') + 1))}});
            }
        });
        ASSERT_EQ(rg->setClientListener(&recorder), PLX::eErrorCodeSuccess);
        controller = std::make_unique<QVDeviceListViewController>(std::make_shared<FacadeCore>());
        controller->view()->resize(400, 400);
        controller->view()->show();
    }
    void TearDown() override {
        controller.reset();
        stopFacade();
        emptyDocuments();
    }

    void add(const char* name, const char* ip, uint16_t port, bool bookmarked) {
        ASSERT_EQ(dm->addDevice(name, nullptr, ip, port, bookmarked), PLX::eErrorCodeSuccess) << name;
    }

    kit::MainQueueBinding binding;
    PLX::DeviceManager* dm = nullptr;
    testsupport::ClientRecorder recorder;
    std::string connecting;
    static inline testsupport::AcceptingStreamManagerPeer application;
    std::unique_ptr<QVDeviceListViewController> controller;
};

TEST_F(QVDeviceListViewControllerTest, RowsKeepTheCoresOrderAndTheSearchTextNarrowsThem) {
    add("Studio", "127.0.0.51", 4000, false);
    add("lab room", "127.0.0.52", 4000, false);
    add("Annex", "127.0.168.1", 4000, true);
    add("Board <b>x</b>", "127.0.0.54", 4000, false);
    ASSERT_TRUE(showsEventually(*controller, {"Annex", "Board <b>x</b>", "lab room", "Studio"}));
    QVDeviceTableView* table = controller->contentView()->tableView();
    EXPECT_EQ(table->viewAtRow(1)->height(), 44);
    EXPECT_EQ(table->viewAtRow(1)->y(), 44);
    EXPECT_EQ(table->viewAtRow(0)->deviceStateLabel()->text().toStdString(), QV::ToStateString(2));

    struct Case {
        const char* token;
        Lines rows;
    };
    const Case cases[] = {
        {"LAB", {"lab room"}},       {"168.1", {"Annex"}}, {"127.0.0.5", {"Board <b>x</b>", "lab room", "Studio"}},
        {"<b>", {"Board <b>x</b>"}}, {"nowhere", {}},      {"", {"Annex", "Board <b>x</b>", "lab room", "Studio"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.token);
        postFromAnotherThread(Names::kSearchToken, {{Names::kKeyToken, c.token}});
        showsEventually(*controller, c.rows);
    }
    // A notice without a text token changes nothing.
    postFromAnotherThread(Names::kSearchToken, {{Names::kKeyToken, 5}});
    postFromAnotherThread(Names::kSearchToken, {});
    QTest::qWait(50);
    EXPECT_EQ(controller->searchToken(), "");

    // The search text survives a change of the list, and a connected receiver leaves it.
    postFromAnotherThread(Names::kSearchToken, {{Names::kKeyToken, "o"}});
    ASSERT_TRUE(showsEventually(*controller, {"Board <b>x</b>", "lab room", "Studio"}));
    ASSERT_EQ(dm->setState("127.0.0.51", PLX::ePLXDeviceStateConnected), PLX::eErrorCodeSuccess);
    showsEventually(*controller, {"Board <b>x</b>", "lab room"});
}

TEST_F(QVDeviceListViewControllerTest, AFailedConnectionGreysTheRowUntilTheListChanges) {
    // The windows draw offscreen; the X server is the screen the core asks whether it may record.
    std::string problem;
    auto screen = testsupport::XServer::start({.width = 320, .height = 200}, problem);
    ASSERT_TRUE(screen) << problem;
    screen->makeDefault();
    // Nothing listens on these loopback ports, so connecting fails at once.
    add("Dead", "127.0.0.61", 9, false);
    add("Other", "127.0.0.62", 9, false);
    ASSERT_TRUE(showsEventually(*controller, {"Dead", "Other"}));
    connecting = "127.0.0.61";
    controller->contentView()->tableView()->viewAtRow(0)->connectButtonAction();
    ASSERT_TRUE(showsEventually(*controller, {"(Dead)", "Other"}));
    // The row is marked; a receiver that is not offline still has its name drawn in the text colour.
    QVDeviceCellView* dead = controller->contentView()->tableView()->viewAtRow(0);
    ASSERT_TRUE(dead->objectValue());
    ASSERT_NE(recordNumber(*dead->objectValue(), "STATE").value_or(0), 0);
    (void)uitest::grabImage(*dead);
    EXPECT_EQ(dead->deviceNameLabel()->textColor(), dead->textColor());

    // The failures the main window reports itself leave the rows as they are.
    for (int error : {int{PLX::eErrorCodeBusy}, int{PLX::eErrorCodeIsFull}, -4898}) {
        postFromAnotherThread(Names::kClientConnectionFailed,
                              {{Names::kKeyUID, "127.0.0.62"}, {Names::kKeyError, error}});
    }
    postFromAnotherThread(Names::kClientConnectionFailed, {{Names::kKeyUID, "127.0.0.62"}});
    QTest::qWait(50);
    EXPECT_EQ(shownRows(*controller), (Lines{"(Dead)", "Other"}));

    // The next change of the core's list shows every row enabled again, in the cells reused for them.
    add("Another", "127.0.0.63", 9, false);
    showsEventually(*controller, {"Another", "Dead", "Other"});
    EXPECT_TRUE(controller->invalidBookmarkedUIDSet().empty());
}

TEST(QVDeviceListViewControllerRecordsTest, RecordsWithoutAFieldAreHandledRowByRow) {
    kit::MainQueueBinding binding;
    auto core = std::make_shared<uitest::RecordingRowCore>();
    platform::Dictionary noAddress = uitest::deviceRecord("u2", "Lab two", 2, false);
    platform::Dictionary noName{{"UID", "u3"}, {"STATE", 2}, {"BOOKMARKED", false}, {"IP", "127.0.0.3"}};
    core->setDevices({uitest::deviceRecord("u1", "Lab one", 2, false, "127.0.0.1"), noAddress, noName,
                      uitest::deviceRecord("u4", "Lab four", 0, true, "127.0.0.4")});
    auto controller = std::make_unique<QVDeviceListViewController>(core);
    controller->view()->show();
    // A record without a name gets a row without a cell.
    ASSERT_TRUE(showsEventually(*controller, {"Lab one", "Lab two", "-", "Lab four"}));
    // The filter matches each record by what it has and goes on past one that lacks a name or an address.
    postFromAnotherThread(Names::kSearchToken, {{Names::kKeyToken, "lab"}});
    showsEventually(*controller, {"Lab one", "Lab two", "Lab four"});
    postFromAnotherThread(Names::kSearchToken, {{Names::kKeyToken, "127.0.0"}});
    showsEventually(*controller, {"Lab one", "-", "Lab four"});

    // Once the controller is gone, notices change nothing.
    controller.reset();
    postFromAnotherThread(Names::kDeviceListChanged, {});
    postFromAnotherThread(Names::kClientConnectionFailed, {{Names::kKeyUID, "u1"}, {Names::kKeyError, -992}});
    QTest::qWait(50);
    EXPECT_TRUE(core->take().empty());
}

} // namespace
