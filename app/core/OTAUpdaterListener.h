#pragma once

#include "platform/foundation/Value.h"
#include "platform/net/Error.h"

#include <cstdint>

// What the update client reports, every call on the main queue.
class OTAUpdaterListener {
public:
    virtual ~OTAUpdaterListener() = default;

    // A check or download failed; the client is idle again.
    virtual void onOTAUpdaterError(const platform::net::Error& error) = 0;
    // A check succeeded: the version description, as the service sent it.
    virtual void onOTAUpdaterGotVersionInformation(const platform::Dictionary& information) = 0;
    // The package's response arrived, announcing this many bytes.
    virtual void onOTAUpdaterDownloadBegin(int32_t size) = 0;
    // Bytes received so far in the current response, the version description's as well as the package's.
    virtual void onOTAUpdaterDownloading(int32_t bytes) = 0;
    // The package arrived whole.
    virtual void onOTAUpdaterDownloadEnd(const platform::Bytes& data) = 0;
};
