#pragma once

#include "source/session/Client.h"

class QV_ClientListener;

// The registry's client listener: logs each session event as a callback and hands it, with the session's UCID in
// place of the session, to the client listener bridge. Owned by the bridge, which outlives it.
class ClientListener : public PLX::Client::Listener {
public:
    explicit ClientListener(QV_ClientListener* bridge) : mBridge(bridge) {}

    void onClientWillConnectTo(PLX::Client* client, const char* host, uint16_t port) override;
    void onClientConnectionFailed(PLX::Client* client, int error) override;
    void onClientConnected(PLX::Client* client) override;
    void onClientWillDisconnect(PLX::Client* client) override;
    void onClientDisconnected(PLX::Client* client) override;
    void onClientSetCapabilities(PLX::Client* client, const PLX::ServerSetCapabilitiesParams* capabilities,
                                 const char* option) override;
    void onClientUpdateServerInformations(PLX::Client* client,
                                          const PLX::UpdateServerInformationsParams* informations) override;
    void onClientSetPinCodeConfig(PLX::Client* client, const PLX::SetPinCodeConfigParams* config) override;
    void onClientLoginFailed(PLX::Client* client, int error) override;
    void onClientLoggedIn(PLX::Client* client) override;
    void onClientLoggedOut(PLX::Client* client) override;
    void onClientOpenStreamFailed(PLX::Client* client, int32_t streamId, int32_t type, int error) override;
    void onClientStreamOpened(PLX::Client* client, PLX::Stream* stream) override;
    void onClientStreamWillBeClosed(PLX::Client* client, uint32_t streamId) override;
    void onClientStreamClosed(PLX::Client* client, uint32_t streamId) override;
    void onClientStartStreamFailed(PLX::Client* client, uint32_t streamId, int error) override;
    void onClientStreamStarted(PLX::Client* client, uint32_t streamId) override;
    void onClientStreamStopped(PLX::Client* client, uint32_t streamId) override;
    void onClientStreamPaused(PLX::Client* client, uint32_t streamId) override;
    void onClientResumeStreamFailed(PLX::Client* client, uint32_t streamId, int error) override;
    void onClientStreamResumed(PLX::Client* client, uint32_t streamId) override;
    void onClientStreamMuted(PLX::Client* client, uint32_t streamId) override;
    void onClientUnmuteStreamFailed(PLX::Client* client, int32_t streamId, int error) override;
    void onClientUnmuteStream(PLX::Client* client, uint32_t streamId) override;
    void onClientStreamUnmuted(PLX::Client* client, uint32_t streamId) override;
    void onClientStreamLayoutChanged(PLX::Client* client, uint32_t streamId, int32_t position,
                                     const PLX::StreamLayoutRect* rect, int32_t projectingCount,
                                     int32_t frameRateCeiling) override;
    void onClientLocked(PLX::Client* client) override;
    void onClientUnlocked(PLX::Client* client) override;
    void onClientRemoteViewEnabled(PLX::Client* client, bool enabled) override;
    void onClientKickOut(PLX::Client* client, int32_t reason) override;
    void onClientMouseEvent(PLX::Client* client, const PLX::HIDMouseEvent* event) override;
    void onClientTouchEvent(PLX::Client* client, const PLX::HIDTouchEvent* event) override;
    void onClientError(PLX::Client* client, int error) override;
    void onClientKeepAliveFailed(PLX::Client*, int) override {}
    void onClientMediaData(PLX::Client*, uint32_t, uint32_t, uint8_t, uint32_t, uint32_t, const uint8_t*,
                           int) override {}
    void onClientNotifyRemoteViewCount(PLX::Client*, int32_t) override {}
    void onClientNotifyModeratorInformations(PLX::Client*, const PLX::ModeratorInformations*) override {}
    void onClientNotifyClientLogIn(PLX::Client*, const PLX::ModeratorStream*) override {}
    void onClientNotifyClientLogOut(PLX::Client*, const PLX::ModeratorStream*) override {}
    void onClientNotifyStreamOpened(PLX::Client*, const PLX::ModeratorStream*) override {}
    void onClientNotifyStreamClosed(PLX::Client*, const PLX::ModeratorStream*) override {}
    void onClientNotifyStreamStarted(PLX::Client*, const PLX::ModeratorStream*) override {}
    void onClientNotifyStreamStopped(PLX::Client*, const PLX::ModeratorStream*) override {}
    void onClientNotifyStreamPaused(PLX::Client*, const PLX::ModeratorStream*) override {}
    void onClientNotifyStreamResumed(PLX::Client*, const PLX::ModeratorStream*) override {}
    void onClientNotifyStreamMuted(PLX::Client*, const PLX::ModeratorStream*) override {}
    void onClientNotifyStreamUnmuted(PLX::Client*, const PLX::ModeratorStream*) override {}
    void onClientNotifyStreamLayoutChanged(PLX::Client*, const PLX::ModeratorStream*) override {}
    void onClientForwardServerMessage(PLX::Client* client, const char* message) override;
    void onClientVCAvailable(PLX::Client*, bool, bool, bool) override {}
    void onClientVCUnavailable(PLX::Client*) override {}

private:
    QV_ClientListener* const mBridge;
};
