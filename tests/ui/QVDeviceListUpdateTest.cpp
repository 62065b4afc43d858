// The device list model's update work: the version check of a description, the package's signature (checked
// against the openssl command line), unpacking with the system's unzip in the application's own folder, the
// hand-over to a recording xdg-open placed first in PATH, and which files are ever removed. Packages are built with
// zip and signed with an RSA key that openssl makes; the whole road runs against a Python HTTPS server on loopback.

#include <gtest/gtest.h>

#include "app/ui/main/QVDeviceList.h"
#include "platform/dispatch/MainLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "source/Utils/KeyMaterial.h"
#include "tests/support/HttpsTestServer.h"
#include "tests/support/MainQueueHeartbeat.h"
#include "tests/support/Shell.h"

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using platform::Bytes;
using platform::Dictionary;
using testsupport::quote;
using testsupport::readFile;
using testsupport::run;
using testsupport::TempDir;
using testsupport::writeFile;
namespace fs = std::filesystem;

const std::string kUser = "tester@update.example";
const std::string kPassword = "update-pass";
constexpr const char* kDescriptionName = "Sollune_macOS.json";

// The log lines the model wrote, errors marked "E ".
class RecordingCore : public QVDeviceList::Core {
public:
    bool detectAudioDriver() override { return true; }
    void setAudioEnabled(bool) override {}
    void logIn(const std::string&, const std::string&) override {}
    void showError(const std::string&) override {}
    void stopThumbnails(const std::string&) override {}
    void disconnect(const std::string&) override {}
    void log(int, const std::string& message) override { note(message); }
    void logError(const std::string& message) override { note("E " + message); }

    std::vector<std::string> lines() {
        std::lock_guard lock(mMutex);
        return mLines;
    }
    bool logged(const std::string& line) {
        const auto all = lines();
        return std::find(all.begin(), all.end(), line) != all.end();
    }
    bool loggedContaining(const std::string& part) {
        const auto all = lines();
        return std::any_of(all.begin(), all.end(),
                           [&](const std::string& line) { return line.find(part) != std::string::npos; });
    }
    bool loggedStartingWith(const std::string& start) {
        const auto all = lines();
        return std::any_of(all.begin(), all.end(), [&](const std::string& line) { return line.rfind(start, 0) == 0; });
    }

private:
    void note(std::string line) {
        std::lock_guard lock(mMutex);
        mLines.push_back(std::move(line));
    }
    std::mutex mMutex;
    std::vector<std::string> mLines;
};

// What reached a window, in order.
class WindowRecorder : public OTAUpdaterListener {
public:
    void onOTAUpdaterError(const platform::net::Error& error) override { events.push_back("error " + error.domain); }
    void onOTAUpdaterGotVersionInformation(const Dictionary&) override { events.push_back("version"); }
    void onOTAUpdaterDownloadBegin(int32_t size) override { events.push_back("begin " + std::to_string(size)); }
    void onOTAUpdaterDownloading(int32_t) override {}
    void onOTAUpdaterDownloadEnd(const Bytes& data) override { events.push_back("end " + std::to_string(data.size())); }
    bool heard(const std::string& start) const {
        return std::any_of(events.begin(), events.end(), [&](const std::string& e) { return e.rfind(start, 0) == 0; });
    }
    std::vector<std::string> events;
};

bool runUntil(const std::function<bool()>& done) {
    return platform::dispatch::runMainLoopUntil(done, std::chrono::seconds(60));
}

std::string base64File(const std::string& path) {
    const auto result = run("base64 -w0 " + quote(path));
    EXPECT_EQ(result.exitCode, 0);
    return result.output;
}

// Folders, the signing key, the recording opener and the HTTPS server, made once for the program. The folders are
// set before the program reads any of them.
struct Bed {
    TempDir home;
    TempDir work;

    Bed() {
        setenv("NIMBRA_CACHE_DIR", (home / "cache").c_str(), 1);
        setenv("NIMBRA_DOWNLOAD_DIR", (home / "Downloads").c_str(), 1);
        setenv("NIMBRA_DOCUMENTS_DIR", (home / "Documents").c_str(), 1);
        setenv("NIMBRA_CONFIG_DIR", (home / "config").c_str(), 1);
        setenv("NIMBRA_CONFIG", (home / "no-such-keys.json").c_str(), 1);
        fs::create_directories(home / "Downloads");
        // RSA 3072 makes signatures of 384 bytes, 512 characters of Base64: the shortest a description may carry.
        const auto made = run("cd " + quote(work.path()) +
                              " && openssl req -x509 -newkey rsa:3072 -noenc -keyout sign.key -out sign.pem -days 2"
                              " -subj '/CN=Nimbra Update Signing' 2>/dev/null"
                              " && openssl x509 -in sign.pem -pubkey -noout >sign.pub");
        EXPECT_EQ(made.exitCode, 0);
        fs::create_directories(work / "bin");
        // With "opener-hold" present it stays, as a generic opener that runs the installer in the foreground does,
        // until the test ends it by the process number it left in "opener-pid".
        writeFile(work / "bin/xdg-open",
                  "#!/bin/sh\nprintf '%s\\n' \"$@\" >>" + quote(work / "opened") + "\necho \"opening $1\"\nif [ -e " +
                      quote(work / "opener-hold") + " ]; then echo $$ >" + quote(work / "opener-pid") +
                      "; exec sleep 600; fi\nexit $(cat " + quote(work / "opener-exit") + " 2>/dev/null || echo 0)\n");
        chmod((work / "bin/xdg-open").c_str(), 0755);
        setenv("PATH", (work / "bin:" + std::string(std::getenv("PATH"))).c_str(), 1);

        auto& shared = testsupport::HttpsTestBed::shared(kUser, kPassword);
        writeFile(work / "update.pass", kPassword + "\n");
        writeFile(work / "keys.json", R"({"updateUrl":")" + shared.server.url("/private") + R"(","updateAccount":")" +
                                          kUser + R"(","updatePasswordFile":"update.pass","updateTrustList":")" +
                                          shared.certificates.caCertificate() +
                                          R"(","updatePackageHosts":["127.0.0.1"],"updatePackageMaxSize":1048576,)" +
                                          R"("updateSigningCertificate":"sign.pem"})");
        chmod((work / "keys.json").c_str(), 0600);
        chmod((work / "update.pass").c_str(), 0600);
        EXPECT_EQ(configuration.load(work / "keys.json"), 0);
        server = &shared.server;
    }

    std::string updateFolder() const { return home / "cache/update"; }

    // A zip holding the given files (name, content), built by zip with the given options; its bytes.
    std::string zip(const std::vector<std::pair<std::string, std::string>>& files, const std::string& options = "") {
        TempDir folder;
        std::string names;
        for (const auto& [name, content] : files) {
            writeFile(folder / name, content);
            names += " " + quote(name);
        }
        EXPECT_EQ(run("cd " + quote(folder.path()) + " && zip -q " + options + " package.zip" + names).exitCode, 0);
        return readFile(folder / "package.zip");
    }

    // The Base64 signature of the bytes, made by openssl with the update-signing key.
    std::string sign(const std::string& bytes) {
        writeFile(work / "signed", bytes);
        EXPECT_EQ(run("openssl dgst -sha256 -sign " + quote(work / "sign.key") + " -out " + quote(work / "signed.sig") +
                      " " + quote(work / "signed"))
                      .exitCode,
                  0);
        return base64File(work / "signed.sig");
    }

    // Whether openssl accepts the signature (Base64) for the bytes.
    bool opensslVerifies(const std::string& bytes, const std::string& signature) {
        writeFile(work / "checked", bytes);
        writeFile(work / "checked.b64", signature);
        run("base64 -d " + quote(work / "checked.b64") + " >" + quote(work / "checked.sig"));
        return run("openssl dgst -sha256 -verify " + quote(work / "sign.pub") + " -signature " +
                   quote(work / "checked.sig") + " " + quote(work / "checked") + " 2>&1")
                   .output == "Verified OK\n";
    }

    std::vector<std::string> opened() const {
        std::vector<std::string> lines;
        std::istringstream text(readFile(work / "opened"));
        for (std::string line; std::getline(text, line);) {
            lines.push_back(line);
        }
        return lines;
    }

    PLX::KeyMaterial configuration;
    testsupport::HttpsTestServer* server = nullptr;
};

Bed* bed = nullptr;

Bytes bytesOf(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

Dictionary description(const std::string& fileName, const std::string& signature, const std::string& version = "1.2.4",
                       int64_t build = 46) {
    return Dictionary{{"filename", fileName},
                      {"signature", signature},
                      {"version", version},
                      {"buildNumber", build},
                      {"url", bed->server->url("/" + fileName)}};
}

std::vector<std::string> filesUnder(const std::string& folder) {
    std::vector<std::string> found;
    std::error_code error;
    for (const auto& entry : fs::recursive_directory_iterator(folder, error)) {
        found.push_back(fs::relative(entry.path(), folder).string());
    }
    std::sort(found.begin(), found.end());
    return found;
}

class QVDeviceListUpdateTest : public ::testing::Test {
protected:
    // Installs as a window does and runs the main queue until the model answers.
    bool install() {
        std::optional<bool> opened;
        model->installOTAUpdate([&opened](bool answer) { opened = answer; });
        EXPECT_TRUE(runUntil([&] { return opened.has_value(); }));
        return opened.value_or(false);
    }

    static void SetUpTestSuite() {
        if (bed == nullptr) {
            bed = new Bed;
        }
    }

    void SetUp() override {
        core = std::make_shared<RecordingCore>();
        model = std::make_unique<QVDeviceList>(core, &bed->configuration);
        model->setRunningVersion("1.2.3", "45");
        window = std::make_shared<WindowRecorder>();
        model->addOTAListener(window);
        fs::remove(bed->work / "opened");
        fs::remove(bed->work / "opener-exit");
    }
    void TearDown() override {
        model.reset();
        std::error_code ignored;
        fs::remove_all(bed->updateFolder(), ignored);
        platform::UserDefaults::standard().remove("SettingsDmgFilePath");
    }

    // Hands the model a description and then the package's bytes as the update client would, and waits until the
    // windows heard of the download's end.
    void deliver(const Dictionary& information, const std::string& package) {
        model->ota().listener()->onOTAUpdaterGotVersionInformation(information);
        model->ota().listener()->onOTAUpdaterDownloadEnd(bytesOf(package));
        ASSERT_TRUE(runUntil([&] { return window->heard("end "); }));
    }

    std::shared_ptr<RecordingCore> core;
    std::unique_ptr<QVDeviceList> model;
    std::shared_ptr<WindowRecorder> window;
};

TEST_F(QVDeviceListUpdateTest, AVerifiedPackageIsFetchedUnpackedInAPrivateFolderAndHandedToTheOpener) {
    const std::string content = testsupport::randomText(20000, 7);
    const std::string package = bed->zip({{"NIMBRA App-v1.2.4.deb", content}, {"README", "notes"}});
    const std::string signature = bed->sign(package);
    ASSERT_TRUE(bed->opensslVerifies(package, signature));
    bed->server->put("Nimbra-1.2.4.zip", package);
    bed->server->put(kDescriptionName, R"({"filename":"Nimbra-1.2.4.zip","signature":")" + signature +
                                           R"(","version":"1.2.4","buildNumber":46,"url":")" +
                                           bed->server->url("/Nimbra-1.2.4.zip") + R"("})");

    model->setUp();
    model->ota().check();
    ASSERT_TRUE(runUntil([&] { return window->heard("version") || window->heard("error"); }));
    ASSERT_EQ(model->otaVersionCheckResult(), 1) << testing::PrintToString(core->lines());
    EXPECT_EQ(model->otaVersion(), "1.2.4");
    EXPECT_TRUE(core->logged("OTA: VERSION 1.2.4.46"));

    model->ota().download();
    ASSERT_TRUE(runUntil([&] { return window->heard("end ") || window->heard("error"); }));
    EXPECT_TRUE(window->heard("begin " + std::to_string(package.size())));
    EXPECT_EQ(model->otaDownloadIndicatorValue(), 100.0);
    EXPECT_TRUE(model->otaVerifyResult());
    ASSERT_TRUE(model->otaDmgUrl()) << testing::PrintToString(core->lines());
    const std::string unpacked = *model->otaDmgUrl();
    EXPECT_EQ(fs::path(unpacked).parent_path().parent_path(), fs::path(bed->updateFolder()));
    EXPECT_EQ(fs::path(unpacked).filename(), "NIMBRA App-v1.2.4.deb");
    EXPECT_EQ(readFile(unpacked), content);
    EXPECT_EQ(fs::status(bed->updateFolder()).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_TRUE(fs::exists(bed->updateFolder() + "/Nimbra-1.2.4.zip"));
    EXPECT_TRUE(filesUnder(bed->home / "Downloads").empty()) << "nothing lands in the user's Downloads";
    EXPECT_TRUE(core->loggedContaining("unzip -o " + bed->updateFolder() + "/Nimbra-1.2.4.zip\nSHELL OUTPUT: "));
    EXPECT_TRUE(core->logged("OTA: DMG - " + unpacked));

    EXPECT_TRUE(install());
    EXPECT_EQ(bed->opened(), std::vector<std::string>{unpacked}) << "one argument: the package's path";
    EXPECT_FALSE(fs::exists(bed->updateFolder() + "/Nimbra-1.2.4.zip")) << "the downloaded zip is dropped";
    EXPECT_EQ(platform::UserDefaults::standard().stringForKey("SettingsDmgFilePath"), unpacked);

    // The next start removes what was opened, and forgets it.
    removePreviousDmgFile();
    EXPECT_FALSE(fs::exists(unpacked));
    EXPECT_FALSE(platform::UserDefaults::standard().stringForKey("SettingsDmgFilePath"));
}

TEST_F(QVDeviceListUpdateTest, ATamperedPackageWritesNothingAndOpensNothing) {
    const std::string package = bed->zip({{"NIMBRA App-v1.2.4.deb", testsupport::randomText(5000, 3)}});
    const std::string signature = bed->sign(package);
    std::string tampered = package;
    tampered[tampered.size() / 2] ^= 0x01;
    EXPECT_FALSE(bed->opensslVerifies(tampered, signature));

    deliver(description("Nimbra-1.2.4.zip", signature), tampered);
    EXPECT_FALSE(model->otaVerifyResult());
    EXPECT_FALSE(model->verifyUpdateSignature(bytesOf(tampered)));
    EXPECT_TRUE(model->verifyUpdateSignature(bytesOf(package))) << "the same check accepts the untouched package";
    EXPECT_TRUE(core->logged("E OTA: VERIFICATION ERROR."));
    EXPECT_FALSE(model->otaDmgUrl());
    EXPECT_TRUE(filesUnder(bed->updateFolder()).empty());
    EXPECT_FALSE(install());
    EXPECT_TRUE(bed->opened().empty());
}

TEST_F(QVDeviceListUpdateTest, SignatureTextsThatAreNotWholeBase64AreNeverVerified) {
    const std::string package = bed->zip({{"NIMBRA App-v1.2.4.deb", "x"}});
    const std::string signature = bed->sign(package);
    for (const std::string& text : {signature + "A", signature.substr(0, signature.size() - 4), std::string("====")}) {
        model->setOtaInfo(Dictionary{{"signature", text}});
        EXPECT_FALSE(model->verifyUpdateSignature(bytesOf(package))) << text.size();
    }
    model->setOtaInfo(Dictionary{{"signature", 7}});
    EXPECT_FALSE(model->verifyUpdateSignature(bytesOf(package)));
}

TEST_F(QVDeviceListUpdateTest, UnpackingFindsOnlyANewerApplicationPackage) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> files;
        std::string zipOptions;
        const char* found;     // the package expected, or null
        const char* errorLine; // the error logged when none is found
    };
    const std::vector<Case> cases = {
        {"stored, not compressed", {{"NIMBRA App-v1.3.0.deb", "stored"}}, "-0", "NIMBRA App-v1.3.0.deb", nullptr},
        {"a newer build of the same release",
         {{"NIMBRA App-v1.2.3.46.deb", "x"}},
         "",
         "NIMBRA App-v1.2.3.46.deb",
         nullptr},
        {"no -v after the name", {{"NIMBRA App1.3.0.deb", "x"}}, "", nullptr, "E OTA: DMG FILE IS NOT EXIST."},
        {"another suffix", {{"NIMBRA App-v1.3.0.rpm", "x"}}, "", nullptr, "E OTA: DMG FILE IS NOT EXIST."},
        {"the running release again",
         {{"NIMBRA App-v1.2.3.deb", "x"}},
         "",
         nullptr,
         "E OTA: PACKAGE IS NOT NEWER THAN THE RUNNING VERSION. NIMBRA App-v1.2.3.deb"},
        {"an older release",
         {{"NIMBRA App-v1.1.9.deb", "x"}},
         "",
         nullptr,
         "E OTA: PACKAGE IS NOT NEWER THAN THE RUNNING VERSION. NIMBRA App-v1.1.9.deb"},
        {"a version that is no number",
         {{"NIMBRA App-vnext.deb", "x"}},
         "",
         nullptr,
         "E OTA: PACKAGE IS NOT NEWER THAN THE RUNNING VERSION. NIMBRA App-vnext.deb"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        const std::string package = bed->zip(c.files, c.zipOptions);
        deliver(description("Nimbra.zip", bed->sign(package)), package);
        EXPECT_TRUE(model->otaVerifyResult());
        if (c.found != nullptr) {
            ASSERT_TRUE(model->otaDmgUrl());
            EXPECT_EQ(fs::path(*model->otaDmgUrl()).filename(), c.found);
        } else {
            EXPECT_FALSE(model->otaDmgUrl());
            EXPECT_TRUE(core->logged(c.errorLine)) << testing::PrintToString(core->lines());
            EXPECT_FALSE(install());
        }
    }

    // Signed bytes that are no zip: the unpacker fails and nothing is taken from its output.
    TearDown();
    SetUp();
    const std::string notZip = "inflating: NIMBRA App-v9.0.0.deb\n";
    deliver(description("Nimbra.zip", bed->sign(notZip)), notZip);
    EXPECT_TRUE(core->logged("E OTA: FAIL TO UNZIP FILE."));
    EXPECT_FALSE(model->otaDmgUrl());
}

TEST_F(QVDeviceListUpdateTest, InstallAnswersFalseWhenTheOpenerFailsOrThePackageIsGone) {
    const std::string package = bed->zip({{"NIMBRA App-v2.0.0.deb", "new"}});
    deliver(description("Nimbra.zip", bed->sign(package)), package);
    ASSERT_TRUE(model->otaDmgUrl());

    writeFile(bed->work / "opener-exit", "3");
    EXPECT_FALSE(install());
    EXPECT_EQ(bed->opened().size(), 1u);
    EXPECT_TRUE(core->logged("E OTA: FAIL TO OPEN PACKAGE."));

    fs::remove(bed->work / "opened");
    fs::remove(bed->work / "opener-exit");
    platform::UserDefaults::standard().remove("SettingsDmgFilePath");
    fs::remove(*model->otaDmgUrl());
    EXPECT_FALSE(install());
    EXPECT_TRUE(bed->opened().empty());
    EXPECT_FALSE(platform::UserDefaults::standard().stringForKey("SettingsDmgFilePath")) << "nothing is stored";
}

// A generic opener runs the installer in the foreground until the user is done with it. The main queue keeps
// beating meanwhile (each beat waits less than 100 ms), and the model answers within kOpenSettle, plus a margin for
// starting the opener on a loaded machine: the installer is open.
TEST_F(QVDeviceListUpdateTest, AnOpenerThatStaysInTheForegroundNeverHoldsTheMainQueue) {
    const std::string package = bed->zip({{"NIMBRA App-v2.0.0.deb", "new"}});
    deliver(description("Nimbra.zip", bed->sign(package)), package);
    ASSERT_TRUE(model->otaDmgUrl());
    writeFile(bed->work / "opener-hold", "");

    testsupport::MainQueueHeartbeat heartbeat;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(install());
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(heartbeat.longestAnswer(), std::chrono::milliseconds(100));
    EXPECT_GE(took, QVDeviceList::kOpenSettle) << "the opener is given its time to fail";
    EXPECT_LT(took, QVDeviceList::kOpenSettle + std::chrono::seconds(5)) << "a bound that only catches a hang";
    EXPECT_EQ(bed->opened(), std::vector<std::string>{*model->otaDmgUrl()});
    EXPECT_TRUE(core->loggedContaining("\nSHELL OUTPUT: opening " + *model->otaDmgUrl()))
        << testing::PrintToString(core->lines());
    EXPECT_FALSE(core->logged("E OTA: FAIL TO OPEN PACKAGE."));

    // The installer ends after the answer; it leaves no process behind.
    const pid_t installer = std::stoi(readFile(bed->work / "opener-pid"));
    fs::remove(bed->work / "opener-hold");
    ASSERT_EQ(::kill(installer, SIGTERM), 0);
    EXPECT_TRUE(runUntil([&] { return ::kill(installer, 0) != 0; })) << "reaped once it ended";
}

TEST_F(QVDeviceListUpdateTest, VersionChecksFollowTheRunningReleaseAndTheDescription) {
    const std::string signature(512, 'A');
    struct Case {
        const char* what;
        std::string running;
        Dictionary information;
        int32_t result;
        const char* line; // a line the check must log, or null
    };
    const std::vector<Case> cases = {
        {"same version and build", "1.2.3", description("u.zip", signature, "1.2.3", 45), 0, "OTA: VERSION 1.2.3.45"},
        {"a later build", "1.2.3", description("u.zip", signature, "1.2.3", 46), 1, nullptr},
        {"a later minor", "1.2.3", description("u.zip", signature, "1.3", 1), 1, "OTA: VERSION 1.3.-1.1"},
        {"no patch counts as -1", "1.2.3", description("u.zip", signature, "1.2", 99), 0, nullptr},
        {"empty pieces are dropped", "1.2.3", description("u.zip", signature, "2..0", 0), 1, "OTA: VERSION 2.0.-1.0"},
        {"a running release of two pieces", "1.2", description("u.zip", signature), -1, "E OTA: NO AVAILABLE VERSION"},
        {"a file name in capitals", "1.2.3", description("update.ZIP", signature), -1,
         "E OTA: INCORRECT FILENAME update.ZIP"},
        {"a file name with a folder", "1.2.3", description("a/b.zip", signature), -1,
         "E OTA: INCORRECT FILENAME a/b.zip"},
        {"a signature of 511 characters", "1.2.3", description("u.zip", signature.substr(1)), -1, nullptr},
        {"a version that is no number", "1.2.3", description("u.zip", signature, "1.x.3"), -1,
         "E OTA: NO AVAILABLE VERSION"},
        {"no file name", "1.2.3", Dictionary{{"signature", signature}, {"version", "9.0.0"}}, -1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        model->setRunningVersion(c.running, "45");
        model->ota().listener()->onOTAUpdaterGotVersionInformation(c.information);
        EXPECT_EQ(model->otaVersionCheckResult(), c.result);
        EXPECT_EQ(window->events, std::vector<std::string>{"version"}) << "every answer reaches the windows";
        if (c.line != nullptr) {
            EXPECT_TRUE(core->logged(c.line)) << testing::PrintToString(core->lines());
        }
        EXPECT_EQ(model->otaVersion().has_value(), c.result == 1);
    }

    // A 511-character signature ends the check silently; one more character goes on to the comparison.
    TearDown();
    SetUp();
    model->ota().listener()->onOTAUpdaterGotVersionInformation(description("u.zip", signature.substr(1)));
    EXPECT_FALSE(core->loggedStartingWith("OTA: VERSION"));
    EXPECT_FALSE(core->loggedStartingWith("E "));
    // A missing version offers -1.-1.-1, so nothing newer.
    Dictionary noVersion = description("u.zip", signature);
    noVersion.erase("version");
    model->ota().listener()->onOTAUpdaterGotVersionInformation(noVersion);
    EXPECT_EQ(model->otaVersionCheckResult(), 0);
    EXPECT_TRUE(core->logged("OTA: VERSION -1.-1.-1.46"));
}

TEST_F(QVDeviceListUpdateTest, FilesOutsideTheUpdateFolderOrNotWrittenByThisProcessAreNeverRemoved) {
    const std::string downloads = bed->home / "Downloads";
    for (const char* name : {"victim.txt", "victim.zip"}) {
        writeFile(downloads + "/" + name, "the user's own");
    }
    fs::create_directories(bed->updateFolder());
    writeFile(bed->updateFolder() + "/victim.zip", "left by someone else");

    // Descriptions naming the files, one without a signature (whose package would be dropped), then errors.
    model->ota().listener()->onOTAUpdaterGotVersionInformation(description("victim.txt", std::string(512, 'A')));
    EXPECT_TRUE(core->logged("E OTA: INCORRECT FILENAME victim.txt"));
    model->ota().listener()->onOTAUpdaterError({"HttpResponse", 500, "failed"});
    model->ota().listener()->onOTAUpdaterGotVersionInformation(Dictionary{{"filename", "victim.zip"}});
    EXPECT_TRUE(core->logged("E OTA: SIGNATURE ERROR"));
    model->ota().listener()->onOTAUpdaterError({"HttpResponse", 500, "failed"});
    EXPECT_FALSE(install());
    model->removeDownloadedFile("../Downloads/victim.txt");
    EXPECT_EQ(readFile(downloads + "/victim.txt"), "the user's own");
    EXPECT_EQ(readFile(downloads + "/victim.zip"), "the user's own");
    EXPECT_EQ(readFile(bed->updateFolder() + "/victim.zip"), "left by someone else");

    // A package this process wrote goes at an update error.
    const std::string package = bed->zip({{"NIMBRA App-v2.0.0.deb", "new"}});
    deliver(description("mine.zip", bed->sign(package)), package);
    ASSERT_TRUE(fs::exists(bed->updateFolder() + "/mine.zip"));
    model->ota().listener()->onOTAUpdaterError({"HttpResponse", 500, "failed"});
    EXPECT_FALSE(fs::exists(bed->updateFolder() + "/mine.zip"));
    EXPECT_EQ(model->otaVersionCheckResult(), -1);
    EXPECT_FALSE(model->otaVerifyResult());

    // At start-up a stored path is removed only inside the update folder and only for an application package.
    auto& defaults = platform::UserDefaults::standard();
    writeFile(downloads + "/NIMBRA App-v9.0.0.deb", "the user's own");
    const std::string unpacking = bed->updateFolder() + "/unpack-abcdef";
    fs::create_directories(unpacking + "/__MACOSX");
    writeFile(unpacking + "/notes.txt", "kept");
    for (const std::string& stored : {downloads + "/NIMBRA App-v9.0.0.deb", unpacking + "/notes.txt",
                                      bed->updateFolder() + "/unpack-abcdef/../../../Downloads/victim.txt"}) {
        defaults.set("SettingsDmgFilePath", platform::Value(stored));
        removePreviousDmgFile();
        EXPECT_FALSE(defaults.stringForKey("SettingsDmgFilePath")) << stored;
    }
    EXPECT_TRUE(fs::exists(downloads + "/NIMBRA App-v9.0.0.deb"));
    EXPECT_TRUE(fs::exists(downloads + "/victim.txt"));
    EXPECT_TRUE(fs::exists(unpacking + "/notes.txt"));
    EXPECT_TRUE(fs::exists(unpacking + "/__MACOSX"));

    // A missing package still takes the "__MACOSX" folder beside its path.
    defaults.set("SettingsDmgFilePath", platform::Value(unpacking + "/NIMBRA App-v9.0.0.deb"));
    removePreviousDmgFile();
    EXPECT_FALSE(fs::exists(unpacking + "/__MACOSX"));
    EXPECT_TRUE(fs::exists(unpacking + "/notes.txt"));
    EXPECT_FALSE(defaults.stringForKey("SettingsDmgFilePath"));
}

TEST_F(QVDeviceListUpdateTest, AServerThatIsDownEndsTheCheckWithAnErrorForTheWindows) {
    TempDir folder;
    writeFile(folder / "keys.json", R"({"updateUrl": "https://127.0.0.1:1/ota"})");
    PLX::KeyMaterial down;
    ASSERT_EQ(down.load(folder / "keys.json"), 0);
    auto offline = std::make_unique<QVDeviceList>(core, &down);
    offline->addOTAListener(window);
    offline->setUp();
    offline->ota().check();
    ASSERT_TRUE(runUntil([&] { return !window->events.empty(); }));
    EXPECT_TRUE(window->heard("error "));
    EXPECT_EQ(offline->otaVersionCheckResult(), -1);
    EXPECT_TRUE(core->loggedStartingWith("E OTA: "));
}

TEST_F(QVDeviceListUpdateTest, TheSettingsReadTheirTypedDefaults) {
    auto& defaults = platform::UserDefaults::standard();
    defaults.remove("SettingsAutoProjection");
    defaults.remove("SettingsAutoCheck");
    EXPECT_FALSE(getSettingsAutoProjection());
    EXPECT_TRUE(getSettingsAutoCheck());
    defaults.set("SettingsAutoProjection", platform::Value("yes"));
    defaults.set("SettingsAutoCheck", platform::Value(0));
    EXPECT_FALSE(getSettingsAutoProjection()) << "another type counts as absent";
    EXPECT_TRUE(getSettingsAutoCheck());
    defaults.set("SettingsAutoProjection", platform::Value(true));
    defaults.set("SettingsAutoCheck", platform::Value(false));
    EXPECT_TRUE(getSettingsAutoProjection());
    EXPECT_FALSE(getSettingsAutoCheck());
}

} // namespace
