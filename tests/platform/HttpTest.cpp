// GETs over HTTPS against a Python server on loopback: what arrives on the main queue and in which order, the
// account, redirects, limits, certificates and the idle time-out.

#include <gtest/gtest.h>

#include "platform/dispatch/MainLoop.h"
#include "platform/net/Http.h"
#include "tests/support/HttpsTestServer.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using platform::net::Error;
using platform::net::HttpRequest;
using platform::net::HttpTask;
using testsupport::HttpsTestServer;
using testsupport::randomText;
using testsupport::TestCertificates;

namespace {

constexpr auto kEventually = std::chrono::seconds(30);
const std::string kUser = "tester@update.example";
const std::string kPassword = "p:ss w@rd/%40";

// What one task reported, checked for order and thread as it arrives.
struct Recording {
    std::vector<std::string> events; // "response", "data", "complete"
    std::vector<HttpTask::Response> responses;
    std::string body;
    bool completed = false;
    long status = 0;
    std::optional<Error> error;
    bool offMainThread = false;
};

class HttpTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        auto& bed = testsupport::HttpsTestBed::shared(kUser, kPassword);
        certificates = &bed.certificates;
        otherCertificates = &bed.otherCertificates;
        server = &bed.server;
    }

    HttpRequest request(const std::string& path) const {
        HttpRequest request;
        request.url = server->url(path);
        request.trustedCertificates = testsupport::readFile(certificates->caCertificate());
        request.idleTimeout = std::chrono::seconds(10);
        request.maxBodySize = 1024 * 1024;
        return request;
    }

    // Starts the request and runs the main loop until it completed. accept answers the response; cancelAfter
    // cancels the task from the main thread once that many body bytes have arrived.
    std::shared_ptr<Recording> fetch(HttpRequest request, bool accept = true,
                                     std::optional<size_t> cancelAfter = std::nullopt) {
        auto recording = std::make_shared<Recording>();
        auto task = std::make_shared<std::shared_ptr<HttpTask>>();
        HttpTask::Handlers handlers;
        handlers.response = [recording, accept](const HttpTask::Response& response) {
            recording->offMainThread |= !platform::dispatch::isMainThread();
            recording->events.push_back("response");
            recording->responses.push_back(response);
            return accept;
        };
        handlers.data = [recording, task, cancelAfter](const std::vector<uint8_t>& bytes) {
            recording->offMainThread |= !platform::dispatch::isMainThread();
            recording->events.push_back("data");
            recording->body.append(bytes.begin(), bytes.end());
            if (cancelAfter && recording->body.size() >= *cancelAfter) {
                (*task)->cancel();
            }
        };
        handlers.complete = [recording](long status, const std::optional<Error>& error) {
            recording->offMainThread |= !platform::dispatch::isMainThread();
            recording->events.push_back("complete");
            recording->completed = true;
            recording->status = status;
            recording->error = error;
        };
        *task = HttpTask::start(std::move(request), std::move(handlers));
        EXPECT_TRUE(platform::dispatch::runMainLoopUntil([&] { return recording->completed; }, kEventually));
        // Nothing may follow the completion.
        platform::dispatch::runMainLoopUntil([] { return false; }, std::chrono::milliseconds(50));
        EXPECT_EQ(recording->events.back(), "complete");
        EXPECT_FALSE(recording->offMainThread);
        return recording;
    }

    static std::vector<std::string> requestsSince(size_t before) {
        const auto all = server->requests();
        return std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(std::min(before, all.size())),
                                        all.end());
    }

    static TestCertificates* certificates;
    static TestCertificates* otherCertificates;
    static HttpsTestServer* server;
};

TestCertificates* HttpTest::certificates = nullptr;
TestCertificates* HttpTest::otherCertificates = nullptr;
HttpsTestServer* HttpTest::server = nullptr;

TEST_F(HttpTest, FetchesWithTheAccountApartFromTheAddressAndReportsInOrder) {
    const std::string content = randomText(200 * 1024, 1);
    server->put("package.bin", content);
    const size_t before = server->requests().size();
    HttpRequest get = request("/private/package.bin?chunk=16384&delay=0.01");
    get.userName = kUser;
    get.password = kPassword;
    const auto got = fetch(get);

    ASSERT_FALSE(got->error) << got->error->description;
    EXPECT_EQ(got->status, 200);
    ASSERT_EQ(got->responses.size(), 1u);
    EXPECT_EQ(got->responses[0].status, 200);
    EXPECT_EQ(got->responses[0].contentLength, static_cast<int64_t>(content.size()));
    EXPECT_EQ(got->body, content);
    EXPECT_EQ(got->events.front(), "response");
    EXPECT_GT(std::count(got->events.begin(), got->events.end(), "data"), 1);
    const auto requests = requestsSince(before);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0], "GET /private/package.bin?chunk=16384&delay=0.01 auth=ok");

    // The same without the account is turned away by the server, which the task reports as a status.
    const auto refused = fetch(request("/private/package.bin"));
    EXPECT_FALSE(refused->error);
    EXPECT_EQ(refused->status, 401);
}

TEST_F(HttpTest, AddressesForLogLinesLoseTheirUserInformation) {
    EXPECT_EQ(HttpTask::displayUrl("https://user:secret@update.example:8443/a/b.json?x=1"),
              "https://update.example:8443/a/b.json?x=1");
    EXPECT_EQ(HttpTask::displayUrl("not an address with secret"), "(not an address)");
    EXPECT_TRUE(HttpTask::isOnHost("https://Update.Example:8443/x", {"other.example", "UPDATE.example"}));
    EXPECT_FALSE(HttpTask::isOnHost("https://update.example.evil/x", {"update.example"}));
    EXPECT_FALSE(HttpTask::isOnHost("update.example/x", {"update.example"}));
}

TEST_F(HttpTest, RefusalsAndFailures) {
    const std::string content = randomText(4096, 2);
    server->put("file.bin", content);
    const std::string port = std::to_string(server->port());
    struct Case {
        const char* name;
        std::string url;
        int64_t code;
        size_t requests; // how many reach the server
        uint64_t maxBodySize = 1024 * 1024;
        bool otherCA = false;
    };
    const Case cases[] = {
        {"plain http", "http://127.0.0.1:" + port + "/file.bin", platform::net::kErrorUnsupportedURL, 0},
        {"ftp", "ftp://127.0.0.1:" + port + "/file.bin", platform::net::kErrorUnsupportedURL, 0},
        {"no scheme", "127.0.0.1:" + port + "/file.bin", platform::net::kErrorUnsupportedURL, 0},
        {"redirect to plain http", server->url("/redirect?to=http://127.0.0.1:" + port + "/file.bin"),
         platform::net::kErrorUnsupportedURL, 1},
        {"redirect to a host not listed", server->url("/redirect?to=https://localhost:" + port + "/file.bin"),
         platform::net::kErrorHostNotAllowed, 1},
        {"redirect loop", server->url("/redirect"), platform::net::kErrorTooManyRedirects, 6},
        {"announced body over the limit", server->url("/file.bin"), platform::net::kErrorDataLengthExceedsMaximum, 1,
         1000},
        {"unannounced body over the limit", server->url("/file.bin?nolength"),
         platform::net::kErrorDataLengthExceedsMaximum, 1, 1000},
        {"body shorter than announced", server->url("/file.bin?length=5000"),
         platform::net::kErrorNetworkConnectionLost, 1},
        {"server certificate from another CA", server->url("/file.bin"),
         platform::net::kErrorServerCertificateUntrusted, 0, 1024 * 1024, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t before = server->requests().size();
        HttpRequest get = request("/");
        get.url = c.url;
        get.maxBodySize = c.maxBodySize;
        if (c.otherCA) {
            get.trustedCertificates = testsupport::readFile(otherCertificates->caCertificate());
        }
        const auto got = fetch(get);
        ASSERT_TRUE(got->error);
        EXPECT_EQ(got->error->domain, platform::net::kErrorDomain);
        EXPECT_EQ(got->error->code, c.code) << got->error->description;
        EXPECT_EQ(got->error->description.find("127.0.0.1"), std::string::npos);
        EXPECT_LE(got->body.size(), c.maxBodySize);
        EXPECT_EQ(requestsSince(before).size(), c.requests);
    }
}

TEST_F(HttpTest, RedirectsToListedHostsAreFollowedAndTheAccountStaysWithItsOrigin) {
    const std::string content = randomText(3000, 3);
    server->put("moved.bin", content);
    const std::string port = std::to_string(server->port());
    struct Case {
        const char* name;
        std::string to;
        std::string secondRequest;
    };
    const Case cases[] = {
        {"same origin", "https://127.0.0.1:" + port + "/private/moved.bin", "GET /private/moved.bin auth=ok"},
        {"listed host", "https://localhost:" + port + "/moved.bin", "GET /moved.bin auth=none"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t before = server->requests().size();
        HttpRequest get = request("/redirect?to=" + c.to);
        get.userName = kUser;
        get.password = kPassword;
        get.redirectHosts = {"LOCALHOST"};
        const auto got = fetch(get);
        ASSERT_FALSE(got->error) << got->error->description;
        EXPECT_EQ(got->status, 200);
        EXPECT_EQ(got->responses.size(), 1u);
        EXPECT_EQ(got->body, content);
        const auto requests = requestsSince(before);
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_EQ(requests[0], "GET /redirect?to=" + c.to + " auth=ok");
        EXPECT_EQ(requests[1], c.secondRequest);
    }
}

TEST_F(HttpTest, TheTimeOutCountsSilenceNotTheWholeTransfer) {
    const std::string content = randomText(1200, 4);
    server->put("slow.bin", content);
    // About 2.4 s in all with a 2 s time-out: bytes keep coming, so it runs to the end.
    HttpRequest slow = request("/slow.bin?chunk=100&delay=0.2");
    slow.idleTimeout = std::chrono::seconds(2);
    const auto whole = fetch(slow);
    ASSERT_FALSE(whole->error) << whole->error->description;
    EXPECT_EQ(whole->body, content);

    HttpRequest stalled = request("/slow.bin?stall=300");
    stalled.idleTimeout = std::chrono::seconds(2);
    const auto cut = fetch(stalled);
    ASSERT_TRUE(cut->error);
    EXPECT_EQ(cut->error->code, platform::net::kErrorTimedOut);
    EXPECT_EQ(cut->body, content.substr(0, 300));
}

TEST_F(HttpTest, ARefusedResponseOrACancelEndsTheTaskAsCancelled) {
    const std::string content = randomText(8000, 5);
    server->put("cancel.bin", content);

    const auto refused = fetch(request("/cancel.bin?chunk=1000&delay=0.05"), false);
    ASSERT_TRUE(refused->error);
    EXPECT_EQ(refused->error->code, platform::net::kErrorCancelled);
    EXPECT_EQ(refused->events, (std::vector<std::string>{"response", "complete"}));

    const auto cancelled = fetch(request("/cancel.bin?chunk=1000&delay=0.05"), true, 1000);
    ASSERT_TRUE(cancelled->error);
    EXPECT_EQ(cancelled->error->code, platform::net::kErrorCancelled);
    EXPECT_EQ(cancelled->body, content.substr(0, cancelled->body.size()));
    EXPECT_LT(cancelled->body.size(), content.size());
    EXPECT_EQ(std::count(cancelled->events.begin(), cancelled->events.end(), "data"), 1);
}

} // namespace
