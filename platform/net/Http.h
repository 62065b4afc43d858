#pragma once

#include "platform/net/Error.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::net {

// One GET over HTTPS. Only https addresses are fetched, always with the server's certificate chain and host name
// verified. The account travels apart from the address, so no address text (and nothing built from it) ever holds
// it.
struct HttpRequest {
    std::string url;
    // Basic authentication, sent to the address's own scheme, host and port only: a redirect elsewhere drops it.
    std::string userName;
    std::string password;
    // Further hosts a redirect may lead to; a redirect may always stay on the address's own host. Compared without
    // regard to case, any port.
    std::vector<std::string> redirectHosts;
    // Certificates (PEM text) the server's chain must lead to; empty for the system's store.
    std::string trustedCertificates;
    // The transfer fails when no byte arrives for this long, however long it runs as a whole.
    std::chrono::milliseconds idleTimeout{30000};
    // A body announced or received beyond this size ends the transfer.
    uint64_t maxBodySize = 1024 * 1024;
};

// A request in flight. start() returns at once; the transfer runs on a worker, and everything it reports arrives on
// the main queue, in order: the response (at most once: redirects and interim answers are followed silently),
// then its body in pieces, then the completion, exactly once. A body is complete only when it holds as many bytes
// as the response announced; a body beyond the announcement or the request's limit ends the transfer with an
// error.
class HttpTask : public std::enable_shared_from_this<HttpTask> {
public:
    struct Response {
        long status = 0;
        int64_t contentLength = -1; // -1 when the response announced none
    };

    struct Handlers {
        // Answers whether the body is wanted; false cancels the task.
        std::function<bool(const Response&)> response;
        std::function<void(const std::vector<uint8_t>&)> data;
        // The final status (0 when no response arrived) and the failure, if any. A cancelled task completes with
        // kErrorCancelled.
        std::function<void(long status, const std::optional<Error>& error)> complete;
    };

    static std::shared_ptr<HttpTask> start(HttpRequest request, Handlers handlers);

    ~HttpTask();
    HttpTask(const HttpTask&) = delete;
    HttpTask& operator=(const HttpTask&) = delete;

    // From any thread. Once it has returned on the main thread, no response or data reaches the handlers; the
    // completion still comes, as cancelled. The worker lets go of the connection within about a second.
    void cancel();
    bool isCancelled() const { return mCancelled.load(); }

    // The request's address without user information, fit for a log line.
    const std::string& url() const { return mDisplayUrl; }

    // Whether the text is an absolute address on one of the hosts (compared as redirects are).
    static bool isOnHost(const std::string& url, const std::vector<std::string>& hosts);
    // The address without its user information, for log lines.
    static std::string displayUrl(const std::string& url);

private:
    struct Transfer;

    HttpTask(HttpRequest request, Handlers handlers);
    void run();
    void deliverResponse(const Response& response);
    void deliverData(const std::vector<uint8_t>& bytes);
    void deliverCompletion(long status, const std::optional<Error>& error);

    HttpRequest mRequest;
    Handlers mHandlers; // used on the main queue only
    std::string mDisplayUrl;
    std::atomic<bool> mCancelled{false};
};

} // namespace platform::net
