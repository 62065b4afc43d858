#include "app/core/QV_StreamManagerListener.h"

#include "app/core/QV_ClientListener.h"
#include "app/core/QV_RemoteView.h"
#include "app/core/StreamManagerListener.h"
#include "app/core/StreamRegistry.h"
#include "source/Utils/ErrorCode.h"
#include "source/Utils/Logger.h"
#include "source/session/RG.h"

#include <atomic>

namespace {

std::atomic<QV_StreamManagerListener*> gBridge{nullptr};

PLX::Logger& logger() {
    return PLX::Logger::getInstance();
}

constexpr int32_t kStreamTypeOutput = 1;
constexpr int32_t kStreamTypeRemoteView = 2;

} // namespace

QV_StreamManagerListener* QV_StreamManagerListener::start(PLX::RG* rg, StreamRegistry* streams) {
    if (QV_StreamManagerListener* running = gBridge.load(std::memory_order_acquire)) {
        return running;
    }
    auto* bridge = new QV_StreamManagerListener(rg, streams);
    if (rg->getStreamManager() != nullptr) {
        logger().log(PLX::Logger::kLevelError, "SET STREAM MANAGER LISTENER FAILED: %d", PLX::eErrorCodeBusy);
    } else {
        bridge->mStreamManagerListener = std::make_unique<StreamManagerListener>(bridge);
        const int result = rg->setStreamManagerListener(bridge->mStreamManagerListener.get());
        if (result != PLX::eErrorCodeSuccess) {
            logger().log(PLX::Logger::kLevelError, "SET STREAM MANAGER LISTENER FAILED: %d", result);
        }
    }
    gBridge.store(bridge, std::memory_order_release);
    return bridge;
}

void QV_StreamManagerListener::stop() {
    delete gBridge.exchange(nullptr, std::memory_order_acq_rel);
}

QV_StreamManagerListener* QV_StreamManagerListener::SharedInstance() {
    return gBridge.load(std::memory_order_acquire);
}

QV_StreamManagerListener::QV_StreamManagerListener(PLX::RG* rg, StreamRegistry* streams) : mRg(rg), mStreams(streams) {}

QV_StreamManagerListener::~QV_StreamManagerListener() = default;

void QV_StreamManagerListener::onStreamManagerStreamClosed(uint32_t streamId) {
    StreamRegistry::Closed closed = mStreams->takeStream(streamId);
    if (closed.source) {
        closed.source->stop();
        logger().log(PLX::Logger::kLevelInfo, "[[SourceProvider SharedInstance] releaseSource...] %u", streamId);
        mStreams->releaseSource(std::move(closed.source), closed.keepAudio);
    }
    if (closed.type != kStreamTypeOutput && closed.type != kStreamTypeRemoteView) {
        // A type 0 was closed already by the session's report.
        return;
    }
    std::string uid;
    mRg->withClient(closed.owner, [&](PLX::Client* client) { uid = client->getUID(); });
    if (closed.type == kStreamTypeRemoteView) {
        // Reported even when the session has gone (with no UID), so the window and the stream's decoder end.
        if (QV_RemoteView* remoteView = QV_RemoteView::SharedInstance()) {
            remoteView->postNotificationRemoteViewStreamClosed(uid, streamId);
        }
        return;
    }
    if (uid.empty()) {
        return;
    }
    if (PLX::DeviceManager* manager = mRg->mDeviceManager.get()) {
        logger().logApi("PLX::DeviceManager::mute() %s", uid.c_str());
        manager->mute(uid.c_str(), streamId);
    }
    if (QV_ClientListener* clients = QV_ClientListener::SharedInstance()) {
        clients->postNotificationClientStreamClosed(uid, streamId);
    }
}
