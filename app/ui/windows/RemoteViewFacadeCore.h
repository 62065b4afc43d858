#pragma once

#include "app/ui/windows/QVRemoteViewViewController.h"

// The remote-view window's calls into the application core: the remote-view bridge, the device manager bridge and
// the facade's log, each reached through its shared instance. Before the core has started (and after it stopped)
// the calls do nothing, snapshots answer eErrorCodeNotInitialized and names are empty.
class RemoteViewFacadeCore : public QVRemoteViewViewController::Core {
public:
    void openRemoteViewStream(const std::string& uid, const std::string& name) override;
    void closeRemoteViewStream(const std::string& uid) override;
    void startRemoteViewStream(const std::string& uid,
                               std::shared_ptr<media::VideoDecodedDataListener> listener) override;
    void stopRemoteViewStream(const std::string& uid) override;
    int32_t snapshotRemoteViewContent(const std::string& uid, uint32_t streamId, const std::string& prefix) override;
    int32_t snapshotRemoteViewContentToScrapbook(const std::string& uid, uint32_t streamId) override;
    void postNotificationRemoteViewContentSaved(const std::string& uid, uint32_t streamId) override;
    void postNotificationRemoteViewContentCopied(const std::string& uid, uint32_t streamId) override;
    std::string getDeviceNameByUID(const std::string& uid) override;
    void log(int level, const std::string& message) override;
    void logApi(const std::string& message) override;
    void logError(const std::string& message) override;
    void logOp(int operation, const std::string& message) override;
};
