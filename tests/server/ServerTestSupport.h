#pragma once

// Pieces of the tests of the receiver's server side: a raw connection and handshake request, a listener that keeps
// the channel services a TCP server hands over, and one that writes each command-channel listener call as a line
// of text ("StartStream 4 7 3": the operation without its prefix, then its values), so that tests compare what
// arrived with a table.

#include "source/Utils/Socket.h"
#include "source/server/ChannelService.h"
#include "source/server/CommandChannelService.h"
#include "source/server/TCPServer.h"
#include "source/transport/ChannelHandshake.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace servertest {

using namespace std::chrono_literals;

inline std::unique_ptr<PLX::Socket> connectTo(uint16_t port) {
    auto socket = std::make_unique<PLX::Socket>();
    if (socket->open(AF_INET, SOCK_STREAM, 0) != 0 || socket->setNoSigPipe(true) != 0 ||
        socket->connect("127.0.0.1", port) != 0) {
        return nullptr;
    }
    return socket;
}

// A handshake request as it travels, with ids 5 and 9; breakChecksum spoils its checksum.
inline std::vector<uint8_t> requestBlock(uint32_t code, uint16_t flags, bool breakChecksum = false) {
    PLX::HandshakeRequest request;
    request.code = code;
    request.id1 = 5;
    request.id2 = 9;
    request.flags = flags;
    std::vector<uint8_t> block(PLX::kHandshakeRequestSize);
    PLX::packHandshakeRequest(request, block.data());
    request.checksum =
        static_cast<uint16_t>(PLX::computeHandshakeRequestChecksum(block.data()) ^ (breakChecksum ? 1 : 0));
    PLX::packHandshakeRequest(request, block.data());
    PLX::encryptHandshakeRequest(block.data(), block.data());
    return block;
}

class ChannelCollector : public PLX::TCPServer::Listener {
public:
    void onTCPServerChannelCreated(PLX::TCPServer*, std::unique_ptr<PLX::ChannelService>& channel) override {
        std::lock_guard<std::mutex> lock(mMutex);
        if (mRefuse) {
            return;
        }
        mChannels.push_back(std::move(channel));
        mChanged.notify_all();
    }
    void onTCPServerError(PLX::TCPServer*, int error) override {
        std::lock_guard<std::mutex> lock(mMutex);
        mErrors.push_back(error);
    }

    // Closes the channels it holds and leaves every later one to the server, which closes it: the first step of
    // a test's tear-down, since channels must be closed before their server and the server may still be creating
    // one.
    void release() {
        std::deque<std::unique_ptr<PLX::ChannelService>> channels;
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mRefuse = true;
            channels.swap(mChannels);
        }
    }

    // The next channel handed over, or null when none came in time.
    std::unique_ptr<PLX::ChannelService> take(std::chrono::milliseconds within = 20s) {
        std::unique_lock<std::mutex> lock(mMutex);
        if (!mChanged.wait_for(lock, within, [this] { return !mChannels.empty(); })) {
            return nullptr;
        }
        std::unique_ptr<PLX::ChannelService> channel = std::move(mChannels.front());
        mChannels.pop_front();
        return channel;
    }

    template <typename Service> std::unique_ptr<Service> takeAs(std::chrono::milliseconds within = 20s) {
        std::unique_ptr<PLX::ChannelService> channel = take(within);
        return std::unique_ptr<Service>(static_cast<Service*>(channel.release()));
    }

    size_t count() {
        std::lock_guard<std::mutex> lock(mMutex);
        return mChannels.size();
    }

private:
    std::mutex mMutex;
    std::condition_variable mChanged;
    std::deque<std::unique_ptr<PLX::ChannelService>> mChannels;
    std::vector<int> mErrors;
    bool mRefuse = false;
};

// Collects lines from listener calls of any thread.
class CallLog {
public:
    void add(const std::string& line) {
        std::lock_guard<std::mutex> lock(mMutex);
        mLines.push_back(line);
        mChanged.notify_all();
    }

    // The next line, or nothing within the time.
    std::optional<std::string> next(std::chrono::milliseconds within = 20s) {
        std::unique_lock<std::mutex> lock(mMutex);
        if (!mChanged.wait_for(lock, within, [this] { return !mLines.empty(); })) {
            return std::nullopt;
        }
        std::string line = std::move(mLines.front());
        mLines.pop_front();
        return line;
    }

    // The next line that begins with prefix, skipping others; nothing within the time.
    std::optional<std::string> nextWith(const std::string& prefix, std::chrono::milliseconds within = 20s) {
        const auto deadline = std::chrono::steady_clock::now() + within;
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                return std::nullopt;
            }
            std::optional<std::string> line = next(left);
            if (!line || line->rfind(prefix, 0) == 0) {
                return line;
            }
        }
    }

    std::vector<std::string> drain() {
        std::lock_guard<std::mutex> lock(mMutex);
        std::vector<std::string> lines(mLines.begin(), mLines.end());
        mLines.clear();
        return lines;
    }

private:
    std::mutex mMutex;
    std::condition_variable mChanged;
    std::deque<std::string> mLines;
};

template <typename... Values> std::string line(const char* name, const Values&... values) {
    std::ostringstream out;
    out << name;
    ((out << ' ' << values), ...);
    return out.str();
}

class CommandRecorder : public PLX::CommandChannelService::Listener {
public:
    CallLog calls;
    using Service = PLX::CommandChannelService;

    void onCommandChannelServiceSetCapabilities(Service*, const PLX::SetCapabilitiesParams* p) override {
        calls.add(line("SetCapabilities", p->features, p->flags, p->osType, p->version, p->nonce, p->timestamp));
    }
    void onCommandChannelServiceUpdateClientInformations(Service*,
                                                         const PLX::UpdateClientInformationsParams* p) override {
        calls.add(line("UpdateClientInformations", p->appName, p->appVersion, p->model, p->vendor, p->osType,
                       p->version, p->appType, p->peerAddress, p->peerPort));
    }
    void onCommandChannelServiceLogIn(Service*, int id, const PLX::LogInParams* p) override {
        calls.add(line("LogIn", id, p->username, p->pinCodeLength, p->nonce, p->timestamp, p->hidNonce, p->mediaNonce));
    }
    void onCommandChannelServiceLogOut(Service*, const PLX::LogOutParams* p) override {
        calls.add(line("LogOut", p->timestamp));
    }
    void onCommandChannelServiceByeBye(Service*, int reason) override { calls.add(line("ByeBye", reason)); }
    void onCommandChannelServiceKeepAlive(Service*, const PLX::KeepAliveParams* p) override {
        calls.add(line("KeepAlive", p->sync, p->ack));
    }
    void onCommandChannelServiceOpenStream(Service*, int id, const PLX::OpenStreamParams* p) override {
        calls.add(line("OpenStream", id, p->type, p->name, p->encryptionType, p->width, p->height, p->position));
    }
    void onCommandChannelServiceSetStreamName(Service*, uint32_t streamId, const char* name) override {
        calls.add(line("SetStreamName", streamId, name));
    }
    void onCommandChannelServiceCloseStream(Service*, uint32_t streamId, int reason) override {
        calls.add(line("CloseStream", streamId, reason));
    }
    void onCommandChannelServiceStartStream(Service*, int id, uint32_t streamId, int position) override {
        calls.add(line("StartStream", id, streamId, position));
    }
    void onCommandChannelServiceStopStream(Service*, uint32_t streamId) override {
        calls.add(line("StopStream", streamId));
    }
    void onCommandChannelServicePauseStream(Service*, uint32_t streamId) override {
        calls.add(line("PauseStream", streamId));
    }
    void onCommandChannelServiceResumeStream(Service*, int id, uint32_t streamId, int position) override {
        calls.add(line("ResumeStream", id, streamId, position));
    }
    void onCommandChannelServiceMuteStream(Service*, uint32_t streamId) override {
        calls.add(line("MuteStream", streamId));
    }
    void onCommandChannelServiceUnmuteStream(Service*, int id, uint32_t streamId) override {
        calls.add(line("UnmuteStream", id, streamId));
    }
    void onCommandChannelServiceSetStreamLayoutPosition(Service*, uint32_t streamId, int position) override {
        calls.add(line("SetStreamLayoutPosition", streamId, position));
    }
    void onCommandChannelServiceForwardMessage(Service*, const char* message) override {
        calls.add(line("ForwardMessage", message));
    }
    void onCommandChannelServiceRequestTimeout(Service*, int id, const char* method) override {
        calls.add(line("RequestTimeout", id, method));
    }
    void onCommandChannelServiceErrorResponse(Service*, int id, const char* method, int code,
                                              const char* message) override {
        calls.add(line("ErrorResponse", id, method, code, message != nullptr ? message : "-"));
    }
    void onCommandChannelServiceResponse(Service*, int id, const char* method, PLX::JsonMessage*) override {
        calls.add(line("Response", id, method));
    }
    void onCommandChannelServiceReadTimeout(Service*) override { calls.add("ReadTimeout"); }
    void onCommandChannelServiceError(Service*, int error) override { calls.add(line("Error", error)); }
    void onCommandChannelServiceRefreshModeratorInformations(Service*) override {
        calls.add("RefreshModeratorInformations");
    }
    void onCommandChannelServiceReqSetRemoteView(Service*, int value) override {
        calls.add(line("ReqSetRemoteView", value));
    }
    void onCommandChannelServiceReqSwapStreamLayoutPosition(Service*, uint32_t fromClient, uint32_t fromStream,
                                                            uint32_t toClient, uint32_t toStream) override {
        calls.add(line("ReqSwapStreamLayoutPosition", fromClient, fromStream, toClient, toStream));
    }
    void onCommandChannelServiceReq2KickOut(Service*, uint32_t clientId, int reason) override {
        calls.add(line("Req2KickOut", clientId, reason));
    }
    void onCommandChannelServiceReq2StartStream(Service*, uint32_t streamId, int position) override {
        calls.add(line("Req2StartStream", streamId, position));
    }
    void onCommandChannelServiceReq2StopStream(Service*, uint32_t streamId) override {
        calls.add(line("Req2StopStream", streamId));
    }
    void onCommandChannelServiceReq2PauseStream(Service*, uint32_t streamId) override {
        calls.add(line("Req2PauseStream", streamId));
    }
    void onCommandChannelServiceReq2ResumeStream(Service*, uint32_t streamId) override {
        calls.add(line("Req2ResumeStream", streamId));
    }
    void onCommandChannelServiceReq2MuteStream(Service*, uint32_t clientId, uint32_t streamId) override {
        calls.add(line("Req2MuteStream", clientId, streamId));
    }
    void onCommandChannelServiceReq2UnmuteStream(Service*, uint32_t clientId, uint32_t streamId) override {
        calls.add(line("Req2UnmuteStream", clientId, streamId));
    }
    void onCommandChannelServiceReq2SetStreamLayoutPosition(Service*, uint32_t clientId, uint32_t streamId,
                                                            int position) override {
        calls.add(line("Req2SetStreamLayoutPosition", clientId, streamId, position));
    }
    void onCommandChannelServiceReq2KickOutAll(Service*, int value) override {
        calls.add(line("Req2KickOutAll", value));
    }
    void onCommandChannelServiceReq2StopAll(Service*) override { calls.add("Req2StopAll"); }
    void onCommandChannelServiceReq2MuteAll(Service*) override { calls.add("Req2MuteAll"); }
    void onCommandChannelServiceReq2UnmuteAll(Service*) override { calls.add("Req2UnmuteAll"); }
};

} // namespace servertest
