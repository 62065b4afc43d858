// A receiver for end-to-end tests of the sending side, built on the library's receiver half (Server and
// StreamServiceManager), in a process of its own. It listens on 127.0.0.1, lets senders log in, takes their streams
// and writes everything it receives into an output folder that tests read.
//
//   test_receiver --out DIR [options]
//
// Options:
//   --port N                 listen on port N (default 0: a free port is chosen)
//   --port-file FILE         write the chosen port (decimal, one line) to FILE once listening
//   --listen ADDRESS         listen on ADDRESS as well as on 127.0.0.1 (repeatable; the address must be local)
//   --keys FILE              key configuration (keys.json) to use; default: $NIMBRA_CONFIG and the usual places
//   --code TEXT              a login code is required and is TEXT (login-code type 2, length of TEXT); default none
//   --code-type N            login-code type sent with --code (default 2)
//   --max-clients N          senders beyond N are turned away with "KickOut" 2 (default: no limit)
//   --remote-view            remote view offered (feature bit 1) and enabled (remote-view state 2) from the start
//   --key-frames MS          ask every started stream's sender for a key frame every MS milliseconds
//   --moderator-password T   the secret of moderator clients (application type 4)
//   --access-token T         the secret of button clients (application type 3)
//   --name TEXT              the receiver's host name (default "TestReceiver")
//   --mac TEXT               the receiver's MAC, which senders take as its UID (default "02:00:00:00:00:01")
//   --features N             FEATURES of the receiver's capabilities (default 2: media channel offered)
//   --flags N                FLAGS of the receiver's capabilities (default 0; a low byte other than 0 asks senders
//                            for dynamic resolution scaling)
//   --rv-file FILE           H.264 Annex B stream sent to remote-view streams, one access unit every 100 ms from the
//                            start, looped; units with an IDR slice go as key frames (default: small synthetic frames)
//   --rv-interval MS         milliseconds between two remote-view access units (default 100; 0: as fast as the
//                            connection takes them)
//   --rv-announce WxH[,WxH]  every SPS sent on remote-view streams announces the next of these picture sizes, in
//                            turn (the slices stay as they were)
//   --rv-config WxH[,WxH]    every remote-view frame goes with the next of these sizes as its configuration, so a
//                            configuration packet comes before each (default 640x360 for all)
//   --control FILE           a control file: commands appended to it are carried out (polled every 100 ms)
//   --log-level N            the library's log level on standard output (default 5)
//   --keep-stdin-open        do not quit when standard input ends (for runs without a controlling pipe)
//   --locked                 senders start locked, as under a moderator: no "Unlock" after their log-in
//   --announce               announce the receiver on every network interface (the receiver half's announcer in
//                            this process, with --name, --mac and the port), as a receiver does
//
// As a receiver in its normal mode does, it tells each sender that logs in "Unlock" (unless --locked) and, while
// remote view is enabled, "SetRemoteViewEnable" true.
//
// Commands, one a line, from standard input and the control file ("CID" is a client id, "latest" the client that
// logged in last, "all" every client where it makes sense):
//   code TEXT | code none        require TEXT as the login code from now on, or no code
//   remote-view on|off           remote-view state 2 or 1 (senders hear "SetRemoteViewEnable")
//   lock CID | unlock CID        "Lock" / "Unlock" to the sender
//   kick CID [REASON]            kick the sender out (default reason 0)
//   reset CID SID video|audio|hid|media   "NotifyChannelReset" (reason -989; SID is ignored for hid and media)
//   key-frame CID SID            one "ReqKeyFrame"
//   key-frames MS                the periodic key-frame request (0 stops it)
//   max-clients N                the connection limit (0: none)
//   start-result N               answer the next "StartStream" with result N instead of starting (0: start)
//   clock MS                     move the library's test clock on by MS milliseconds (answered "clock MS")
//   req-start CID SID [POS] | req-stop | req-pause | req-resume | req-mute | req-unmute CID SID
//   layout CID SID POS X Y W H PROJECTINGS FPS    the host's layout for a stream ("StreamLayoutChanged")
//   forward JSON                 "ForwardServerMessage" with the JSON object to every sender
//   vc UVC UAC SPEAKER           "VCAvailable" / "VCUnavailable" (each 0 or 1)
//   mouse CID FLAGS X Y [TIME]   a HID mouse record to the sender (x and y as fractions, "nan" allowed; TIME in
//                                milliseconds, default now)
//   touch CID COUNT STATE X Y [TIME]   a HID touch record of COUNT points (at most 32), all with STATE at X Y
//   flood ...                    a receiver that talks too fast (TestReceiverFlood.h lists the floods)
//   quit                         clean shutdown (also on SIGTERM, SIGINT and the end of standard input)
//
// Output folder:
//   port                         the chosen port (also printed as "PORT N" on standard output, then "READY")
//   events.log                   one line per event, flushed at once:
//       client-added CID PEER | client-removed CID REASON | informations CID APP_TYPE OS_TYPE VERSION APP_NAME
//       login CID NAME | moderator-login CID | moderator-logout CID | logout CID
//       byebye CID REASON | forward CID JSON | mouse CID FLAGS X Y | touch CID COUNT | image CID N LENGTH
//       stream-opened CID SID TYPE NAME | stream-name CID SID NAME | stream-started CID SID POSITION
//       start-stream CID SID POSITION   (a "StartStream" as asked for, before it is carried out or refused)
//       open-stream CID SID TYPE ENCRYPTION_TYPE VIDEO_CODEC WIDTH HEIGHT AUDIO_CODEC SAMPLE_RATE NUM_OF_CHANNELS
//           BITS_PER_CHANNEL FRAMES_PER_CHUNK POSITION   (the stream's opening parameters as received)
//       stream-stopped | stream-paused | stream-resumed | stream-muted | stream-unmuted CID SID
//       stream-closed CID SID REASON | stream-position CID SID POSITION
//       video-config CID SID CODEC WIDTH HEIGHT | video-ended CID SID | audio-ended CID SID
//       video-error CID SID CODE | audio-error CID SID CODE | req-remote-view VALUE | command-failed LINE
//       clock MS | flood-started KIND COUNT | flood-ended KIND SENT MS RESULT
//   video-CID-SID.h264           the received frames, concatenated as they came
//   video-CID-SID.frames         one line per frame: TIMESTAMP KEY(0|1) LENGTH
//   audio-CID-SID.pcm            the received sound, concatenated
//   audio-CID-SID.chunks         one line per chunk: TIMESTAMP LENGTH
//   image-CID-N.bin              each image the sender's media channel carried
#include "source/Utils/CentralStore.h"
#include "source/Utils/Clock.h"
#include "source/Utils/ErrorCode.h"
#include "source/Utils/KeyMaterial.h"
#include "source/Utils/Logger.h"
#include "source/Utils/PooledThread.h"
#include "source/Utils/Socket.h"
#include "source/server/ClientService.h"
#include "source/server/Server.h"
#include "source/server/StreamServiceManager.h"
#include "source/session/DeviceBroadcaster.h"
#include "source/session/DiscoveryDatagram.h"
#include "source/transport/ChannelHandshake.h"
#include "tests/support/StoreIdentity.h"
#include "tests/support/TestReceiverFlood.h"
#include "tests/support/TestReceiverOptions.h"
#include "tests/support/TestReceiverOutput.h"
#include "tests/support/TestReceiverRemoteView.h"

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace testreceiver;

std::atomic<bool> gQuit{false};

// A fault planted on purpose, for the suite's check that a sanitizer report in a program a test starts fails that
// test: with TEST_RECEIVER_PLANTED_FAULT=exit-overflow in its environment, a build with AddressSanitizer writes one
// byte past a heap block as it ends. Other builds leave the switch alone.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TEST_RECEIVER_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define TEST_RECEIVER_ADDRESS_SANITIZER 1
#endif

void plantedFaultAtExit() {
#if defined(TEST_RECEIVER_ADDRESS_SANITIZER)
    const char* fault = std::getenv("TEST_RECEIVER_PLANTED_FAULT");
    if (fault != nullptr && std::strcmp(fault, "exit-overflow") == 0) {
        // Through a volatile pointer, so that the compiler keeps the block and the write.
        static char* volatile block = nullptr;
        block = new char[16];
        block[16] = 1;
        delete[] block;
    }
#endif
}

void onSignal(int) {
    gQuit = true;
}

class Receiver : public PLX::StreamServiceManager::Listener,
                 public PLX::StreamServiceManager::Delegate,
                 public PLX::Server::Listener {
public:
    Receiver(const Options& options, Output& output)
        : mOptions(options), mOutput(output), mManager(output),
          mRemoteViews(options.rvFile, options.rvIntervalMs, options.rvAnnounce, options.rvConfig) {
        mMaxClients = options.maxClients;
        mKeyFrameMs = options.keyFrameMs;
    }

    int run() {
        PLX::CentralStore* store = PLX::CentralStore::getInstance();
        if (store != nullptr && !mOptions.moderatorPassword.empty()) {
            store->setData(PLX::ClientService::kModeratorPasswordKey, mOptions.moderatorPassword.data(),
                           static_cast<int32_t>(mOptions.moderatorPassword.size()), true);
        }
        if (store != nullptr && !mOptions.accessToken.empty()) {
            store->setData(PLX::ClientService::kAccessTokenKey, mOptions.accessToken.data(),
                           static_cast<int32_t>(mOptions.accessToken.size()), true);
        }
        if (!configureKeys()) {
            return 2;
        }
        if (mManager.open(this, this) != 0) {
            std::cerr << "test_receiver: the manager does not open\n";
            return 2;
        }
        const uint16_t port = openServer();
        if (port == 0) {
            mManager.close();
            return 2;
        }
        mServer.setCapabilities(mOptions.features | (mOptions.remoteView ? 1u : 0u), mOptions.flags, 1920, 1080, "{}");
        mServer.setServerInformations(mOptions.name.c_str(), mOptions.mac.c_str(), "TestReceiver", "Nimbra");
        setCode(mOptions.codeGiven ? mOptions.code : std::string(), mOptions.codeGiven);
        if (mOptions.remoteView) {
            mManager.setRemoteViewState(PLX::StreamServiceManager::kRemoteViewEnabled);
        }
        writePort(port);
        if (mOptions.announce && !startAnnouncer(port)) {
            mManager.close();
            mServer.close();
            return 2;
        }
        std::thread keyFrames(&Receiver::runKeyFrames, this);
        std::thread commands(&Receiver::runCommands, this);
        while (!gQuit.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        // The threads that use client services and streams end first; then the manager, which closes every
        // client, stream and channel it holds; then the server.
        keyFrames.join();
        commands.join();
        mFlood.stop();
        mRemoteViews.stopAll();
        mAnnouncer.stop();
        mManager.close();
        mServer.close();
        // The library's cached threads end before its clean-up at exit, as in the program.
        PLX::PooledThread::endAll(std::chrono::seconds(5));
        return 0;
    }

    bool startAnnouncer(uint16_t port) {
        testsupport::storeIdentity({"TestReceiver", "1.0", "Quorvel", "TestReceiver", PLX::eAppTypeReceiver});
        testsupport::storeText(PLX::kKeyServiceName, mOptions.name);
        testsupport::storeText(PLX::kKeyServiceMac, mOptions.mac);
        PLX::CentralStore::getInstance()->setInt32(PLX::kKeyServicePort, port, true);
        const int started = mAnnouncer.start(this, PLX::kDiscoveryPort);
        if (started != 0) {
            std::cerr << "test_receiver: the announcer does not start (" << started << ")\n";
        }
        return started == 0;
    }

    // Manager listener.
    void onStreamServiceManagerClientServiceAdded(PLX::StreamServiceManager*, PLX::ClientService* client) override {
        {
            std::lock_guard<std::mutex> lock(mClientsMutex);
            mClients[client->getClientId()] = client;
        }
        mOutput.event("client-added", client->getClientId(), client->getPeerAddress());
    }
    void onStreamServiceManagerClientServiceRemoved(PLX::StreamServiceManager*, PLX::ClientService* client,
                                                    int reason) override {
        {
            std::lock_guard<std::mutex> lock(mClientsMutex);
            mClients.erase(client->getClientId());
        }
        mOutput.event("client-removed", client->getClientId(), reason);
    }
    void onStreamServiceManagerClientInformationsUpdated(PLX::StreamServiceManager*, PLX::ClientService* client,
                                                         const PLX::UpdateClientInformationsParams* params) override {
        mOutput.event("informations", client->getClientId(), params->appType, params->osType, params->appVersion,
                      params->appName);
    }
    void onStreamServiceManagerClientLoggedIn(PLX::StreamServiceManager*, PLX::ClientService* client) override {
        mLatest = client->getClientId();
        mOutput.event("login", client->getClientId(), client->getName());
        if (!mOptions.locked) {
            client->unlock();
        }
        if (mManager.getRemoteViewState() == PLX::StreamServiceManager::kRemoteViewEnabled) {
            client->setRemoteViewEnable(true);
        }
    }
    void onStreamServiceManagerClientLoggedOut(PLX::StreamServiceManager*, PLX::ClientService* client) override {
        mOutput.event("logout", client->getClientId());
    }
    void onStreamServiceManagerClientByeBye(PLX::StreamServiceManager*, PLX::ClientService* client,
                                            int reason) override {
        mOutput.event("byebye", client->getClientId(), reason);
    }
    void onStreamServiceManagerForwardMessage(PLX::StreamServiceManager*, PLX::ClientService* client,
                                              const char* message) override {
        mOutput.event("forward", client->getClientId(), message);
    }
    void onStreamServiceManagerStreamOpened(PLX::StreamServiceManager*, PLX::ClientService* client,
                                            PLX::StreamService* stream) override {
        mOutput.event("stream-opened", client->getClientId(), stream->getStreamId(), stream->getType(),
                      stream->getName());
        const PLX::OpenStreamParams& p = *stream->getOpenStreamParams();
        mOutput.event("open-stream", client->getClientId(), stream->getStreamId(), p.type, p.encryptionType,
                      p.videoCodec, p.width, p.height, p.audioCodec, p.sampleRate, p.numOfChannels, p.bitsPerChannel,
                      p.framesPerChunk, p.position);
    }
    void onStreamServiceManagerStreamNameChanged(PLX::StreamServiceManager*, PLX::ClientService* client,
                                                 PLX::StreamService* stream) override {
        mOutput.event("stream-name", client->getClientId(), stream->getStreamId(), stream->getName());
    }
    void onStreamServiceManagerStreamClosed(PLX::StreamServiceManager*, PLX::ClientService* client,
                                            PLX::StreamService* stream, int reason) override {
        const uint32_t streamId = stream->getStreamId();
        mRemoteViews.stop(streamId);
        {
            std::lock_guard<std::mutex> lock(mStreamsMutex);
            mRecorders.erase(streamId);
            mStarted.erase(streamId);
        }
        mOutput.event("stream-closed", client->getClientId(), streamId, reason);
    }
    void onStreamServiceManagerStreamStarted(PLX::StreamServiceManager*, PLX::ClientService* client,
                                             PLX::StreamService* stream) override {
        mOutput.event("stream-started", client->getClientId(), stream->getStreamId(), stream->getLayoutPosition());
    }
    void onStreamServiceManagerStreamStopped(PLX::StreamServiceManager*, PLX::ClientService* client,
                                             PLX::StreamService* stream) override {
        mOutput.event("stream-stopped", client->getClientId(), stream->getStreamId());
    }
    void onStreamServiceManagerStreamPaused(PLX::StreamServiceManager*, PLX::ClientService* client,
                                            PLX::StreamService* stream) override {
        mOutput.event("stream-paused", client->getClientId(), stream->getStreamId());
    }
    void onStreamServiceManagerStreamResumed(PLX::StreamServiceManager*, PLX::ClientService* client,
                                             PLX::StreamService* stream) override {
        mOutput.event("stream-resumed", client->getClientId(), stream->getStreamId());
    }
    void onStreamServiceManagerStreamMuted(PLX::StreamServiceManager*, PLX::ClientService* client,
                                           PLX::StreamService* stream) override {
        mOutput.event("stream-muted", client->getClientId(), stream->getStreamId());
    }
    void onStreamServiceManagerStreamUnmuted(PLX::StreamServiceManager*, PLX::ClientService* client,
                                             PLX::StreamService* stream) override {
        mOutput.event("stream-unmuted", client->getClientId(), stream->getStreamId());
    }
    void onStreamServiceManagerHIDMouseEvent(PLX::StreamServiceManager*, PLX::ClientService* client,
                                             const PLX::HIDMouseEvent* event) override {
        mOutput.event("mouse", client->getClientId(), event->flags, event->x, event->y);
    }
    void onStreamServiceManagerHIDTouchEvent(PLX::StreamServiceManager*, PLX::ClientService* client,
                                             const PLX::HIDTouchEvent* event) override {
        mOutput.event("touch", client->getClientId(), static_cast<int>(event->count));
    }
    void onStreamServiceManagerModeratorLoggedIn(PLX::StreamServiceManager*, PLX::ClientService* client) override {
        mLatest = client->getClientId();
        mOutput.event("moderator-login", client->getClientId());
    }
    void onStreamServiceManagerModeratorLoggedOut(PLX::StreamServiceManager*, PLX::ClientService* client) override {
        mOutput.event("moderator-logout", client->getClientId());
    }
    void onStreamServiceManagerReqStopNativeClient(PLX::StreamServiceManager*, uint32_t, int32_t) override {}
    void onStreamServiceManagerReqMuteNativeClient(PLX::StreamServiceManager*, uint32_t, int32_t) override {}
    void onStreamServiceManagerReqUnmuteNativeClient(PLX::StreamServiceManager*, uint32_t, int32_t) override {}
    void onStreamServiceManagerReqSetNativeClientLayoutPosition(PLX::StreamServiceManager*, uint32_t, int32_t,
                                                                int32_t) override {}
    void onStreamServiceManagerReqSetRemoteView(PLX::StreamServiceManager*, int value) override {
        mOutput.event("req-remote-view", value);
    }
    void onStreamServiceManagerReqSwapStreamLayoutPosition(PLX::StreamServiceManager*, uint32_t, uint32_t, uint32_t,
                                                           uint32_t) override {}

    // Manager delegate.
    bool isMaximumConnectionsReached(PLX::StreamServiceManager*) override {
        std::lock_guard<std::mutex> lock(mClientsMutex);
        return mMaxClients.load() > 0 && static_cast<int>(mClients.size()) >= mMaxClients.load();
    }
    int startStream(PLX::StreamServiceManager*, PLX::StreamService* stream, int position,
                    PLX::StreamService::VideoDataListener** videoListener,
                    PLX::StreamService::AudioDataListener** audioListener) override {
        mOutput.event("start-stream", stream->getClientId(), stream->getStreamId(), position);
        if (const int refused = mStartResult.exchange(0); refused != 0) {
            return refused;
        }
        const uint32_t streamId = stream->getStreamId();
        std::lock_guard<std::mutex> lock(mStreamsMutex);
        auto& recorder = mRecorders[streamId];
        if (!recorder) {
            recorder = std::make_unique<StreamRecorder>(mOutput, stream->getClientId(), streamId);
        }
        *videoListener = recorder.get();
        *audioListener = recorder.get();
        mStarted[streamId] = stream->getClientId();
        if (stream->getType() == 2 || stream->getType() == 3) {
            mRemoteViews.start(stream);
        }
        return 0;
    }
    void stopStream(PLX::StreamServiceManager*, PLX::StreamService* stream) override {
        mRemoteViews.stop(stream->getStreamId());
        std::lock_guard<std::mutex> lock(mStreamsMutex);
        mStarted.erase(stream->getStreamId());
    }
    void pauseStream(PLX::StreamServiceManager*, PLX::StreamService*) override {}
    int resumeStream(PLX::StreamServiceManager*, PLX::StreamService*, int) override { return 0; }
    void muteStream(PLX::StreamServiceManager*, PLX::StreamService*) override {}
    int unmuteStream(PLX::StreamServiceManager*, PLX::StreamService*) override { return 0; }
    void setStreamLayoutPosition(PLX::StreamServiceManager*, PLX::StreamService* stream, int position) override {
        mOutput.event("stream-position", stream->getClientId(), stream->getStreamId(), position);
    }

    void onServerError(PLX::Server*, int error) override { mOutput.event("server-error", error); }

private:
    bool configureKeys() {
        const PLX::KeyMaterial* material = &PLX::KeyMaterial::shared();
        if (!mOptions.keys.empty()) {
            if (mOwnKeys.load(mOptions.keys) != 0) {
                std::cerr << "test_receiver: the key configuration does not load\n";
                return false;
            }
            material = &mOwnKeys;
        }
        if (!material->isLoaded() || PLX::setHandshakeKeys(*material) != 0) {
            std::cerr << "test_receiver: no usable key material\n";
            return false;
        }
        const auto set = [](void (PLX::Server::*setter)(const char*, int), PLX::Server& server,
                            const std::string& text) { (server.*setter)(text.c_str(), static_cast<int>(text.size())); };
        set(&PLX::Server::setCACertificate, mServer, material->trustList());
        set(&PLX::Server::setCertificate, mServer, material->receiverCertificate());
        set(&PLX::Server::setPrivateKey, mServer, material->receiverKey());
        set(&PLX::Server::setPrivateKeyPassword, mServer, material->receiverKeyPassword());
        set(&PLX::Server::setDHParameters, mServer, material->dhParameters());
        return true;
    }

    // The server refuses port 0, so a free port is found first (and found again should another program take it
    // in between).
    uint16_t openServer() {
        for (int attempt = 0; attempt < 20; ++attempt) {
            uint16_t port = mOptions.port;
            if (port == 0) {
                PLX::Socket probe;
                if (probe.open(AF_INET, SOCK_STREAM, 0) != 0 || probe.bind("127.0.0.1", 0) != 0) {
                    break;
                }
                port = probe.getPort();
            }
            std::vector<std::string> addresses{"127.0.0.1"};
            addresses.insert(addresses.end(), mOptions.listen.begin(), mOptions.listen.end());
            const int result = mServer.open(addresses, port, this, &mManager);
            if (result == 0) {
                return port;
            }
            if (mOptions.port != 0) {
                std::cerr << "test_receiver: cannot listen on port " << port << " (" << result << ")\n";
                return 0;
            }
            // Keys were forgotten by the failed open; set them again before the next try.
            configureKeys();
        }
        std::cerr << "test_receiver: no port to listen on\n";
        return 0;
    }

    void writePort(uint16_t port) {
        for (const std::string& file : {mOutput.path("port"), mOptions.portFile}) {
            if (file.empty()) {
                continue;
            }
            const std::string temporary = file + ".tmp";
            {
                std::ofstream out(temporary);
                out << port << "\n";
            }
            std::rename(temporary.c_str(), file.c_str());
        }
        std::cout << "PORT " << port << "\nREADY" << std::endl;
    }

    void setCode(const std::string& code, bool required) {
        const uint32_t type = required ? static_cast<uint32_t>(mOptions.codeType) : 1;
        const uint32_t length = required ? static_cast<uint32_t>(code.size()) : 0;
        mServer.setPinCodeConfig(type, length);
        mServer.setPinCode(reinterpret_cast<const uint8_t*>(code.data()), static_cast<int>(length));
    }

    void runKeyFrames() {
        uint32_t last = PLX::uptimeMs();
        while (!gQuit.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            const int period = mKeyFrameMs.load();
            const uint32_t now = PLX::uptimeMs();
            if (period <= 0 || now - last < static_cast<uint32_t>(period)) {
                continue;
            }
            last = now;
            std::map<uint32_t, uint32_t> started;
            {
                std::lock_guard<std::mutex> lock(mStreamsMutex);
                started = mStarted;
            }
            std::lock_guard<std::mutex> lock(mClientsMutex);
            for (const auto& [streamId, clientId] : started) {
                const auto found = mClients.find(clientId);
                if (found != mClients.end()) {
                    found->second->reqKeyFrame(streamId);
                }
            }
        }
    }

    // Commands from standard input and the control file, until "quit" or the end of standard input.
    void runCommands() {
        std::string pending;
        std::streamoff controlOffset = 0;
        bool stdinOpen = true;
        while (!gQuit.load()) {
            if (stdinOpen) {
                pollfd input{STDIN_FILENO, POLLIN, 0};
                if (poll(&input, 1, 100) > 0) {
                    char buffer[4096];
                    const ssize_t count = ::read(STDIN_FILENO, buffer, sizeof(buffer));
                    if (count <= 0) {
                        stdinOpen = false;
                        if (!mOptions.keepStdin) {
                            gQuit = true;
                        }
                    } else {
                        pending.append(buffer, static_cast<size_t>(count));
                    }
                }
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            if (!mOptions.control.empty()) {
                std::ifstream control(mOptions.control, std::ios::binary);
                control.seekg(0, std::ios::end);
                const std::streamoff size = control.tellg();
                if (size > controlOffset) {
                    control.seekg(controlOffset);
                    std::string added(static_cast<size_t>(size - controlOffset), '\0');
                    control.read(added.data(), static_cast<std::streamsize>(added.size()));
                    controlOffset = size;
                    pending.append(added);
                }
            }
            for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
                const std::string line = pending.substr(0, end);
                pending.erase(0, end + 1);
                if (!line.empty() && !command(line)) {
                    mOutput.event("command-failed", line);
                }
            }
        }
    }

    // Runs fn for the client(s) the word names, with the table lock held so that none of them is released meanwhile.
    template <typename Fn> bool forClients(const std::string& word, Fn fn) {
        std::lock_guard<std::mutex> lock(mClientsMutex);
        if (word == "all") {
            for (const auto& entry : mClients) {
                fn(entry.second);
            }
            return true;
        }
        const uint32_t clientId = word == "latest" ? mLatest.load() : static_cast<uint32_t>(std::stoul(word));
        const auto found = mClients.find(clientId);
        if (found == mClients.end()) {
            return false;
        }
        fn(found->second);
        return true;
    }

    // A flood's message to the client the word names, sent at once; the table lock keeps the client meanwhile.
    int floodSend(const std::string& client, const std::string& json) {
        int result = PLX::eErrorCodeNotExist;
        forClients(client, [&](PLX::ClientService* service) { result = service->sendText(json.c_str()); });
        return result;
    }

    static uint32_t clientIdOf(const std::string& word, uint32_t latest) {
        return word == "latest" ? latest : static_cast<uint32_t>(std::stoul(word));
    }

    bool command(const std::string& line) {
        std::istringstream in(line);
        std::string verb;
        in >> verb;
        std::vector<std::string> words;
        for (std::string word; in >> word;) {
            words.push_back(word);
        }
        const auto arg = [&words](size_t index) { return index < words.size() ? words[index] : std::string(); };
        const auto number = [&arg](size_t index, long fallback) {
            const std::string word = arg(index);
            return word.empty() ? fallback : std::stol(word);
        };
        try {
            if (verb == "quit") {
                gQuit = true;
            } else if (verb == "code") {
                setCode(arg(0) == "none" ? std::string() : arg(0), arg(0) != "none" && !arg(0).empty());
            } else if (verb == "remote-view") {
                return mManager.setRemoteViewState(arg(0) == "on" ? 2 : 1) == 0;
            } else if (verb == "lock" || verb == "unlock") {
                return forClients(arg(0), [&verb](PLX::ClientService* client) {
                    verb == "lock" ? client->lock() : client->unlock();
                });
            } else if (verb == "kick") {
                return mManager.kickOutClient(clientIdOf(arg(0), mLatest.load()), static_cast<int>(number(1, 0))) == 0;
            } else if (verb == "reset") {
                const std::string kind = arg(2);
                const int32_t type = kind == "video" ? 2 : kind == "audio" ? 3 : kind == "hid" ? 4 : 6;
                const uint32_t streamId = type >= 4 ? 0xFFFFFFFF : static_cast<uint32_t>(number(1, 0));
                return forClients(arg(0), [&](PLX::ClientService* client) {
                    client->notifyChannelReset(streamId, type, PLX::eErrorCodeTryAgain);
                });
            } else if (verb == "key-frame") {
                return forClients(arg(0), [&](PLX::ClientService* client) {
                    client->reqKeyFrame(static_cast<uint32_t>(number(1, 0)));
                });
            } else if (verb == "key-frames") {
                mKeyFrameMs = static_cast<int>(number(0, 0));
            } else if (verb == "max-clients") {
                mMaxClients = static_cast<int>(number(0, 0));
            } else if (verb == "start-result") {
                mStartResult = static_cast<int>(number(0, 0));
            } else if (verb == "clock") {
                PLX::advanceUptimeMs(number(0, 0));
                mOutput.event("clock", number(0, 0));
            } else if (verb.rfind("req-", 0) == 0) {
                const auto streamId = static_cast<uint32_t>(number(1, 0));
                const int position = static_cast<int>(number(2, 1));
                return forClients(arg(0), [&](PLX::ClientService* client) {
                    if (verb == "req-start") {
                        client->reqStartStream(streamId, position);
                    } else if (verb == "req-stop") {
                        client->reqStopStream(streamId);
                    } else if (verb == "req-pause") {
                        client->reqPauseStream(streamId);
                    } else if (verb == "req-resume") {
                        client->reqResumeStream(streamId);
                    } else if (verb == "req-mute") {
                        client->reqMuteStream(streamId);
                    } else if (verb == "req-unmute") {
                        client->reqUnmuteStream(streamId);
                    }
                });
            } else if (verb == "layout") {
                PLX::StreamService::LayoutRect rect{
                    static_cast<int32_t>(number(3, 0)), static_cast<int32_t>(number(4, 0)),
                    static_cast<int32_t>(number(5, 0)), static_cast<int32_t>(number(6, 0))};
                return mManager.setStreamLayout(clientIdOf(arg(0), mLatest.load()), static_cast<uint32_t>(number(1, 0)),
                                                static_cast<int32_t>(number(2, 0)), rect,
                                                static_cast<int32_t>(number(7, 1)),
                                                static_cast<int32_t>(number(8, 30))) == 0;
            } else if (verb == "flood") {
                return mFlood.command(words);
            } else if (verb == "forward") {
                return mManager.forwardServerMessage(line.substr(line.find(' ') + 1).c_str()) == 0;
            } else if (verb == "vc") {
                return mManager.setVCAvailable(number(0, 0) != 0, number(1, 0) != 0, number(2, 0) != 0) == 0;
            } else if (verb == "mouse") {
                PLX::HIDMouseEvent event;
                event.timestamp = arg(4).empty() ? static_cast<uint64_t>(PLX::currentTimeMs()) : std::stoull(arg(4));
                event.flags = static_cast<uint32_t>(number(1, 1));
                event.x = std::stof(arg(2).empty() ? "0.5" : arg(2));
                event.y = std::stof(arg(3).empty() ? "0.5" : arg(3));
                int result = PLX::eErrorCodeNotExist;
                forClients(arg(0), [&](PLX::ClientService* client) { result = client->sendMouseEvent(&event); });
                return result == 0;
            } else if (verb == "touch") {
                PLX::HIDTouchEvent event;
                event.timestamp = arg(5).empty() ? static_cast<uint64_t>(PLX::currentTimeMs()) : std::stoull(arg(5));
                event.count = static_cast<uint8_t>(std::clamp<long>(number(1, 1), 0, PLX::kHIDMaxTouchPoints));
                for (int i = 0; i < event.count; ++i) {
                    event.points[i] = PLX::HIDTouchPoint{static_cast<uint8_t>(i), 0, static_cast<int32_t>(number(2, 0)),
                                                         std::stof(arg(3)), std::stof(arg(4))};
                }
                int result = PLX::eErrorCodeNotExist;
                forClients(arg(0), [&](PLX::ClientService* client) { result = client->sendTouchEvent(&event); });
                return result == 0;
            } else {
                return false;
            }
        } catch (const std::exception&) {
            return false;
        }
        return true;
    }

    const Options& mOptions;
    Output& mOutput;
    PLX::KeyMaterial mOwnKeys;
    RecordingManager mManager;
    PLX::Server mServer;
    std::atomic<int> mMaxClients{0};
    std::atomic<int> mStartResult{0};
    std::atomic<int> mKeyFrameMs{0};
    std::atomic<uint32_t> mLatest{0};

    // The client services the manager reported and has not removed; it releases none while this lock is held,
    // since it reports the removal (and waits for this lock) first.
    std::mutex mClientsMutex;
    std::map<uint32_t, PLX::ClientService*> mClients;

    std::mutex mStreamsMutex;
    std::map<uint32_t, std::unique_ptr<StreamRecorder>> mRecorders;
    std::map<uint32_t, uint32_t> mStarted;

    RemoteViewSender mRemoteViews;
    PLX::DeviceBroadcaster mAnnouncer;
    Flood mFlood{mOutput,
                 [this](const std::string& client, const std::string& json) { return floodSend(client, json); }};
};

} // namespace

int main(int argc, char** argv) {
    Options options;
    try {
        if (!parseOptions(argc, argv, &options)) {
            return 2;
        }
    } catch (const std::exception&) {
        std::cerr << "test_receiver: a number option is not a number\n";
        return 2;
    }
    signal(SIGPIPE, SIG_IGN);
    signal(SIGTERM, onSignal);
    signal(SIGINT, onSignal);
    PLX::Logger::getInstance().setLogLevel(options.logLevel);
    Output output(options.out);
    Receiver receiver(options, output);
    const int status = receiver.run();
    plantedFaultAtExit();
    return status;
}
