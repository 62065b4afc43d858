// test-labels: e2e
// What the receiver asks of a session, against the test receiver in another process: one table of its commands,
// each in a session state, with what the application hears (or nothing, when the session drops it); the receiver's
// mouse events reaching the application only while touch back is on and the screen stream runs; and KickOut ending
// the session with no ByeBye on the wire.
#include "tests/e2e/ClientRoad.h"

namespace {

using namespace clientroad;

struct Row {
    std::string command; // CID and PSID stand for the receiver's numbers of the client and its stream
    Lines heard;         // SID stands for the stream's own number; empty: dropped, which the probe after it shows
};

std::string replaced(std::string text, const std::string& name, const std::string& value) {
    for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + value.size())) {
        text.replace(at, name.size(), value);
    }
    return text;
}

class ClientRequestRoad : public ClientRoad {
protected:
    // Runs the rows in order. A dropped row is followed by "lock", whose report must then come alone.
    void run(const std::vector<Row>& rows, const std::string& cid, const std::string& psid, const std::string& sid) {
        for (const Row& row : rows) {
            const size_t before = recorder.size();
            ASSERT_TRUE(receiver.command(replaced(replaced(row.command, "PSID", psid), "CID", cid)));
            Lines heard;
            for (const std::string& line : row.heard) {
                heard.push_back(replaced(line, "SID", sid));
            }
            if (heard.empty()) {
                ASSERT_TRUE(receiver.command("lock " + cid));
                heard.push_back("locked");
            }
            ASSERT_TRUE(recorder.waitForSize(before + heard.size())) << row.command;
            std::this_thread::sleep_for(100ms);
            EXPECT_EQ(recorder.linesFrom(before), heard) << row.command;
        }
    }
};

TEST_F(ClientRequestRoad, ReceiverRequestsAgainstTheSessionState) {
    startReceiver();
    connect("1/0");
    const std::optional<std::string> added = receiver.waitEvent("client-added ");
    ASSERT_TRUE(added);
    const std::string cid = words(*added).at(1);

    // Connected, not logged in: control messages reach the application, reports meant for a session do not.
    run(
        {
            {"lock CID", {"locked"}},
            {"unlock CID", {"unlocked"}},
            {"forward {\"TOPIC\":\"early\"}", {}},
        },
        cid, "", "");

    logIn();
    PLX::Client* session = client();
    ASSERT_NE(session, nullptr);
    session->enableTouchBack();
    size_t mark = recorder.size();
    ASSERT_EQ(session->openStream(1, "SCREEN0", 640, 360, 1, 48000, 2, 16, 480, 1, 1, nullptr, nullptr), 0);
    const std::string opened = recorder.waitForPrefix("streamOpened:", mark);
    ASSERT_FALSE(opened.empty());
    const std::string sid = opened.substr(opened.find(':') + 1);
    const std::string psid = std::to_string(recorder.lastStream()->getPeerStreamId());
    // Touch back needs a running screen stream.
    run({{"mouse CID 1 0.5 0.5", {}}}, cid, psid, sid);
    rg.startStream(kUid, 1);
    ASSERT_TRUE(recorder.waitFor("streamStarted:" + sid));

    run(
        {
            {"layout CID PSID 2 0 0 960 540 2 30", {"layout:SID/2/0,0,960,540/2/30"}},
            {"forward {\"TOPIC\":\"late\"}", {"forward:{\"TOPIC\":\"late\"}"}},
            {"mouse CID 2 0.25 0.75", {"mouse:2"}},
            {"req-pause CID PSID", {"streamPaused:SID"}},
            {"mouse CID 2 0.25 0.75", {}},
            {"req-resume CID PSID", {"streamResumed:SID"}},
            {"req-mute CID PSID", {"streamMuted:SID"}},
            {"req-unmute CID PSID", {"unmuteStream:SID", "streamUnmuted:SID"}},
            {"req-stop CID PSID", {"streamStopped:SID"}},
            {"req-start CID PSID 3", {"streamStarted:SID"}},
            // A stream number the client does not have means its screen stream.
            {"req-stop CID 999", {"streamStopped:SID"}},
            {"vc 1 0 1", {"vcAvailable:101"}},
            {"vc 0 0 0", {"vcUnavailable"}},
        },
        cid, psid, sid);

    session->disableTouchBack();
    mark = recorder.size();
    rg.startStream(kUid, 1);
    ASSERT_EQ(recorder.waitForPrefix("streamStarted:", mark), "streamStarted:" + sid);
    run({{"mouse CID 2 0.25 0.75", {}}}, cid, psid, sid);

    // KickOut: the session ends from the receiver's side and the disconnect that follows says nothing on the wire.
    mark = recorder.size();
    ASSERT_TRUE(receiver.command("kick " + cid + " 3"));
    ASSERT_TRUE(recorder.waitFor("kickOut:3"));
    rg.disconnect(kUid);
    ASSERT_TRUE(recorder.waitFor("disconnected", 2)) << testing::PrintToString(recorder.linesFrom(mark));
    const Lines ended = recorder.linesFrom(mark);
    EXPECT_EQ(ended.front(), "kickOut:3");
    EXPECT_TRUE(receiver.waitEvent("client-removed " + cid));
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(receiver.countEvents("byebye "), 0u);
    EXPECT_EQ(receiver.countEvents("logout "), 0u);
}

} // namespace
