// Quick-join documents in the running core: each faulty document gives its one error line in the process's
// enciphered log (read back with the openssl command line) and one error message box; a good one hides any message
// box and searches for its address one second after it was read; the desktop learns the document type and the icon from
// scripts/setup (checked with gio through xdg-mime, and desktop-file-validate); and a second launch hands its
// document to the running instance, or without one asks it to raise its window.

#include "app/ui/main/QuickJoinDocuments.h"
#include "app/ui/main/QVDocument.h"

#include "app/core/QV.h"
#include "app/core/QVNotificationNames.h"
#include "app/core/QuickJoinDocument.h"
#include "platform/dispatch/MainLoop.h"
#include "platform/foundation/LocalizedText.h"
#include "tests/core/CoreTestHome.h"
#include "tests/core/NoticeRecorder.h"
#include "tests/support/LogRecords.h"
#include "tests/support/Shell.h"
#include "tests/support/TestKeys.h"
#include "tests/ui/OperationLines.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using coretest::NoticeRecorder;
namespace Names = QVNotificationNames;

constexpr const char* kSecondLaunchArguments = "NIMBRA_TEST_SECOND_LAUNCH_ARGUMENTS";

std::vector<uint8_t> bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

// The log's lines that begin with the text (after the record's prefix), the prefix removed from none.
std::vector<std::string> linesWith(const std::vector<std::string>& lines, const std::string& start) {
    std::vector<std::string> found;
    for (const std::string& line : lines) {
        const size_t at = line.find(start);
        if (at != std::string::npos) {
            std::string text = line.substr(at);
            while (!text.empty() && text.back() == '\n') {
                text.pop_back();
            }
            found.push_back(text);
        }
    }
    return found;
}

const std::string* tokenOf(const NoticeRecorder::Notice& notice) {
    return notice.payload.getString(Names::kKeyToken);
}

TEST(QuickJoinDocumentsTest, IsIPv4AddressTakesDottedDecimalOnly) {
    const struct {
        std::string text;
        int answer;
    } cases[] = {
        {"192.0.2.9", 1}, {"0.0.0.0", 1},    {"255.255.255.255", 1}, {"192.0.2.256", 0},
        {"192.0.2", 0},   {" 192.0.2.9", 0}, {"192.0.2.9\n", 0},     {"receiver.example", 0},
        {"::1", 0},       {"", 0},           {"1.2.3.4.5", 0},       {std::string("192.0.2.9\0x", 11), 0},
    };
    for (const auto& item : cases) {
        EXPECT_EQ(QVDocument::isIPv4Address(item.text), item.answer) << item.text;
    }
}

TEST(QuickJoinDocumentsTest, FaultyDocumentsGiveTheirErrorLineAndOneDialogAndAGoodOneJoins) {
    // Diagnostic mode, so that the information lines (level 7) reach the log too.
    testsupport::writeFile(coretest::CoreTestHome::documents() + "/" + QV::kDebugMarker, "");
    NoticeRecorder notices({Names::kShowDialog, Names::kHideDialog, Names::kSearchEnter});
    ASSERT_NE(QV::start(), nullptr);
    const std::string parseError = "(parse error)";
    const struct {
        std::string document;
        std::string error;
    } faulty[] = {
        {"", parseError},
        {"{\"DEVICE\":{\"IP\":\"192.0.2.9\"}", parseError},
        {"{\"DEVICE\":{\"IP\":\"192.0.2.9\"}} x", parseError},
        {"{\"DEVICE\":{\"IP\":\"192.0.2.9\"}}" + std::string(QuickJoinDocument::kMaxSize, ' '), parseError},
        {"[{\"DEVICE\":{\"IP\":\"192.0.2.9\"}}]", "NTD ERROR: INVALID NTD FORMAT."},
        {"{\"DEVICE\":[\"192.0.2.9\"]}", "NTD ERROR: NO DEVICE INFORMATION."},
        {"{\"device\":{\"IP\":\"192.0.2.9\"}}", "NTD ERROR: NO DEVICE INFORMATION."},
        {"{\"DEVICE\":{\"IP\":3221225993}}", "NTD ERROR: NO IP ADDRESS."},
        {"{\"DEVICE\":{\"ip\":\"192.0.2.9\"}}", "NTD ERROR: NO IP ADDRESS."},
        {"{\"DEVICE\":{\"IP\":\" \\t \"}}", "NTD ERROR: IP ADDRESS IS EMPTY."},
        {"{\"DEVICE\":{\"IP\":\"192.0.2.9\\n\"}}", "NTD ERROR: INVALID IP ADDRESS."},
        {"{\"DEVICE\":{\"IP\":\"192.0.2.256\"}}", "NTD ERROR: INVALID IP ADDRESS."},
        {"{\"DEVICE\":{\"IP\":\"receiver.example\"}}", "NTD ERROR: INVALID IP ADDRESS."},
    };
    std::vector<std::shared_ptr<QVDocument>> documents;
    for (const auto& item : faulty) {
        documents.push_back(QVDocument::make());
        EXPECT_TRUE(documents.back()->readFromData(bytes(item.document), QVDocument::kTypeName));
        NoticeRecorder::Notice dialog;
        ASSERT_TRUE(notices.waitFor([](const auto&) { return true; }, &dialog)) << item.document;
        EXPECT_EQ(dialog.name, Names::kShowDialog);
        const std::string* message = dialog.payload.getString(Names::kKeyMessage);
        ASSERT_NE(message, nullptr);
        EXPECT_EQ(*message, platform::LocalizedText::lookup("NTD_FORMAT_ERROR"));
        EXPECT_FALSE(documents.back()->closed());
    }

    // A leading blank and a trailing tab are dropped; the other members are ignored.
    auto good = QVDocument::make();
    const auto readAt = std::chrono::steady_clock::now();
    EXPECT_TRUE(good->readFromData(bytes("{\"V\":1,\"DEVICE\":{\"NAME\":\"Room\",\"IP\":\" 192.0.2.9\\t\"}}"),
                                   QVDocument::kTypeName));
    std::vector<NoticeRecorder::Notice> joined;
    ASSERT_TRUE(platform::dispatch::runMainLoopUntil(
        [&] {
            for (auto& notice : notices.take()) {
                joined.push_back(notice);
            }
            return joined.size() >= 2 && good->closed();
        },
        20s));
    EXPECT_GE(std::chrono::steady_clock::now() - readAt, 1s);
    for (const auto& document : documents) {
        EXPECT_TRUE(document->closed());
    }
    // The core posts its notices from a concurrent queue, so their order is not compared.
    ASSERT_EQ(joined.size(), 2u);
    if (joined[0].name != Names::kHideDialog) {
        std::swap(joined[0], joined[1]);
    }
    EXPECT_EQ(joined[0].name, Names::kHideDialog);
    EXPECT_EQ(joined[1].name, Names::kSearchEnter);
    ASSERT_NE(tokenOf(joined[1]), nullptr);
    EXPECT_EQ(*tokenOf(joined[1]), "192.0.2.9");
    QV::stop();
    std::remove((coretest::CoreTestHome::documents() + "/" + QV::kDebugMarker).c_str());

    const auto lines = testsupport::decipheredLogLines(coretest::CoreTestHome::documents(), QV::kLogName,
                                                       testsupport::TestKeys::configuration().material().logKey());
    const std::vector<std::string> errors = linesWith(lines, "NTD ERROR: ");
    ASSERT_EQ(errors.size(), std::size(faulty));
    for (size_t i = 0; i < errors.size(); ++i) {
        if (faulty[i].error == parseError) {
            EXPECT_EQ(errors[i].back(), '.') << errors[i];
            EXPECT_EQ(errors[i].find(".."), std::string::npos) << errors[i];
            EXPECT_EQ(errors[i].find("NTD ERROR: INVALID"), std::string::npos) << errors[i];
        } else {
            EXPECT_EQ(errors[i], faulty[i].error);
        }
    }
    EXPECT_EQ(linesWith(lines, "OPEN NTD: ").size(), std::size(faulty) + 1);
    EXPECT_EQ(linesWith(lines, "CLOSE NTD.").size(), std::size(faulty) + 1);
    const std::vector<std::string> dumps = linesWith(lines, "NTD: {");
    ASSERT_FALSE(dumps.empty());
    EXPECT_EQ(dumps.back(), "NTD: {\"V\":1,\"DEVICE\":{\"NAME\":\"Room\",\"IP\":\" 192.0.2.9\\t\"}}");
    EXPECT_EQ(uitest::operationTexts(lines, "QUICK-LINK"), std::vector<std::string>{"192.0.2.9"});
}

TEST(QuickJoinDocumentsTest, SetupInstallsTheDocumentTypeAndTheIconForTheUser) {
    testsupport::TempDir home;
    const std::string share = home / "share";
    const std::string environment =
        "HOME=" + testsupport::quote(home.path()) + " XDG_DATA_HOME=" + testsupport::quote(share) +
        " XDG_CONFIG_HOME=" + testsupport::quote(home / "config") + " XDG_DATA_DIRS=/usr/share ";
    const auto installed = testsupport::run(environment + NIMBRA_SOURCE_DIR "/scripts/setup.d/20-desktop-entry 2>&1");
    ASSERT_EQ(installed.exitCode, 0) << installed.output;

    const std::string entry = share + "/applications/nimbra.desktop";
    const auto valid = testsupport::run("desktop-file-validate " + testsupport::quote(entry) + " 2>&1");
    EXPECT_EQ(valid.exitCode, 0) << valid.output;
    EXPECT_EQ(valid.output, "");
    EXPECT_NE(testsupport::readFile(entry).find("Exec=\"" NIMBRA_SOURCE_DIR "/build/app/ui/nimbra\" %f"),
              std::string::npos);
    // The entry's icon, by its name in the user's icon theme, where the program's drawing is installed.
    EXPECT_NE(testsupport::readFile(entry).find("\nIcon=nimbra\n"), std::string::npos);
    EXPECT_EQ(testsupport::readFile(share + "/icons/hicolor/scalable/apps/nimbra.svg"),
              testsupport::readFile(NIMBRA_SOURCE_DIR "/app/ui/resources/icons/nimbra.svg"));

    const std::string document = home / "Room 1.ntd";
    testsupport::writeFile(document, "{\"DEVICE\":{\"IP\":\"192.0.2.9\"}}");
    const auto type = testsupport::run(environment + "XDG_CURRENT_DESKTOP=GNOME xdg-mime query filetype " +
                                       testsupport::quote(document));
    EXPECT_EQ(type.output, "application/x-nimbra-ntd\n");
    const auto handler = testsupport::run(environment + "xdg-mime query default application/x-nimbra-ntd");
    EXPECT_EQ(handler.output, "nimbra.desktop\n");
}

// Runs only as a second launch that a test below starts, with the arguments it names (one a line): hands them over
// and says whether it could.
TEST(QuickJoinDocumentsTest, SecondLaunch) {
    const char* given = std::getenv(kSecondLaunchArguments);
    if (given == nullptr) {
        GTEST_SKIP() << "started by the tests of a second launch";
    }
    std::vector<std::string> texts = {"nimbra"};
    std::istringstream lines(given);
    for (std::string line; std::getline(lines, line);) {
        texts.push_back(line);
    }
    std::vector<char*> arguments;
    for (std::string& text : texts) {
        arguments.push_back(text.data());
    }
    arguments.push_back(nullptr);
    EXPECT_TRUE(QuickJoinDocuments::openOrForward(static_cast<int>(texts.size()), arguments.data()));
}

class SecondLaunchTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
        QuickJoinDocuments::setRaiserForTesting([this] { ++raised; });
        ASSERT_NE(QV::start(), nullptr);
        char program[] = "nimbra";
        char* arguments[] = {program, nullptr};
        // The first launch, without a document: it listens.
        ASSERT_FALSE(QuickJoinDocuments::openOrForward(1, arguments));
    }
    void TearDown() override {
        QuickJoinDocuments::stopListening();
        QV::stop();
        QuickJoinDocuments::setRaiserForTesting({});
        unsetenv("XDG_RUNTIME_DIR");
    }

    // A second launch of this program with the arguments; its exit code and output.
    static testsupport::CommandResult
    launch(const std::vector<std::string>& arguments,
           const std::string& display = std::getenv("DISPLAY") != nullptr ? std::getenv("DISPLAY") : "") {
        std::string lines;
        for (const std::string& argument : arguments) {
            lines += argument + "\n";
        }
        return testsupport::run("DISPLAY=" + testsupport::quote(display) + " " + kSecondLaunchArguments + "=" +
                                testsupport::quote(lines) + " /proc/" + std::to_string(getpid()) +
                                "/exe --gtest_filter=QuickJoinDocumentsTest.SecondLaunch 2>&1");
    }

    testsupport::TempDir runtime;
    int raised = 0;
};

TEST_F(SecondLaunchTest, ASecondLaunchHandsItsDocumentToTheRunningInstance) {
    NoticeRecorder notices({Names::kSearchEnter});
    const std::string document = runtime / "room.ntd";
    testsupport::writeFile(document, "{\"DEVICE\":{\"IP\":\"192.0.2.77\"}}");
    const auto second = launch({document});
    EXPECT_EQ(second.exitCode, 0) << second.output;

    NoticeRecorder::Notice search;
    EXPECT_TRUE(platform::dispatch::runMainLoopUntil(
        [&] { return notices.waitFor([](const auto&) { return true; }, &search, 0ms); }, 20s));
    ASSERT_NE(tokenOf(search), nullptr);
    EXPECT_EQ(*tokenOf(search), "192.0.2.77");
    EXPECT_EQ(raised, 0);
}

// Without a readable document a second launch starts no second program (with its own window and discovery): the
// running instance raises its window, and the launch ends.
TEST_F(SecondLaunchTest, ASecondLaunchWithoutADocumentRaisesTheRunningInstanceAndEnds) {
    NoticeRecorder notices({Names::kSearchEnter, Names::kShowDialog});
    const struct {
        std::vector<std::string> arguments;
        const char* said;
    } cases[] = {
        {{}, ""},
        {{runtime / "missing.ntd"}, "nimbra: no such document: "},
        {{runtime.path()}, "nimbra: no such document: "},
    };
    int launches = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        const auto second = launch(c.arguments);
        EXPECT_EQ(second.exitCode, 0) << second.output;
        EXPECT_NE(second.output.find(c.said), std::string::npos) << second.output;
        ++launches;
        EXPECT_TRUE(platform::dispatch::runMainLoopUntil([&] { return raised == launches; }, 20s));
    }
    EXPECT_TRUE(notices.take().empty()) << "no search, no dialog";

    // An instance on another display is not this desktop's: that launch starts a program of its own.
    EXPECT_NE(launch({}, ":97").exitCode, 0);
    EXPECT_EQ(raised, launches);
}

} // namespace
