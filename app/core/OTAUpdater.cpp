#include "app/core/OTAUpdater.h"

#include "app/core/OTAVersionDescription.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/Paths.h"
#include "platform/net/Http.h"
#include "source/Utils/ErrorCode.h"
#include "source/Utils/KeyMaterial.h"
#include "source/Utils/Logger.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <limits>
#include <mutex>
#include <optional>
#include <vector>

using platform::net::Error;
using platform::net::HttpRequest;
using platform::net::HttpTask;

namespace {

constexpr auto kIdleTimeout = std::chrono::seconds(30);
// A version description is a handful of members.
constexpr uint64_t kMaxDescriptionSize = 64 * 1024;
// Packages beyond this are refused when the configuration names no limit of its own.
constexpr int64_t kDefaultMaxPackageSize = 256 * 1024 * 1024;

constexpr const char* kDefaultPrefix = "https";
constexpr const char* kDefaultPath = "clientOTA";
constexpr const char* kDefaultJsonFilename = "NimbraClient_macOS.json";
constexpr const char* kDefaultJsonTestFilename = "TEST_NimbraClient_macOS.json";
constexpr const char* kDefaultTestFilename = "nimbra.otatest";

constexpr const char* kHttpResponseDomain = "HttpResponse";
constexpr const char* kJsonDomain = "Json";
constexpr long kStatusOK = 200;
// The package response that announces no size (or comes after a cancel).
constexpr int64_t kNoSizeCode = -1;

PLX::Logger& logger() {
    return PLX::Logger::getInstance();
}

} // namespace

// The client's state, shared with the blocks and transfers it starts: they hold it weakly, so a client destroyed
// while one runs is simply no longer told.
class OTAUpdater::Impl : public std::enable_shared_from_this<Impl> {
public:
    explicit Impl(const PLX::KeyMaterial& configuration) : mConfiguration(configuration) {
        // "https://host[:port][/folder]" gives the scheme and the rest.
        const std::string& address = configuration.updateUrl();
        const size_t separator = address.find("://");
        mPrefix = separator == std::string::npos ? kDefaultPrefix : address.substr(0, separator);
        mHostname = separator == std::string::npos ? address : address.substr(separator + 3);
        while (!mHostname.empty() && mHostname.back() == '/') {
            mHostname.pop_back();
        }
    }

    void close() {
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mClosed = true;
            mListener.reset();
        }
        dropTransfer();
        clearAll();
    }

    void check() {
        bool idle = false;
        if (!mChecking.compare_exchange_strong(idle, true)) {
            return;
        }
        dropTransfer();
        mDownloading = false;
        mCancel = false;
        clearData();
        getJsonFile();
    }

    void download() {
        if (mDownloading.exchange(true)) {
            return;
        }
        dropTransfer();
        mCancel = false;
        getBinaryFile();
    }

    void cancel() { mCancel = true; }

    bool canCheck() const { return !mDownloading; }
    bool isChecking() const { return mChecking; }
    bool isDownloading() const { return mDownloading; }

    bool otaTestMode() const {
        const std::string folder = platform::Paths::documentsDirectory();
        struct stat info {};
        return !folder.empty() && ::stat((folder + "/" + property(mTestFilename)).c_str(), &info) == 0;
    }

    void clearAll() {
        mChecking = false;
        mDownloading = false;
        mCancel = false;
        clearData();
    }

    std::shared_ptr<OTAUpdaterListener> listener() const {
        std::lock_guard<std::mutex> lock(mMutex);
        return mListener;
    }
    void setListener(std::shared_ptr<OTAUpdaterListener> listener) {
        std::lock_guard<std::mutex> lock(mMutex);
        if (!mClosed) {
            mListener = std::move(listener);
        }
    }

    std::string property(const std::string& field) const {
        std::lock_guard<std::mutex> lock(mMutex);
        return field;
    }
    void setProperty(std::string& field, std::string value) {
        std::lock_guard<std::mutex> lock(mMutex);
        field = std::move(value);
    }

    std::string mPrefix;
    std::string mHostname;
    std::string mPath = kDefaultPath;
    std::string mJsonFilename = kDefaultJsonFilename;
    std::string mJsonTestFilename = kDefaultJsonTestFilename;
    std::string mTestFilename = kDefaultTestFilename;

private:
    // Whatever transfer still runs (one given up by a cancel that no event has noticed yet) is no longer heard.
    void dropTransfer() {
        std::shared_ptr<HttpTask> task;
        {
            std::lock_guard<std::mutex> lock(mMutex);
            task = takeTaskLocked();
        }
        if (task) {
            task->cancel();
        }
    }

    void clearData() {
        std::lock_guard<std::mutex> lock(mMutex);
        mJsonData.reset();
        mBinaryDataSize = 0;
        mHttpResponseData.clear();
    }

    void getJsonFile() {
        platform::dispatch::Queue::global().async([weak = weak_from_this()] {
            const auto self = weak.lock();
            if (!self) {
                return;
            }
            HttpRequest request;
            const bool testMode = self->otaTestMode();
            bool configured = false;
            {
                std::lock_guard<std::mutex> lock(self->mMutex);
                self->mJsonData.reset();
                configured = !self->mHostname.empty();
                request.url = self->mPrefix + "://" + self->mHostname + "/" +
                              (testMode ? self->mJsonTestFilename : self->mJsonFilename);
            }
            // Without a host the file name would be taken for one and looked up.
            if (!configured) {
                self->failLater({platform::net::kErrorDomain, platform::net::kErrorUnsupportedURL,
                                 "No update service is configured."});
                return;
            }
            const PLX::KeyMaterial& configuration = self->mConfiguration;
            request.userName = configuration.updateAccount();
            request.password = configuration.updatePassword();
            request.maxBodySize = kMaxDescriptionSize;
            self->httpGet(std::move(request));
        });
    }

    void getBinaryFile() {
        platform::dispatch::Queue::global().async([weak = weak_from_this()] {
            const auto self = weak.lock();
            if (!self) {
                return;
            }
            std::optional<std::string> url;
            {
                std::lock_guard<std::mutex> lock(self->mMutex);
                self->mBinaryDataSize = 0;
                const std::string* member = self->mJsonData ? self->mJsonData->getString("url") : nullptr;
                if (member != nullptr) {
                    url = *member;
                }
            }
            if (!url) {
                self->failLater({platform::net::kErrorDomain, platform::net::kErrorUnsupportedURL,
                                 "The version description names no package."});
                return;
            }
            const PLX::KeyMaterial& configuration = self->mConfiguration;
            if (!HttpTask::isOnHost(*url, configuration.updatePackageHosts())) {
                self->failLater({platform::net::kErrorDomain, platform::net::kErrorHostNotAllowed,
                                 "The package is not offered by an update host."});
                return;
            }
            HttpRequest request;
            request.url = *url;
            const int64_t limit = configuration.updatePackageMaxSize();
            request.maxBodySize = static_cast<uint64_t>(limit > 0 ? limit : kDefaultMaxPackageSize);
            self->httpGet(std::move(request));
        });
    }

    // A new transfer replaces the one before, whose events are no longer heard.
    void httpGet(HttpRequest request) {
        request.redirectHosts = mConfiguration.updatePackageHosts();
        request.trustedCertificates = mConfiguration.updateTrustList();
        request.idleTimeout = kIdleTimeout;
        const std::string url = HttpTask::displayUrl(request.url);
        std::shared_ptr<HttpTask> previous;
        {
            std::lock_guard<std::mutex> lock(mMutex);
            if (mClosed) {
                return;
            }
            previous = takeTaskLocked();
            mHttpResponseData.clear();
            const uint64_t generation = mGeneration;
            const std::weak_ptr<Impl> weak = weak_from_this();
            HttpTask::Handlers handlers;
            handlers.response = [weak, generation](const HttpTask::Response& response) {
                const auto self = weak.lock();
                return self && self->didReceiveResponse(generation, response);
            };
            handlers.data = [weak, generation](const std::vector<uint8_t>& bytes) {
                if (const auto self = weak.lock()) {
                    self->didReceiveData(generation, bytes);
                }
            };
            handlers.complete = [weak, generation, url](long status, const std::optional<Error>& error) {
                if (const auto self = weak.lock()) {
                    self->didComplete(generation, url, status, error);
                }
            };
            mTask = HttpTask::start(std::move(request), std::move(handlers));
        }
        if (previous) {
            previous->cancel();
        }
    }

    // The transfer in hand, taken away: whatever it still reports is ignored.
    std::shared_ptr<HttpTask> takeTaskLocked() {
        ++mGeneration;
        return std::move(mTask);
    }

    // The current transfer is given up: cancelled, its bytes dropped.
    void invalidateLocked() {
        if (auto task = takeTaskLocked()) {
            task->cancel();
        }
        mHttpResponseData.clear();
    }

    bool didReceiveResponse(uint64_t generation, const HttpTask::Response& response) {
        int32_t size = 0;
        {
            std::lock_guard<std::mutex> lock(mMutex);
            if (generation != mGeneration) {
                return false;
            }
            mHttpResponseData.clear();
            if (!mJsonData) {
                return true;
            }
            const int64_t announced = response.contentLength;
            size =
                announced > 0 && announced <= std::numeric_limits<int32_t>::max() ? static_cast<int32_t>(announced) : 0;
            mBinaryDataSize = size;
        }
        if (size <= 0 || mCancel) {
            const bool cancelled = size > 0;
            clearAll();
            notifyError(
                {"", kNoSizeCode, cancelled ? "The download was cancelled." : "The package's size was not announced."});
            return false;
        }
        if (const auto listener = this->listener()) {
            listener->onOTAUpdaterDownloadBegin(size);
        }
        return true;
    }

    void didReceiveData(uint64_t generation, const std::vector<uint8_t>& bytes) {
        int32_t received = 0;
        {
            std::lock_guard<std::mutex> lock(mMutex);
            if (generation != mGeneration) {
                return;
            }
            if (mJsonData && !mDownloading) {
                invalidateLocked();
                return;
            }
            if (mCancel) {
                invalidateLocked();
                // A check given up this way ends as well, or no later check could start.
                mDownloading = false;
                mChecking = false;
                return;
            }
            mHttpResponseData.insert(mHttpResponseData.end(), bytes.begin(), bytes.end());
            received = static_cast<int32_t>(mHttpResponseData.size());
        }
        if (const auto listener = this->listener()) {
            listener->onOTAUpdaterDownloading(received);
        }
    }

    void didComplete(uint64_t generation, const std::string& url, long status, const std::optional<Error>& error) {
        logger().log(PLX::Logger::kLevelNotice, "%s => %ld", url.c_str(), status);
        if (error) {
            logger().logError("ERROR: %d %s", static_cast<int>(error->code), error->description.c_str());
        }
        bool downloadPhase = false;
        std::vector<uint8_t> bytes;
        {
            std::lock_guard<std::mutex> lock(mMutex);
            if (generation != mGeneration) {
                return;
            }
            mTask.reset();
            if (error || status != kStatusOK) {
                // reported below
            } else if (mJsonData) {
                downloadPhase = true;
                if (!mDownloading || mCancel) {
                    mHttpResponseData.clear();
                    if (mCancel) {
                        mDownloading = false;
                    }
                    return;
                }
                bytes = std::move(mHttpResponseData);
                mHttpResponseData.clear();
            } else {
                bytes = mHttpResponseData;
            }
        }
        if (error) {
            if (error->code != platform::net::kErrorCancelled) {
                clearAll();
                notifyError(*error);
            }
            return;
        }
        if (status != kStatusOK) {
            clearAll();
            notifyError({kHttpResponseDomain, status, ""});
            return;
        }
        if (downloadPhase) {
            if (const auto listener = this->listener()) {
                listener->onOTAUpdaterDownloadEnd(bytes);
            }
            return;
        }
        platform::Dictionary description;
        if (parseOTAVersionDescription(bytes, description) != PLX::eErrorCodeSuccess) {
            const Error invalid{kJsonDomain, PLX::eErrorCodeInvalid, "The version description is not a JSON object."};
            logger().logError("ERROR: %s", invalid.description.c_str());
            clearAll();
            notifyError(invalid);
            return;
        }
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mJsonData = description;
        }
        if (const auto listener = this->listener()) {
            listener->onOTAUpdaterGotVersionInformation(description);
        }
        mChecking = false;
    }

    void notifyError(const Error& error) {
        if (const auto listener = this->listener()) {
            listener->onOTAUpdaterError(error);
        }
    }

    // From a background queue: the listener hears of it on the main queue.
    void failLater(Error error) {
        platform::dispatch::Queue::main().async([weak = weak_from_this(), error = std::move(error)] {
            if (const auto self = weak.lock()) {
                self->clearAll();
                self->notifyError(error);
            }
        });
    }

    const PLX::KeyMaterial& mConfiguration;
    std::atomic<bool> mChecking{false};
    std::atomic<bool> mDownloading{false};
    std::atomic<bool> mCancel{false};

    mutable std::mutex mMutex; // guards what follows and the text properties
    bool mClosed = false;
    std::shared_ptr<OTAUpdaterListener> mListener;
    std::vector<uint8_t> mHttpResponseData;
    std::optional<platform::Dictionary> mJsonData;
    int32_t mBinaryDataSize = 0;
    std::shared_ptr<HttpTask> mTask;
    // Counts transfers started or given up; events of any but the current one are ignored.
    uint64_t mGeneration = 0;
};

OTAUpdater::OTAUpdater() : OTAUpdater(PLX::KeyMaterial::shared()) {}

OTAUpdater::OTAUpdater(const PLX::KeyMaterial& configuration) : mImpl(std::make_shared<Impl>(configuration)) {}

OTAUpdater::~OTAUpdater() {
    mImpl->close();
}

void OTAUpdater::check() {
    mImpl->check();
}

void OTAUpdater::download() {
    mImpl->download();
}

void OTAUpdater::cancel() {
    mImpl->cancel();
}

bool OTAUpdater::canCheck() const {
    return mImpl->canCheck();
}

bool OTAUpdater::isChecking() const {
    return mImpl->isChecking();
}

bool OTAUpdater::isDownloading() const {
    return mImpl->isDownloading();
}

bool OTAUpdater::otaTestMode() const {
    return mImpl->otaTestMode();
}

void OTAUpdater::clearAll() {
    mImpl->clearAll();
}

std::shared_ptr<OTAUpdaterListener> OTAUpdater::listener() const {
    return mImpl->listener();
}

void OTAUpdater::setListener(std::shared_ptr<OTAUpdaterListener> listener) {
    mImpl->setListener(std::move(listener));
}

std::string OTAUpdater::prefix() const {
    return mImpl->property(mImpl->mPrefix);
}

void OTAUpdater::setPrefix(std::string prefix) {
    mImpl->setProperty(mImpl->mPrefix, std::move(prefix));
}

std::string OTAUpdater::hostname() const {
    return mImpl->property(mImpl->mHostname);
}

void OTAUpdater::setHostname(std::string hostname) {
    mImpl->setProperty(mImpl->mHostname, std::move(hostname));
}

std::string OTAUpdater::path() const {
    return mImpl->property(mImpl->mPath);
}

void OTAUpdater::setPath(std::string path) {
    mImpl->setProperty(mImpl->mPath, std::move(path));
}

std::string OTAUpdater::jsonFilename() const {
    return mImpl->property(mImpl->mJsonFilename);
}

void OTAUpdater::setJsonFilename(std::string name) {
    mImpl->setProperty(mImpl->mJsonFilename, std::move(name));
}

std::string OTAUpdater::jsonTestFilename() const {
    return mImpl->property(mImpl->mJsonTestFilename);
}

void OTAUpdater::setJsonTestFilename(std::string name) {
    mImpl->setProperty(mImpl->mJsonTestFilename, std::move(name));
}

std::string OTAUpdater::testFilename() const {
    return mImpl->property(mImpl->mTestFilename);
}

void OTAUpdater::setTestFilename(std::string name) {
    mImpl->setProperty(mImpl->mTestFilename, std::move(name));
}
