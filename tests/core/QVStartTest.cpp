// The facade's start-up: marker files become switches in the central store, the identity is written, the log file
// is enciphered with the configured key (checked with the openssl command line) and its level follows the
// diagnostic marker.
#include "app/core/QV.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/LocalizedText.h"
#include "source/Utils/CentralStore.h"
#include "source/Utils/ErrorCode.h"
#include "source/Utils/Logger.h"
#include "source/session/CentralStoreKeys.h"
#include "source/transport/ChannelHandshake.h"
#include "tests/core/CoreTestHome.h"
#include "tests/support/LogRecords.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <set>
#include <vector>

namespace {

using coretest::CoreTestHome;

const std::vector<const char*> kSwitchKeys = {PLX::kKeyDebugMode, PLX::kKeyDebugConfig, PLX::kKeyDiscoveryMulticastOnly,
                                              PLX::kKeyDiscoveryBroadcastOnly, PLX::kKeyDiscoveryDumpEchoPacket};
const std::vector<const char*> kMarkers = {"nimbra.debug", "multicast.only", "broadcast.only", "discovery.dump"};

PLX::CentralStore& store() {
    return *PLX::CentralStore::getInstance();
}

// The store's bytes under the key; empty when the key holds none.
std::optional<std::string> storedText(const char* key) {
    char buffer[4096] = {};
    const int length = store().getData(key, buffer, sizeof(buffer) - 1);
    return length >= 0 ? std::optional<std::string>(std::string(buffer, static_cast<size_t>(length))) : std::nullopt;
}

// The switch keys present in the store (each must hold true, or data for DEBUG_CONFIG).
std::set<std::string> storedSwitches() {
    std::set<std::string> present;
    for (const char* key : kSwitchKeys) {
        bool value = false;
        if (store().getBool(key, &value) == PLX::eErrorCodeSuccess) {
            EXPECT_TRUE(value) << key;
            present.insert(key);
        } else if (storedText(key)) {
            present.insert(key);
        }
    }
    return present;
}

// Every record of the facade's log files, each deciphered by the openssl command line with the configured key.
std::vector<std::string> logLines() {
    return testsupport::decipheredLogLines(CoreTestHome::documents(), QV::kLogName,
                                           testsupport::TestKeys::configuration().material().logKey());
}

bool logged(const std::vector<std::string>& lines, const std::string& text) {
    for (const std::string& line : lines) {
        if (line.find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

class QVStartTest : public ::testing::Test {
protected:
    void SetUp() override { clear(); }
    void TearDown() override {
        QV::stop();
        clear();
    }

    static void clear() {
        for (const char* key : kSwitchKeys) {
            store().removeKeyValue(key);
        }
        for (const auto& entry : std::filesystem::directory_iterator(CoreTestHome::documents())) {
            std::filesystem::remove_all(entry.path());
        }
    }
};

TEST_F(QVStartTest, MarkerFilesBecomeSwitchesAndTheIdentityIsWritten) {
    struct Case {
        std::vector<std::pair<std::string, std::string>> markers; // name, contents
        std::set<std::string> switches;
        int logLevel;
        std::optional<std::string> debugConfig;
    };
    const Case cases[] = {
        {{}, {}, 6, std::nullopt},
        {{{"nimbra.debug", ""}}, {PLX::kKeyDebugMode}, 8, std::nullopt},
        {{{"nimbra.debug", "{\"a\":1}"}}, {PLX::kKeyDebugMode, PLX::kKeyDebugConfig}, 8, "{\"a\":1}"},
        {{{"nimbra.debug", "[1, 2]\n"}}, {PLX::kKeyDebugMode, PLX::kKeyDebugConfig}, 8, "[1, 2]\n"},
        {{{"nimbra.debug", "{\"a\":"}}, {PLX::kKeyDebugMode}, 8, std::nullopt},
        {{{"multicast.only", ""}, {"broadcast.only", ""}}, {PLX::kKeyDiscoveryMulticastOnly}, 6, std::nullopt},
        {{{"broadcast.only", "x"}}, {PLX::kKeyDiscoveryBroadcastOnly}, 6, std::nullopt},
        {{{"discovery.dump", ""}, {"multicast.only", ""}},
         {PLX::kKeyDiscoveryDumpEchoPacket, PLX::kKeyDiscoveryMulticastOnly},
         6,
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.markers.empty() ? "no markers" : c.markers.front().first + "=" + c.markers.front().second);
        clear();
        for (const auto& [name, contents] : c.markers) {
            testsupport::writeFile(CoreTestHome::documents() + "/" + name, contents);
        }
        QV* facade = QV::start();
        ASSERT_NE(facade, nullptr);
        EXPECT_EQ(QV::SharedInstance(), facade);
        EXPECT_EQ(QV::start(), facade);

        EXPECT_EQ(storedSwitches(), c.switches);
        EXPECT_EQ(storedText(PLX::kKeyDebugConfig), c.debugConfig);
        EXPECT_EQ(facade->isDebugMode(), c.switches.count(PLX::kKeyDebugMode) == 1);
        EXPECT_EQ(facade->getDebugConfig() != nullptr, c.debugConfig.has_value());
        EXPECT_EQ(PLX::Logger::getInstance().getLogLevel(), c.logLevel);
        EXPECT_TRUE(PLX::Logger::getInstance().isOpen());

        EXPECT_EQ(storedText(PLX::kKeyAppName), "Nimbra");
        EXPECT_EQ(storedText(PLX::kKeyAppVersion),
                  platform::Bundle::shortVersion() + "." + platform::Bundle::buildVersion());
        int32_t appType = 0;
        EXPECT_EQ(store().getInt32(PLX::kKeyAppType, &appType), PLX::eErrorCodeSuccess);
        EXPECT_EQ(appType, 2);
        EXPECT_EQ(storedText(PLX::kKeyVendor), "Quorvel");
        EXPECT_EQ(storedText(PLX::kKeyModel), "NB-201");
        QV::stop();
        EXPECT_EQ(QV::SharedInstance(), nullptr);
    }
}

// The program's own start-up puts the configuration's handshake keys into the library; nothing in this test program
// installs any.
TEST_F(QVStartTest, TheConfiguredHandshakeKeysAreInTheLibraryOnceStarted) {
    PLX::clearHandshakeKeys();
    QV* facade = QV::start();
    ASSERT_NE(facade, nullptr);
    EXPECT_EQ(facade->keyConfiguration().fault, KeyConfiguration::Fault::None);
    EXPECT_EQ(facade->keyConfiguration().path, testsupport::TestKeys::configuration().path("keys.json"));
    EXPECT_TRUE(PLX::hasHandshakeKeys());
}

TEST_F(QVStartTest, DebugConfigIsTheParsedFile) {
    testsupport::writeFile(CoreTestHome::documents() + "/nimbra.debug", "{\"a\":1,\"b\":[true,\"x\"]}");
    QV* facade = QV::start();
    ASSERT_NE(facade, nullptr);
    ASSERT_NE(facade->getDebugConfig(), nullptr);
    EXPECT_EQ(*facade->getDebugConfig(),
              platform::Value(platform::Dictionary{{"a", 1}, {"b", platform::Array{true, "x"}}}));
}

TEST_F(QVStartTest, WithoutADocumentsFolderThereIsNoLogFileAndNoSwitch) {
    testsupport::writeFile(CoreTestHome::home() + "/plain-file", "");
    setenv("NIMBRA_DOCUMENTS_DIR", (CoreTestHome::home() + "/plain-file/Documents").c_str(), 1);
    QV* facade = QV::start();
    unsetenv("NIMBRA_DOCUMENTS_DIR");
    ASSERT_NE(facade, nullptr);
    EXPECT_EQ(facade->documentsDirectory(), "");
    EXPECT_FALSE(facade->isDebugMode());
    EXPECT_FALSE(PLX::Logger::getInstance().isOpen());
    EXPECT_EQ(storedSwitches(), std::set<std::string>{});
    EXPECT_EQ(storedText(PLX::kKeyModel), "NB-201");
}

TEST(QVIdentityTest, NameBlanksBecomeUnderscoresAndTheVersionJoinsTheBuild) {
    struct Case {
        const char* name;
        const char* shortVersion;
        const char* build;
        const char* appName;
        const char* appVersion;
    };
    for (const Case& c :
         {Case{"My Cast App", "2.6.1", "15", "My_Cast_App", "2.6.1.15"},
          Case{"Nimbra", "1.0.0", "1", "Nimbra", "1.0.0.1"}, Case{" two  blanks ", "1", "", "_two__blanks_", "1."}}) {
        const QV::Identity identity = QV::identityOf(c.name, c.shortVersion, c.build);
        EXPECT_EQ(identity.appName, c.appName);
        EXPECT_EQ(identity.appVersion, c.appVersion);
    }
}

// The log is deciphered by openssl alone; texts are written literally; level-7 lines reach the file only in
// diagnostic mode.
TEST_F(QVStartTest, LogRecordsDecipherAndInformationLinesNeedDiagnosticMode) {
    QV* facade = QV::start();
    ASSERT_NE(facade, nullptr);
    facade->log(PLX::Logger::kLevelInfo, "information without diagnostics");
    facade->log(PLX::Logger::kLevelWarning, "warning without diagnostics");
    facade->logApi("PLX::DeviceManager::setState() %s %d %n");
    facade->logOp(PLX::Logger::eOpConnect, "100% of %s");
    facade->logError("error %x");
    QV::stop();

    testsupport::writeFile(CoreTestHome::documents() + "/nimbra.debug", "");
    facade = QV::start();
    ASSERT_NE(facade, nullptr);
    facade->log(PLX::Logger::kLevelInfo, "information with diagnostics");
    QV::stop();

    const auto lines = logLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_FALSE(logged(lines, "information without diagnostics"));
    EXPECT_TRUE(logged(lines, " W NR warning without diagnostics"));
    EXPECT_TRUE(logged(lines, " N CA PLX::DeviceManager::setState() %s %d %n"));
    EXPECT_TRUE(logged(lines, " N OP CONNECT 100% of %s"));
    EXPECT_TRUE(logged(lines, " E ER error %x"));
    EXPECT_TRUE(logged(lines, " I NR information with diagnostics"));
}

TEST(QVStateTextTest, StatesShowTheirWindowTexts) {
    platform::LocalizedText::install({{"OFFLINE", "Offline"}, {"PROJECTING", "Projecting"}, {"DISCONNECTING", "x"}});
    const std::pair<int, const char*> cases[] = {{0, "Offline"}, {1, ""}, {2, "STANDBY"}, {5, "Projecting"},
                                                 {6, "PAUSED"},  {7, ""}, {-1, ""}};
    for (const auto& [state, text] : cases) {
        EXPECT_EQ(QV::ToStateString(state), text) << state;
    }
    platform::LocalizedText::install({});
}

} // namespace
