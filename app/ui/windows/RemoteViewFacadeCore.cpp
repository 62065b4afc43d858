#include "app/ui/windows/RemoteViewFacadeCore.h"

#include "app/core/QV.h"
#include "app/core/QV_DeviceManager.h"
#include "app/core/QV_RemoteView.h"
#include "source/Utils/ErrorCode.h"

namespace {

template <typename Call> void withBridge(Call call) {
    if (QV_RemoteView* bridge = QV_RemoteView::SharedInstance()) {
        call(*bridge);
    }
}

template <typename Call> void withFacade(Call call) {
    if (QV* facade = QV::SharedInstance()) {
        call(*facade);
    }
}

} // namespace

void RemoteViewFacadeCore::openRemoteViewStream(const std::string& uid, const std::string& name) {
    withBridge([&](QV_RemoteView& bridge) { bridge.openRemoteViewStream(uid, name); });
}

void RemoteViewFacadeCore::closeRemoteViewStream(const std::string& uid) {
    withBridge([&](QV_RemoteView& bridge) { bridge.closeRemoteViewStream(uid); });
}

void RemoteViewFacadeCore::startRemoteViewStream(const std::string& uid,
                                                 std::shared_ptr<media::VideoDecodedDataListener> listener) {
    withBridge([&](QV_RemoteView& bridge) { bridge.startRemoteViewStream(uid, std::move(listener)); });
}

void RemoteViewFacadeCore::stopRemoteViewStream(const std::string& uid) {
    withBridge([&](QV_RemoteView& bridge) { bridge.stopRemoteViewStream(uid); });
}

int32_t RemoteViewFacadeCore::snapshotRemoteViewContent(const std::string& uid, uint32_t streamId,
                                                        const std::string& prefix) {
    QV_RemoteView* bridge = QV_RemoteView::SharedInstance();
    return bridge != nullptr ? bridge->snapshotRemoteViewContent(uid, streamId, prefix) : PLX::eErrorCodeNotInitialized;
}

int32_t RemoteViewFacadeCore::snapshotRemoteViewContentToScrapbook(const std::string& uid, uint32_t streamId) {
    QV_RemoteView* bridge = QV_RemoteView::SharedInstance();
    return bridge != nullptr ? bridge->snapshotRemoteViewContentToScrapbook(uid, streamId)
                             : PLX::eErrorCodeNotInitialized;
}

void RemoteViewFacadeCore::postNotificationRemoteViewContentSaved(const std::string& uid, uint32_t streamId) {
    withBridge([&](QV_RemoteView& bridge) { bridge.postNotificationRemoteViewContentSaved(uid, streamId); });
}

void RemoteViewFacadeCore::postNotificationRemoteViewContentCopied(const std::string& uid, uint32_t streamId) {
    withBridge([&](QV_RemoteView& bridge) { bridge.postNotificationRemoteViewContentCopied(uid, streamId); });
}

std::string RemoteViewFacadeCore::getDeviceNameByUID(const std::string& uid) {
    QV_DeviceManager* manager = QV_DeviceManager::SharedInstance();
    return manager != nullptr ? manager->getDeviceNameByUID(uid) : std::string();
}

void RemoteViewFacadeCore::log(int level, const std::string& message) {
    withFacade([&](QV& facade) { facade.log(level, message); });
}

void RemoteViewFacadeCore::logApi(const std::string& message) {
    withFacade([&](QV& facade) { facade.logApi(message); });
}

void RemoteViewFacadeCore::logError(const std::string& message) {
    withFacade([&](QV& facade) { facade.logError(message); });
}

void RemoteViewFacadeCore::logOp(int operation, const std::string& message) {
    withFacade([&](QV& facade) { facade.logOp(operation, message); });
}
