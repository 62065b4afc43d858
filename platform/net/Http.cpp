#include "platform/net/Http.h"

#include "platform/dispatch/Queue.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <mutex>
#include <string_view>

namespace platform::net {

namespace {

using Clock = std::chrono::steady_clock;

// Redirects followed for one request before it fails.
constexpr int kMaxRedirects = 5;

void initCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string lowerCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

Error errorFor(int64_t code) {
    const char* text = "The request failed.";
    switch (code) {
    case kErrorCancelled:
        text = "The request was cancelled.";
        break;
    case kErrorTimedOut:
        text = "The server sent nothing for too long.";
        break;
    case kErrorUnsupportedURL:
        text = "Only https addresses are fetched.";
        break;
    case kErrorCannotFindHost:
        text = "The server could not be found.";
        break;
    case kErrorCannotConnectToHost:
        text = "Could not connect to the server.";
        break;
    case kErrorNetworkConnectionLost:
        text = "The connection ended before the whole answer arrived.";
        break;
    case kErrorTooManyRedirects:
        text = "The server redirected the request too many times.";
        break;
    case kErrorBadServerResponse:
        text = "The server's answer could not be understood.";
        break;
    case kErrorHostNotAllowed:
        text = "The address leads to a host that is not allowed.";
        break;
    case kErrorDataLengthExceedsMaximum:
        text = "The answer is larger than allowed.";
        break;
    case kErrorSecureConnectionFailed:
        text = "A secure connection to the server could not be made.";
        break;
    case kErrorServerCertificateUntrusted:
        text = "The server's certificate could not be verified.";
        break;
    default:
        break;
    }
    return Error{kErrorDomain, code, text};
}

// Our own texts only: curl's messages may quote the address.
Error errorFor(CURLcode code) {
    switch (code) {
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
        return errorFor(kErrorUnsupportedURL);
    case CURLE_COULDNT_RESOLVE_HOST:
        return errorFor(kErrorCannotFindHost);
    case CURLE_COULDNT_CONNECT:
        return errorFor(kErrorCannotConnectToHost);
    case CURLE_OPERATION_TIMEDOUT:
        return errorFor(kErrorTimedOut);
    case CURLE_PEER_FAILED_VERIFICATION:
        return errorFor(kErrorServerCertificateUntrusted);
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
        return errorFor(kErrorSecureConnectionFailed);
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
        return errorFor(kErrorNetworkConnectionLost);
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_BAD_CONTENT_ENCODING:
        return errorFor(kErrorBadServerResponse);
    default:
        return errorFor(kErrorUnknown);
    }
}

struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

struct EasyDeleter {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};

struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

std::string urlPart(CURLU* url, CURLUPart part, unsigned flags = 0) {
    char* text = nullptr;
    if (curl_url_get(url, part, &text, flags) != CURLUE_OK || text == nullptr) {
        return {};
    }
    std::string copy(text);
    curl_free(text);
    return copy;
}

// An absolute address as curl reads it, with the parts the rules below compare.
struct ParsedUrl {
    UrlHandle handle;
    std::string scheme;
    std::string host;
    std::string port;

    bool sameOrigin(const ParsedUrl& other) const {
        return scheme == other.scheme && host == other.host && port == other.port;
    }
};

std::optional<ParsedUrl> parseUrl(const std::string& text) {
    initCurlOnce();
    UrlHandle handle(curl_url());
    if (!handle || curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) {
        return std::nullopt;
    }
    ParsedUrl url;
    url.scheme = lowerCase(urlPart(handle.get(), CURLUPART_SCHEME));
    url.host = lowerCase(urlPart(handle.get(), CURLUPART_HOST));
    url.port = urlPart(handle.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
    url.handle = std::move(handle);
    if (url.host.empty()) {
        return std::nullopt;
    }
    return url;
}

std::optional<int64_t> parseLength(std::string_view value) {
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) {
        value.remove_prefix(1);
    }
    while (!value.empty() && std::isspace(static_cast<unsigned char>(value.back()))) {
        value.remove_suffix(1);
    }
    if (value.empty() || value.size() > 18) {
        return std::nullopt;
    }
    int64_t length = 0;
    for (char c : value) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        length = length * 10 + (c - '0');
    }
    return length;
}

bool listed(const std::string& host, const std::vector<std::string>& hosts) {
    return std::any_of(hosts.begin(), hosts.end(),
                       [&](const std::string& entry) { return equalsIgnoringCase(entry, host); });
}

bool isRedirect(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

} // namespace

// What the curl callbacks of one transfer share. Lives on the worker's stack for the whole transfer.
struct HttpTask::Transfer {
    HttpTask* task = nullptr;
    CURL* curl = nullptr;
    Clock::time_point lastProgress = Clock::now();
    std::optional<Error> stopReason;

    // The response being read; reset for each one, interim and redirect answers included.
    long status = 0;
    int64_t contentLength = -1;
    bool hasLocation = false;
    bool redirecting = false;
    bool delivered = false;
    uint64_t received = 0;

    void startResponse() {
        contentLength = -1;
        hasLocation = false;
        redirecting = false;
        received = 0;
    }

    size_t stop(int64_t code) {
        stopReason = errorFor(code);
        return 0;
    }

    size_t onHeader(std::string_view line) {
        lastProgress = Clock::now();
        if (task->isCancelled()) {
            return 0;
        }
        if (delivered) {
            return line.size(); // trailers after the body
        }
        if (line.rfind("HTTP/", 0) == 0) {
            startResponse();
        } else if (line == "\r\n" || line == "\n") {
            curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
            if (status / 100 == 1) {
                return line.size();
            }
            if (isRedirect(status) && hasLocation) {
                redirecting = true;
                return line.size();
            }
            if (contentLength > 0 && static_cast<uint64_t>(contentLength) > task->mRequest.maxBodySize) {
                return stop(kErrorDataLengthExceedsMaximum);
            }
            delivered = true;
            dispatch::Queue::main().async(
                [self = task->shared_from_this(), response = Response{status, contentLength}] {
                    self->deliverResponse(response);
                });
        } else if (const size_t colon = line.find(':'); colon != std::string_view::npos) {
            const std::string_view name = line.substr(0, colon);
            if (equalsIgnoringCase(name, "content-length")) {
                contentLength = parseLength(line.substr(colon + 1)).value_or(-1);
            } else if (equalsIgnoringCase(name, "location")) {
                hasLocation = true;
            }
        }
        return line.size();
    }

    size_t onBody(const char* bytes, size_t length) {
        lastProgress = Clock::now();
        if (task->isCancelled()) {
            return 0;
        }
        received += length;
        if (received > task->mRequest.maxBodySize) {
            return stop(kErrorDataLengthExceedsMaximum);
        }
        if (contentLength >= 0 && received > static_cast<uint64_t>(contentLength)) {
            return stop(kErrorBadServerResponse);
        }
        if (!redirecting) {
            dispatch::Queue::main().async(
                [self = task->shared_from_this(), piece = std::vector<uint8_t>(bytes, bytes + length)] {
                    self->deliverData(piece);
                });
        }
        return length;
    }

    int onProgress() {
        if (task->isCancelled()) {
            return 1;
        }
        if (Clock::now() - lastProgress > task->mRequest.idleTimeout) {
            stopReason = errorFor(kErrorTimedOut);
            return 1;
        }
        return 0;
    }

    static size_t header(char* buffer, size_t size, size_t count, void* context) {
        return static_cast<Transfer*>(context)->onHeader(std::string_view(buffer, size * count));
    }
    static size_t body(char* buffer, size_t size, size_t count, void* context) {
        return static_cast<Transfer*>(context)->onBody(buffer, size * count);
    }
    static int progress(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
        return static_cast<Transfer*>(context)->onProgress();
    }
};

std::shared_ptr<HttpTask> HttpTask::start(HttpRequest request, Handlers handlers) {
    initCurlOnce();
    std::shared_ptr<HttpTask> task(new HttpTask(std::move(request), std::move(handlers)));
    dispatch::Queue::global(dispatch::Priority::Default).async([task] { task->run(); });
    return task;
}

HttpTask::HttpTask(HttpRequest request, Handlers handlers)
    : mRequest(std::move(request)), mHandlers(std::move(handlers)), mDisplayUrl(displayUrl(mRequest.url)) {}

HttpTask::~HttpTask() {
    explicit_bzero(mRequest.password.data(), mRequest.password.size());
}

void HttpTask::cancel() {
    mCancelled = true;
}

bool HttpTask::isOnHost(const std::string& url, const std::vector<std::string>& hosts) {
    const auto parsed = parseUrl(url);
    return parsed && listed(parsed->host, hosts);
}

std::string HttpTask::displayUrl(const std::string& url) {
    auto parsed = parseUrl(url);
    if (!parsed) {
        return "(not an address)";
    }
    curl_url_set(parsed->handle.get(), CURLUPART_USER, nullptr, 0);
    curl_url_set(parsed->handle.get(), CURLUPART_PASSWORD, nullptr, 0);
    return urlPart(parsed->handle.get(), CURLUPART_URL);
}

void HttpTask::run() {
    Transfer transfer;
    const auto finish = [&](const std::optional<Error>& error) {
        dispatch::Queue::main().async(
            [self = shared_from_this(), status = transfer.status, error] { self->deliverCompletion(status, error); });
    };

    // Declared before the easy handle, which points at the hop's address until it is cleaned up.
    const auto origin = parseUrl(mRequest.url);
    std::optional<ParsedUrl> hop = parseUrl(mRequest.url);
    if (!origin || origin->scheme != "https") {
        finish(errorFor(kErrorUnsupportedURL));
        return;
    }
    const std::unique_ptr<CURL, EasyDeleter> curl(curl_easy_init());
    const std::unique_ptr<curl_slist, ListDeleter> headers(curl_slist_append(nullptr, "Cache-Control: no-cache"));
    if (!curl || !headers) {
        finish(errorFor(kErrorUnknown));
        return;
    }
    transfer.task = this;
    transfer.curl = curl.get();

    CURL* easy = curl.get();
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!mRequest.trustedCertificates.empty()) {
        curl_blob blob{mRequest.trustedCertificates.data(), mRequest.trustedCertificates.size(), CURL_BLOB_COPY};
        curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, &blob);
    }
    curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(easy, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(mRequest.idleTimeout.count()));
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Transfer::header);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::body);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &Transfer::progress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);

    // curl follows nothing itself: each hop is checked here, and the account stays with the first origin.
    for (int redirects = 0;; ++redirects) {
        const bool sameOrigin = hop->sameOrigin(*origin);
        curl_easy_setopt(easy, CURLOPT_CURLU, hop->handle.get());
        const bool withAccount = sameOrigin && !mRequest.userName.empty();
        curl_easy_setopt(easy, CURLOPT_USERNAME, withAccount ? mRequest.userName.c_str() : nullptr);
        curl_easy_setopt(easy, CURLOPT_PASSWORD, withAccount ? mRequest.password.c_str() : nullptr);

        transfer.startResponse();
        transfer.lastProgress = Clock::now();
        const CURLcode result = curl_easy_perform(easy);
        if (isCancelled()) {
            finish(errorFor(kErrorCancelled));
            return;
        }
        if (transfer.stopReason) {
            finish(transfer.stopReason);
            return;
        }
        if (result != CURLE_OK) {
            finish(errorFor(result));
            return;
        }
        if (!transfer.redirecting) {
            break;
        }
        const char* next = nullptr;
        curl_easy_getinfo(easy, CURLINFO_REDIRECT_URL, &next);
        std::optional<ParsedUrl> target = next != nullptr ? parseUrl(next) : std::nullopt;
        if (!target || target->scheme != "https") {
            finish(errorFor(kErrorUnsupportedURL));
            return;
        }
        if (target->host != origin->host && !listed(target->host, mRequest.redirectHosts)) {
            finish(errorFor(kErrorHostNotAllowed));
            return;
        }
        if (redirects + 1 > kMaxRedirects) {
            finish(errorFor(kErrorTooManyRedirects));
            return;
        }
        hop = std::move(target);
    }
    if (transfer.contentLength >= 0 && transfer.received != static_cast<uint64_t>(transfer.contentLength)) {
        finish(errorFor(kErrorNetworkConnectionLost));
        return;
    }
    finish(std::nullopt);
}

void HttpTask::deliverResponse(const Response& response) {
    if (isCancelled()) {
        return;
    }
    if (mHandlers.response && !mHandlers.response(response)) {
        cancel();
    }
}

void HttpTask::deliverData(const std::vector<uint8_t>& bytes) {
    if (!isCancelled() && mHandlers.data) {
        mHandlers.data(bytes);
    }
}

void HttpTask::deliverCompletion(long status, const std::optional<Error>& error) {
    // The handlers go with the completion, and with them whatever they hold.
    const Handlers handlers = std::move(mHandlers);
    mHandlers = {};
    if (handlers.complete) {
        handlers.complete(status, isCancelled() ? std::optional<Error>(errorFor(kErrorCancelled)) : error);
    }
}

} // namespace platform::net
