// The update client against a Python HTTPS server on loopback with a CA made for the test: checks, downloads,
// refusals, cancel, the test marker, and what reaches the log and the error texts.

#include <gtest/gtest.h>

#include "app/core/OTAUpdater.h"
#include "platform/dispatch/MainLoop.h"
#include "source/Utils/ErrorCode.h"
#include "source/Utils/KeyMaterial.h"
#include "source/Utils/Logger.h"
#include "tests/support/HttpsTestServer.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using platform::net::Error;
using testsupport::HttpsTestServer;
using testsupport::quote;
using testsupport::randomText;
using testsupport::TempDir;
using testsupport::TestCertificates;

namespace {

constexpr auto kEventually = std::chrono::seconds(30);
const std::string kUser = "tester@update.example";
const std::string kPassword = "p:ss w@rd/%40";
constexpr const char* kDescription = "NimbraClient_macOS.json";
constexpr const char* kTestDescription = "TEST_NimbraClient_macOS.json";

// Everything the client reported, on which thread, and whether an error text ever held the account.
class Recorder : public OTAUpdaterListener {
public:
    void onOTAUpdaterError(const Error& error) override {
        note("error");
        errors.push_back(error);
        EXPECT_EQ(error.description.find(kUser), std::string::npos);
        EXPECT_EQ(error.description.find(kPassword), std::string::npos);
    }
    void onOTAUpdaterGotVersionInformation(const platform::Dictionary& information) override {
        note("version");
        versions.push_back(information);
    }
    void onOTAUpdaterDownloadBegin(int32_t size) override {
        note("begin");
        begins.push_back(size);
    }
    void onOTAUpdaterDownloading(int32_t bytes) override {
        note("downloading");
        progress.push_back(bytes);
    }
    void onOTAUpdaterDownloadEnd(const platform::Bytes& data) override {
        note("end");
        ends.push_back(data);
    }

    size_t count(const std::string& event) const { return std::count(events.begin(), events.end(), event); }

    std::vector<std::string> events;
    std::vector<Error> errors;
    std::vector<platform::Dictionary> versions;
    std::vector<int32_t> begins;
    std::vector<int32_t> progress;
    std::vector<platform::Bytes> ends;

private:
    void note(const char* event) {
        EXPECT_TRUE(platform::dispatch::isMainThread()) << event;
        events.push_back(event);
    }
};

// What a test's configuration differs in; empty texts stand for the test server's own.
struct Service {
    std::string ca;
    std::string updateUrl;
    std::string password = kPassword;
    int64_t maxPackageSize = 1024 * 1024;
};

bool runUntil(const std::function<bool()>& done) {
    return platform::dispatch::runMainLoopUntil(done, kEventually);
}

class OTAUpdaterTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        documents = new TempDir;
        setenv("NIMBRA_DOCUMENTS_DIR", documents->path().c_str(), 1);
        auto& bed = testsupport::HttpsTestBed::shared(kUser, kPassword);
        certificates = &bed.certificates;
        otherCertificates = &bed.otherCertificates;
        server = &bed.server;
    }
    static void TearDownTestSuite() { delete documents; }

    // A configuration file as the application reads it (mode 0600), loaded; it lives as long as the test.
    const PLX::KeyMaterial& configuration(const Service& setup = Service()) {
        const std::string folder = mConfigFolder / std::to_string(mConfigurations.size());
        const std::string ca = setup.ca.empty() ? certificates->caCertificate() : setup.ca;
        const std::string updateUrl = setup.updateUrl.empty() ? server->url("/private") : setup.updateUrl;
        std::filesystem::create_directory(folder);
        testsupport::writeFile(folder + "/update.pass", setup.password + "\n");
        testsupport::writeFile(folder + "/keys.json",
                               R"({"updateUrl":")" + updateUrl + R"(","updateAccount":")" + kUser +
                                   R"(","updatePasswordFile":"update.pass","updateTrustList":")" + ca +
                                   R"(","updatePackageHosts":["127.0.0.1"],"updatePackageMaxSize":)" +
                                   std::to_string(setup.maxPackageSize) + "}");
        chmod((folder + "/keys.json").c_str(), 0600);
        chmod((folder + "/update.pass").c_str(), 0600);
        auto material = std::make_unique<PLX::KeyMaterial>();
        EXPECT_EQ(material->load(folder + "/keys.json"), PLX::eErrorCodeSuccess);
        mConfigurations.push_back(std::move(material));
        return *mConfigurations.back();
    }

    std::unique_ptr<OTAUpdater> updater(const PLX::KeyMaterial& material, std::shared_ptr<Recorder>& recorder) {
        auto client = std::make_unique<OTAUpdater>(material);
        recorder = std::make_shared<Recorder>();
        client->setListener(recorder);
        return client;
    }

    // Serves a description naming the package address; its text.
    static std::string describe(const std::string& url, const std::string& name = kDescription,
                                const std::string& version = "2.0.1") {
        const std::string text = R"({"version":")" + version + R"(","buildNumber":7,"filename":"Nimbra.zip",)" +
                                 R"("signature":"c2ln","url":")" + url + R"("})";
        server->put(name, text);
        return text;
    }

    // Checks, and answers whether the description arrived.
    static bool checked(OTAUpdater& client, Recorder& recorder) {
        const size_t before = recorder.versions.size() + recorder.errors.size();
        client.check();
        return runUntil([&] { return recorder.versions.size() + recorder.errors.size() > before; }) &&
               recorder.errors.empty();
    }

    static size_t requestsFor(const std::string& prefix) {
        const auto all = server->requests();
        return std::count_if(all.begin(), all.end(),
                             [&](const std::string& line) { return line.rfind(prefix, 0) == 0; });
    }

    static TempDir* documents;
    static TestCertificates* certificates;
    static TestCertificates* otherCertificates;
    static HttpsTestServer* server;

    TempDir mConfigFolder;
    std::vector<std::unique_ptr<PLX::KeyMaterial>> mConfigurations;
};

TempDir* OTAUpdaterTest::documents = nullptr;
TestCertificates* OTAUpdaterTest::certificates = nullptr;
TestCertificates* OTAUpdaterTest::otherCertificates = nullptr;
HttpsTestServer* OTAUpdaterTest::server = nullptr;

TEST_F(OTAUpdaterTest, ADoubleCheckSendsOneRequestAndReportsTheDescription) {
    const std::string text = describe(server->url("/package.zip"));
    std::shared_ptr<Recorder> recorder;
    auto client = updater(configuration(), recorder);
    EXPECT_EQ(client->prefix(), "https");
    EXPECT_EQ(client->hostname(), "127.0.0.1:" + std::to_string(server->port()) + "/private");
    EXPECT_TRUE(client->canCheck());
    const size_t before = requestsFor("GET /private/");

    client->check();
    EXPECT_TRUE(client->isChecking());
    client->check();
    ASSERT_TRUE(runUntil([&] { return !recorder->versions.empty() || !recorder->errors.empty(); }));
    platform::dispatch::runMainLoopFor(std::chrono::milliseconds(300));

    ASSERT_TRUE(recorder->errors.empty()) << recorder->errors[0].description;
    EXPECT_EQ(recorder->versions.size(), 1u);
    EXPECT_EQ(requestsFor("GET /private/"), before + 1);
    EXPECT_EQ(server->requests().back(), "GET /private/NimbraClient_macOS.json auth=ok");
    EXPECT_FALSE(client->isChecking());
    EXPECT_FALSE(client->isDownloading());
    const platform::Dictionary& description = recorder->versions[0];
    ASSERT_NE(description.getString("url"), nullptr);
    EXPECT_EQ(*description.getString("url"), server->url("/package.zip"));
    EXPECT_EQ(*description.getString("version"), "2.0.1");
    EXPECT_EQ(description.getInt("buildNumber"), 7);
    // The description's own bytes are reported as progress too, up to its whole length.
    ASSERT_FALSE(recorder->progress.empty());
    EXPECT_EQ(recorder->progress.back(), static_cast<int32_t>(text.size()));
    EXPECT_EQ(recorder->count("begin"), 0u);
}

TEST_F(OTAUpdaterTest, AFailedCheckReportsWhyAndLeavesTheClientIdle) {
    struct Case {
        const char* name;
        std::string description; // served under the description's name; empty: none
        Service setup;
        std::string prefix; // empty: the configured one
        std::optional<std::string> hostname;
        std::string domain;
        int64_t code;
        bool reachesServer = true;
    };
    const auto withCA = [](const std::string& ca) {
        Service setup;
        setup.ca = ca;
        return setup;
    };
    const auto withPassword = [](const std::string& password) {
        Service setup;
        setup.password = password;
        return setup;
    };
    const Case cases[] = {
        {"no description", "", {}, "", {}, "HttpResponse", 404},
        {"wrong password", "{}", withPassword("wrong"), "", {}, "HttpResponse", 401},
        {"not JSON", "version 2", {}, "", {}, "Json", PLX::eErrorCodeInvalid},
        {"an array, not an object", R"([{"url":"x"}])", {}, "", {}, "Json", PLX::eErrorCodeInvalid},
        {"a description over its limit",
         R"({"pad":")" + std::string(70 * 1024, 'x') + R"("})",
         {},
         "",
         {},
         platform::net::kErrorDomain,
         platform::net::kErrorDataLengthExceedsMaximum},
        {"a server of another CA",
         "{}",
         withCA(otherCertificates->caCertificate()),
         "",
         {},
         platform::net::kErrorDomain,
         platform::net::kErrorServerCertificateUntrusted,
         false},
        {"plain http", "{}", {}, "http", {}, platform::net::kErrorDomain, platform::net::kErrorUnsupportedURL, false},
        {"ftp", "{}", {}, "ftp", {}, platform::net::kErrorDomain, platform::net::kErrorUnsupportedURL, false},
        {"no update host", "{}", {}, "", "", platform::net::kErrorDomain, platform::net::kErrorUnsupportedURL, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(server->put(kDescription, ""));
        if (!c.description.empty()) {
            server->put(kDescription, c.description);
        }
        std::shared_ptr<Recorder> recorder;
        auto client = updater(configuration(c.setup), recorder);
        if (!c.prefix.empty()) {
            client->setPrefix(c.prefix);
        }
        if (c.hostname) {
            client->setHostname(*c.hostname);
        }
        const size_t before = server->requests().size();
        EXPECT_FALSE(checked(*client, *recorder));
        ASSERT_EQ(recorder->errors.size(), 1u);
        EXPECT_EQ(recorder->errors[0].domain, c.domain);
        EXPECT_EQ(recorder->errors[0].code, c.code) << recorder->errors[0].description;
        EXPECT_EQ(recorder->versions.size(), 0u);
        EXPECT_FALSE(client->isChecking());
        EXPECT_TRUE(client->canCheck());
        EXPECT_EQ(server->requests().size(), before + (c.reachesServer ? 1 : 0));
    }
}

TEST_F(OTAUpdaterTest, ADownloadDeliversThePackageAsTheServerHoldsIt) {
    const std::string package = server->put("package.zip", randomText(600 * 1024, 1));
    describe(server->url("/package.zip?chunk=65536"));
    std::shared_ptr<Recorder> recorder;
    auto client = updater(configuration(), recorder);
    ASSERT_TRUE(checked(*client, *recorder));
    recorder->progress.clear();

    client->download();
    EXPECT_TRUE(client->isDownloading());
    EXPECT_FALSE(client->canCheck());
    ASSERT_TRUE(runUntil([&] { return !recorder->ends.empty() || !recorder->errors.empty(); }));
    ASSERT_TRUE(recorder->errors.empty()) << recorder->errors[0].description;
    EXPECT_EQ(recorder->begins, std::vector<int32_t>{600 * 1024});
    EXPECT_GT(recorder->progress.size(), 1u);
    EXPECT_TRUE(std::is_sorted(recorder->progress.begin(), recorder->progress.end()));
    EXPECT_EQ(recorder->progress.back(), 600 * 1024);
    EXPECT_EQ(server->requests().back(), "GET /package.zip?chunk=65536 auth=none");

    TempDir dir;
    const auto& bytes = recorder->ends[0];
    testsupport::writeFile(dir / "received.zip", bytes.data(), bytes.size());
    const auto sum = [](const std::string& file) {
        return testsupport::run("sha256sum < " + quote(file)).output.substr(0, 64);
    };
    EXPECT_EQ(sum(dir / "received.zip"), sum(package));
    // A finished download stays marked until the application installs it and ends.
    EXPECT_TRUE(client->isDownloading());
    EXPECT_FALSE(client->canCheck());
}

TEST_F(OTAUpdaterTest, PackagesThatAreRefused) {
    server->put("package.zip", randomText(20 * 1024, 2));
    server->put("large.zip", randomText(300 * 1024, 3));
    const std::string port = std::to_string(server->port());
    struct Case {
        const char* name;
        std::string url; // empty: the description names none
        std::string domain;
        int64_t code;
        size_t requests; // that reach the server for the package
        bool begins = false;
    };
    const Case cases[] = {
        {"no announced size", server->url("/package.zip?nolength"), "", -1, 1},
        {"plain http", "http://127.0.0.1:" + port + "/package.zip", platform::net::kErrorDomain,
         platform::net::kErrorUnsupportedURL, 0},
        {"ftp", "ftp://127.0.0.1:" + port + "/package.zip", platform::net::kErrorDomain,
         platform::net::kErrorUnsupportedURL, 0},
        {"a host not listed", server->url("/package.zip", "localhost"), platform::net::kErrorDomain,
         platform::net::kErrorHostNotAllowed, 0},
        {"a redirect to a host not listed", server->url("/redirect?to=" + server->url("/package.zip", "localhost")),
         platform::net::kErrorDomain, platform::net::kErrorHostNotAllowed, 1},
        {"larger than the configured limit", server->url("/large.zip"), platform::net::kErrorDomain,
         platform::net::kErrorDataLengthExceedsMaximum, 1},
        {"no address at all", "", platform::net::kErrorDomain, platform::net::kErrorUnsupportedURL, 0},
        {"fewer bytes than announced", server->url("/package.zip?length=30000"), platform::net::kErrorDomain,
         platform::net::kErrorNetworkConnectionLost, 1, true},
    };
    Service small;
    small.maxPackageSize = 100 * 1024;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.url.empty()) {
            server->put(kDescription, R"({"version":"2.0.1"})");
        } else {
            describe(c.url);
        }
        std::shared_ptr<Recorder> recorder;
        auto client = updater(configuration(small), recorder);
        ASSERT_TRUE(checked(*client, *recorder));
        const size_t before = server->requests().size();
        client->download();
        ASSERT_TRUE(runUntil([&] { return !recorder->errors.empty() || !recorder->ends.empty(); }));
        ASSERT_EQ(recorder->errors.size(), 1u);
        EXPECT_EQ(recorder->errors[0].domain, c.domain);
        EXPECT_EQ(recorder->errors[0].code, c.code) << recorder->errors[0].description;
        EXPECT_EQ(recorder->count("begin"), c.begins ? 1u : 0u);
        EXPECT_EQ(recorder->count("end"), 0u);
        EXPECT_FALSE(client->isDownloading());
        EXPECT_TRUE(client->canCheck());
        EXPECT_EQ(server->requests().size() - before, c.requests);
    }
}

TEST_F(OTAUpdaterTest, CancelEndsADownloadWithoutAnEndAndAllowsANewCheck) {
    server->put("slow.zip", randomText(400 * 1024, 4));
    describe(server->url("/slow.zip?chunk=16384&delay=0.1"));
    std::shared_ptr<Recorder> recorder;
    auto client = updater(configuration(), recorder);
    ASSERT_TRUE(checked(*client, *recorder));

    // Noticed while the body arrives: stopped silently.
    client->download();
    ASSERT_TRUE(runUntil([&] { return recorder->count("downloading") > 1 && recorder->count("begin") == 1; }));
    client->cancel();
    ASSERT_TRUE(runUntil([&] { return client->canCheck(); }));
    platform::dispatch::runMainLoopFor(std::chrono::milliseconds(500));
    EXPECT_EQ(recorder->count("end"), 0u);
    EXPECT_TRUE(recorder->errors.empty());
    EXPECT_FALSE(client->isDownloading());
    EXPECT_LT(recorder->progress.back(), 400 * 1024);

    ASSERT_TRUE(checked(*client, *recorder));
    EXPECT_EQ(recorder->versions.size(), 2u);

    // Noticed when the response arrives: reported, and the client is idle.
    client->download();
    client->cancel();
    ASSERT_TRUE(runUntil([&] { return !recorder->errors.empty(); }));
    EXPECT_EQ(recorder->errors[0].domain, "");
    EXPECT_EQ(recorder->errors[0].code, -1);
    EXPECT_EQ(recorder->count("begin"), 1u);
    EXPECT_EQ(recorder->count("end"), 0u);
    EXPECT_FALSE(client->isDownloading());
    EXPECT_TRUE(client->canCheck());
}

TEST_F(OTAUpdaterTest, TheTestMarkerSwitchesTheDescriptionAtTheNextCheck) {
    describe(server->url("/package.zip"), kDescription, "2.0.1");
    describe(server->url("/package.zip"), kTestDescription, "9.9.9-test");
    const std::string marker = documents->path() + "/nimbra.otatest";
    std::shared_ptr<Recorder> recorder;
    auto client = updater(configuration(), recorder);
    EXPECT_FALSE(client->otaTestMode());

    ASSERT_TRUE(checked(*client, *recorder));
    testsupport::writeFile(marker, "");
    EXPECT_TRUE(client->otaTestMode());
    ASSERT_TRUE(checked(*client, *recorder));
    std::filesystem::remove(marker);
    ASSERT_TRUE(checked(*client, *recorder));

    ASSERT_EQ(recorder->versions.size(), 3u);
    EXPECT_EQ(*recorder->versions[0].getString("version"), "2.0.1");
    EXPECT_EQ(*recorder->versions[1].getString("version"), "9.9.9-test");
    EXPECT_EQ(*recorder->versions[2].getString("version"), "2.0.1");
    const auto requests = server->requests();
    ASSERT_GE(requests.size(), 3u);
    EXPECT_EQ(requests[requests.size() - 2], "GET /private/TEST_NimbraClient_macOS.json auth=ok");
}

TEST_F(OTAUpdaterTest, TheAccountReachesNoLogLine) {
    TempDir logs;
    const auto key = testsupport::randomBytes(32, 9);
    auto& logger = PLX::Logger::getInstance();
    ASSERT_EQ(logger.open("Update", (logs.path() + "/").c_str(), key.data(), 32, 6, 0), PLX::eErrorCodeSuccess);

    server->put("package.zip", randomText(10 * 1024, 5));
    describe(server->url("/package.zip"));
    std::shared_ptr<Recorder> recorder;
    auto client = updater(configuration(), recorder);
    ASSERT_TRUE(checked(*client, *recorder));
    client->download();
    ASSERT_TRUE(runUntil([&] { return !recorder->ends.empty(); }));
    std::filesystem::remove(server->put(kDescription, ""));
    EXPECT_FALSE(checked(*client, *recorder));
    Service otherCA;
    otherCA.ca = otherCertificates->caCertificate();
    auto refused = updater(configuration(otherCA), recorder);
    EXPECT_FALSE(checked(*refused, *recorder));
    logger.close();

    // Deciphered record by record with the openssl command line.
    const std::string file = testsupport::readFile(logs / "Update.0.last.log");
    std::string text;
    for (size_t at = 0; at + 2 <= file.size();) {
        const size_t length = (static_cast<uint8_t>(file[at]) << 8) | static_cast<uint8_t>(file[at + 1]);
        testsupport::writeFile(logs / "record", file.substr(at + 2, length));
        text += testsupport::run("openssl enc -d -aes-256-cfb -K " + testsupport::toHex(key) + " -iv " +
                                 std::string(32, '0') + " -in " + quote(logs / "record"))
                    .output;
        at += 2 + length;
    }
    const std::string description = server->url("/private/NimbraClient_macOS.json");
    EXPECT_NE(text.find(" N NR " + description + " => 200\n"), std::string::npos) << text;
    EXPECT_NE(text.find(" N NR " + server->url("/package.zip") + " => 200\n"), std::string::npos) << text;
    EXPECT_NE(text.find(" N NR " + description + " => 404\n"), std::string::npos) << text;
    EXPECT_NE(text.find(" E ER ERROR: -1202 "), std::string::npos) << text;
    for (const std::string& secret : {kUser, std::string("tester"), kPassword, std::string("w@rd")}) {
        EXPECT_EQ(text.find(secret), std::string::npos) << secret;
    }
}

} // namespace
