#include "source/Utils/CentralStore.h"

#include "source/Utils/ErrorCode.h"
#include "tests/Utils/CentralStoreRecorder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using PLX::CentralStore;
using Lines = std::vector<std::string>;
using testing_support::Recorder;

std::string element(const std::string& name, const std::string& ip, const std::string& extra = "") {
    return R"({"NAME":")" + name + R"(","MAC":"02:00:00:00:00:01","IP":")" + ip +
           R"(","NETMASK":"255.255.255.0","BROADCAST":"192.0.2.255")" + extra + "}";
}

std::string list(const std::vector<std::string>& elements) {
    std::string text = R"({"LIST":[)";
    for (size_t i = 0; i < elements.size(); ++i) {
        text += (i ? "," : "") + elements[i];
    }
    return text + "]}";
}

class CentralStoreInterfaces : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(store.init(), PLX::eErrorCodeSuccess);
        ASSERT_EQ(store.addNetworkInterfaceListener(&recorder), 0);
    }
    std::string read(int32_t size, int* result) {
        std::string buffer(static_cast<size_t>(size), '\x7f');
        *result = store.getNetworkInterfaces(buffer.data(), size);
        return std::string(buffer.c_str());
    }
    Recorder recorder; // outlives the store, whose worker calls it
    CentralStore store;
};

// One store taken through a sequence of interface lists; each step says what the listener must hear.
TEST_F(CentralStoreInterfaces, ListsAreMergedIntoTheInterfaceTable) {
    struct Step {
        const char* what;
        std::string json;
        int result;
        Lines heard;
    };
    const Step steps[] = {
        {"first element",
         list({element("eth0", "192.0.2.10")}),
         0,
         {"IfAdded eth0 02:00:00:00:00:01 192.0.2.10 255.255.255.0 192.0.2.255"}},
        {"same text again", list({element("eth0", "192.0.2.10")}), 0, {}},
        {"another IP", list({element("eth0", "192.0.2.11")}), 0, {"IfChanged eth0 192.0.2.11"}},
        {"three known, in list order",
         list({element("wlan0", "192.0.2.20"), element("eth1", "192.0.2.12"), element("eth0", "192.0.2.11")}),
         0,
         {"IfAdded wlan0 02:00:00:00:00:01 192.0.2.20 255.255.255.0 192.0.2.255",
          "IfAdded eth1 02:00:00:00:00:01 192.0.2.12 255.255.255.0 192.0.2.255"}},
        {"two of three named",
         list({element("eth0", "192.0.2.11"), element("wlan0", "192.0.2.20")}),
         0,
         {"IfRemoved eth1"}},
        {"an element without BROADCAST is skipped",
         list({R"({"NAME":"eth0","MAC":"m","IP":"192.0.2.11","NETMASK":"255.255.255.0"})",
               element("wlan0", "192.0.2.20")}),
         0,
         {"IfRemoved eth0"}},
        {"an element with an empty MAC is skipped",
         list({R"({"NAME":"wlan0","MAC":"","IP":"i","NETMASK":"n","BROADCAST":"b"})", R"(7)", R"("text")"}),
         0,
         {"IfRemoved wlan0"}},
        {"refill",
         list({element("b", "192.0.2.2"), element("a", "192.0.2.1"), element("c", "192.0.2.3")}),
         0,
         {"IfAdded b 02:00:00:00:00:01 192.0.2.2 255.255.255.0 192.0.2.255",
          "IfAdded a 02:00:00:00:00:01 192.0.2.1 255.255.255.0 192.0.2.255",
          "IfAdded c 02:00:00:00:00:01 192.0.2.3 255.255.255.0 192.0.2.255"}},
        {"array at the root", R"([{"LIST":[]}])", -998, {}},
        {"no LIST", R"({"list":[]})", -998, {}},
        {"LIST not an array", R"({"LIST":{}})", -998, {}},
        {"not JSON", R"({"LIST":[)", -998, {}},
        {"empty text", "", -998, {}},
        {"empty LIST removes all in name order", R"({"LIST":[]})", 0, {"IfRemoved a", "IfRemoved b", "IfRemoved c"}},
    };
    for (const auto& step : steps) {
        EXPECT_EQ(store.setNetworkInterfaces(step.json.c_str(), true), step.result) << step.what;
        EXPECT_EQ(recorder.take(), step.heard) << step.what;
    }
    EXPECT_EQ(store.setNetworkInterfaces(nullptr, true), -998);
}

TEST_F(CentralStoreInterfaces, LongTextsAreCutToTheirFields) {
    const std::string name(70, 'n');
    const std::string json = R"({"LIST":[{"NAME":")" + name + R"(","MAC":"0123456789abcdefghijKL","IP":"i",)" +
                             R"("NETMASK":"m","BROADCAST":"b"}]})";
    ASSERT_EQ(store.setNetworkInterfaces(json.c_str(), true), 0);
    EXPECT_EQ(recorder.take(), (Lines{"IfAdded " + name.substr(0, 63) + " 0123456789abcdefghi i m b"}));
}

TEST_F(CentralStoreInterfaces, ListTextIsValidJsonInNameOrder) {
    int result = 1;
    EXPECT_EQ(read(64, &result), R"({"LIST":[]})");
    EXPECT_EQ(result, 0);

    ASSERT_EQ(store.setNetworkInterfaces(list({element("wlan0", "192.0.2.20"), element("eth0", "192.0.2.10")}).c_str(),
                                         false),
              0);
    const std::string whole = list({element("eth0", "192.0.2.10"), element("wlan0", "192.0.2.20")});
    EXPECT_EQ(read(1024, &result), whole);
    EXPECT_EQ(result, 0);

    // Objects are never cut: what does not fit is left out whole and the result says so.
    struct Case {
        int32_t size;
        std::string text;
        int result;
    };
    const std::string first = list({element("eth0", "192.0.2.10")});
    const Case cases[] = {
        {static_cast<int32_t>(whole.size()) + 1, whole, 0},
        {static_cast<int32_t>(whole.size()), first, -980},
        {static_cast<int32_t>(first.size()) + 1, first, -980},
        {static_cast<int32_t>(first.size()), R"({"LIST":[]})", -980},
        {16, R"({"LIST":[]})", -980},
        {12, R"({"LIST":[]})", -980},
        {11, "", -980},
        {1, "", -980},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(read(c.size, &result), c.text) << c.size;
        EXPECT_EQ(result, c.result) << c.size;
    }
    char byte = 0;
    EXPECT_EQ(store.getNetworkInterfaces(&byte, 0), -998);
    EXPECT_EQ(store.getNetworkInterfaces(nullptr, 16), -998);
}

// Texts from outside are escaped by the writer; jq, an independent parser, reads back what went in.
TEST_F(CentralStoreInterfaces, TextsAreEscaped) {
    const std::string json = R"({"LIST":[{"NAME":"q\"uote\\back\u0001","MAC":"m","IP":"i","NETMASK":"n",)"
                             R"("BROADCAST":"b"}]})";
    ASSERT_EQ(store.setNetworkInterfaces(json.c_str(), true), 0);
    int result = 1;
    const std::string text = read(1024, &result);
    ASSERT_EQ(result, 0);
    std::string file = testing::TempDir() + "interfacesXXXXXX"; // unique: test programs run in parallel
    const int descriptor = mkstemp(file.data());
    ASSERT_GE(descriptor, 0);
    FILE* out = fdopen(descriptor, "w");
    ASSERT_NE(out, nullptr);
    std::fputs(text.c_str(), out);
    std::fclose(out);
    FILE* jq = popen(("jq -j '.LIST[0].NAME | @json' " + file).c_str(), "r");
    ASSERT_NE(jq, nullptr);
    char name[128] = {};
    const size_t got = std::fread(name, 1, sizeof(name) - 1, jq);
    EXPECT_EQ(pclose(jq), 0);
    std::remove(file.c_str());
    EXPECT_EQ(std::string(name, got), R"("q\"uote\\back\u0001")");
}

TEST_F(CentralStoreInterfaces, RemovingOneInterface) {
    ASSERT_EQ(
        store.setNetworkInterfaces(list({element("eth0", "192.0.2.10"), element("eth1", "192.0.2.11")}).c_str(), true),
        0);
    recorder.take();
    EXPECT_EQ(store.removeNetworkInterface(std::string(64, 'x').c_str(), true), -998);
    EXPECT_EQ(store.removeNetworkInterface("", true), -998);
    EXPECT_EQ(store.removeNetworkInterface(nullptr, true), -998);
    EXPECT_EQ(store.removeNetworkInterface("wlan9", true), -987);
    EXPECT_EQ(store.removeNetworkInterface("wlan9", false), 0); // not waiting: the result is dropped
    EXPECT_EQ(store.removeNetworkInterface("eth1", true), 0);
    EXPECT_EQ(recorder.take(), (Lines{"IfRemoved eth1"}));
    int result = 1;
    EXPECT_EQ(read(1024, &result), list({element("eth0", "192.0.2.10")}));

    EXPECT_EQ(store.removeAllNetworkInterfaces(true), 0);
    EXPECT_EQ(recorder.take(), (Lines{"IfRemoved eth0"}));
    EXPECT_EQ(store.removeNetworkInterfaceListener(&recorder), 0);
}

// Added and Changed hand out the record the store keeps; a change rewrites it in place.
TEST_F(CentralStoreInterfaces, RecordsStayInPlaceAcrossChanges) {
    struct Pointers : CentralStore::NetworkInterfaceListener {
        void onCentralStoreNetworkInterfaceAdded(CentralStore*, PLX::NetworkInterface* r) override { added = r; }
        void onCentralStoreNetworkInterfaceChanged(CentralStore*, PLX::NetworkInterface* r) override { changed = r; }
        void onCentralStoreNetworkInterfaceRemoved(CentralStore*, PLX::NetworkInterface*) override {}
        PLX::NetworkInterface* added = nullptr;
        PLX::NetworkInterface* changed = nullptr;
    } pointers;
    ASSERT_EQ(store.addNetworkInterfaceListener(&pointers), 0);
    ASSERT_EQ(store.setNetworkInterfaces(list({element("eth0", "192.0.2.10")}).c_str(), true), 0);
    ASSERT_EQ(store.setNetworkInterfaces(list({element("eth0", "192.0.2.99")}).c_str(), true), 0);
    ASSERT_NE(pointers.added, nullptr);
    EXPECT_EQ(pointers.added, pointers.changed);
    ASSERT_EQ(store.removeNetworkInterfaceListener(&pointers), 0);
}

} // namespace
