// bench-libs: plx_session
// The sending session against the test receiver (tests/support/test_receiver) in a process of its own, over
// loopback, driven through the registry as the application core drives it. Times, on the steady clock:
//   - connect and log in: from the registry's connect to the listener's loggedIn, logging in at once when the
//     receiver asks for no code (the core's behaviour); 50 runs, each a fresh session;
//   - start to first frame: from the registry's startStream to the first frame written by the receiver, the frame
//     being sent as soon as the listener hears streamStarted; 20 runs on one session;
//   - the peer figure for the first: a bare mutual-TLS handshake made directly with OpenSSL in this program, with the
//     same certificates, keys and cipher list, on a fresh loopback connection per run, from the connect until both
//     ends have finished; 50 runs, alternating with the log-ins.
// Prints, one a line: the median and 90th percentile of each in milliseconds, and the ratio of the medians of
// connect and log in to the bare handshake.
#include "bench/SupportPrograms.h"
#include "source/Utils/CentralStore.h"
#include "source/Utils/Logger.h"
#include "source/session/CentralStoreKeys.h"
#include "source/session/RG.h"
#include "source/transport/TlsContext.h"
#include "tests/support/ClientRecorder.h"
#include "tests/support/StoreIdentity.h"
#include "tests/support/TestKeys.h"
#include "tests/support/TestReceiverProcess.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char* kUid = "02:00:00:00:00:01";
constexpr int kLogInRuns = 50;
constexpr int kStartRuns = 20;

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double percentile(std::vector<double> values, double fraction) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[static_cast<size_t>(fraction * static_cast<double>(values.size() - 1))];
}

bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const Clock::time_point end = Clock::now() + limit;
    while (!condition()) {
        if (Clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(200us);
    }
    return true;
}

size_t lineCount(const std::string& path) {
    if (!std::filesystem::exists(path)) {
        return 0;
    }
    const std::string text = testsupport::readFile(path);
    return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

// One end of the bare handshake: the role's certificate and enciphered key from the test key set, the set's CA as
// the only trust, the peer's certificate required both ways.
SSL_CTX* bareContext(const testsupport::TestKeys& keys, bool server) {
    const std::string name = server ? "receiver" : "client";
    std::string password = testsupport::readFile(keys.path(name + ".key.pass"));
    password.erase(password.find_last_not_of("\r\n") + 1);
    SSL_CTX* context = SSL_CTX_new(server ? TLS_server_method() : TLS_client_method());
    BIO* file = BIO_new_file(keys.path(name + ".key").c_str(), "r");
    EVP_PKEY* key = file != nullptr ? PEM_read_bio_PrivateKey(file, nullptr, nullptr, password.data()) : nullptr;
    BIO_free(file);
    const bool ready = context != nullptr && key != nullptr &&
                       SSL_CTX_use_certificate_chain_file(context, keys.path(name + ".pem").c_str()) == 1 &&
                       SSL_CTX_use_PrivateKey(context, key) == 1 &&
                       SSL_CTX_load_verify_locations(context, keys.path("ca.pem").c_str(), nullptr) == 1 &&
                       SSL_CTX_set_cipher_list(context, PLX::kTlsCipherList) == 1;
    EVP_PKEY_free(key);
    if (!ready) {
        SSL_CTX_free(context);
        return nullptr;
    }
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
    return context;
}

class BareHandshake {
public:
    explicit BareHandshake(const testsupport::TestKeys& keys)
        : mServer(bareContext(keys, true)), mClient(bareContext(keys, false)) {
        mListener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (::bind(mListener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
            ::listen(mListener, 4) == 0 &&
            ::getsockname(mListener, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
            mAddress = address;
        }
    }
    ~BareHandshake() {
        ::close(mListener);
        SSL_CTX_free(mServer);
        SSL_CTX_free(mClient);
    }
    bool ready() const { return mServer != nullptr && mClient != nullptr && mAddress.sin_port != 0; }

    // One handshake: the milliseconds until both ends are done, or a negative figure when it failed.
    double run() {
        bool accepted = false;
        Clock::time_point serverDone;
        std::thread server([&] {
            const int socket = ::accept4(mListener, nullptr, nullptr, SOCK_CLOEXEC);
            accepted = finish(socket, mServer, true);
            serverDone = Clock::now();
        });
        const Clock::time_point start = Clock::now();
        const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const bool connected = ::connect(socket, reinterpret_cast<const sockaddr*>(&mAddress), sizeof(mAddress)) == 0 &&
                               finish(socket, mClient, false);
        const Clock::time_point clientDone = Clock::now();
        server.join();
        if (!connected || !accepted) {
            return -1;
        }
        return std::chrono::duration<double, std::milli>(std::max(clientDone, serverDone) - start).count();
    }

private:
    // The handshake on a connected socket, with the peer's certificate verified; the connection then ends.
    static bool finish(int socket, SSL_CTX* context, bool server) {
        if (socket < 0) {
            return false;
        }
        const int one = 1;
        ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
        SSL* ssl = SSL_new(context);
        SSL_set_fd(ssl, socket);
        const bool done = (server ? SSL_accept(ssl) : SSL_connect(ssl)) == 1 &&
                          SSL_get_verify_result(ssl) == X509_V_OK && SSL_get0_peer_certificate(ssl) != nullptr;
        SSL_free(ssl);
        ::close(socket);
        return done;
    }

    SSL_CTX* mServer;
    SSL_CTX* mClient;
    int mListener = -1;
    sockaddr_in mAddress{};
};

} // namespace

int main() {
    findSupportPrograms();
    const testsupport::TestKeys& keys = testsupport::TestKeys::shared();
    setenv("NIMBRA_CONFIG", keys.path("keys.json").c_str(), 1);
    testsupport::storeIdentity({"Nimbra", "1.0.0", "Nimbra", "Linux", PLX::eAppTypeClient});
    PLX::Logger::getInstance().open(nullptr, nullptr, nullptr, 0, PLX::Logger::kLevelNone, 0);

    testsupport::TestReceiverProcess receiver(keys);
    if (!receiver.start({"--log-level", "3"})) {
        std::fprintf(stderr, "the test receiver did not start\n");
        return 1;
    }
    PLX::Device device;
    device.info.uid = kUid;
    device.info.ip = "127.0.0.1";
    device.info.port = receiver.port();

    testsupport::AcceptingStreamManagerPeer application;
    testsupport::ClientRecorder recorder;
    PLX::RG rg;
    rg.setClientListener(&recorder);
    rg.mRecycler.open();
    rg.setStreamManagerDelegate(&application);
    rg.setStreamManagerListener(&application);
    {
        auto lock = rg.lockTables();
        rg.mDevices[kUid] = &device;
    }
    recorder.setHook([&](PLX::Client* client, const std::string& line) {
        if (client == nullptr) {
            return;
        }
        if (line == "pinCodeConfig:1/0") {
            rg.logIn(kUid, "Bench", nullptr, 0);
        } else if (line.rfind("connectionFailed", 0) == 0 || line == "disconnected") {
            rg.releaseClient(client);
        }
    });

    BareHandshake bare(keys);
    if (!bare.ready()) {
        std::fprintf(stderr, "the bare TLS handshake could not be set up\n");
        return 1;
    }
    std::vector<double> logIns;
    std::vector<double> bareHandshakes;
    for (int run = 0; run < kLogInRuns; ++run) {
        const double handshake = bare.run();
        if (handshake < 0) {
            std::fprintf(stderr, "run %d: the bare TLS handshake failed\n", run);
            return 1;
        }
        bareHandshakes.push_back(handshake);
        const size_t loggedIn = recorder.count("loggedIn");
        const Clock::time_point start = Clock::now();
        rg.connect(kUid);
        if (!recorder.waitFor("loggedIn", loggedIn + 1, 20s)) {
            std::fprintf(stderr, "run %d did not log in\n", run);
            return 1;
        }
        logIns.push_back(millisecondsSince(start));
        if (run + 1 < kLogInRuns) {
            const size_t ended = recorder.count("disconnected");
            rg.disconnect(kUid);
            recorder.waitFor("disconnected", ended + 2, 20s);
            waitFor([&] { return rg.findUCID(kUid) == PLX::RG::kNoUCID; }, 20s);
        }
    }

    PLX::Client* client = rg.findClient(rg.findUCID(kUid));
    size_t mark = recorder.size();
    if (client == nullptr ||
        client->openStream(1, "SCREEN0", 1280, 720, 1, 48000, 2, 16, 480, 1, 1, nullptr, nullptr) != 0 ||
        recorder.waitForPrefix("streamOpened:", mark).empty()) {
        std::fprintf(stderr, "the stream did not open\n");
        return 1;
    }
    PLX::Stream* stream = recorder.lastStream();
    // "stream-opened CLIENT STREAM POSITION NAME": the receiver's names for this session and stream.
    const std::optional<std::string> opened = receiver.waitEvent("stream-opened ");
    if (!opened) {
        std::fprintf(stderr, "the receiver did not open the stream\n");
        return 1;
    }
    std::istringstream fields(opened->substr(std::strlen("stream-opened ")));
    std::string clientId;
    std::string streamId;
    fields >> clientId >> streamId;
    const std::string stem = clientId + "-" + streamId;
    const std::string frames = receiver.path("video-" + stem + ".frames");
    std::vector<uint8_t> frame(20000, 0x5A);
    std::vector<double> starts;
    for (int run = 0; run < kStartRuns; ++run) {
        const size_t before = lineCount(frames);
        mark = recorder.size();
        const Clock::time_point start = Clock::now();
        rg.startStream(kUid, 1);
        if (recorder.waitForPrefix("streamStarted:", mark, 20s).empty() ||
            stream->sendVideoData(static_cast<uint64_t>(run) * 33, true, 1280, 720, frame.data(),
                                  static_cast<int>(frame.size()), 0) != 0 ||
            !waitFor([&] { return lineCount(frames) > before; }, 20s)) {
            std::fprintf(stderr, "run %d: no frame arrived\n", run);
            return 1;
        }
        starts.push_back(millisecondsSince(start));
        mark = recorder.size();
        rg.stopStream(kUid);
        recorder.waitForPrefix("streamStopped:", mark, 20s);
    }

    std::printf("connect_login_p50_ms %.2f\n", percentile(logIns, 0.5));
    std::printf("connect_login_p90_ms %.2f\n", percentile(logIns, 0.9));
    std::printf("bare_mutual_tls_p50_ms %.2f\n", percentile(bareHandshakes, 0.5));
    std::printf("bare_mutual_tls_p90_ms %.2f\n", percentile(bareHandshakes, 0.9));
    std::printf("connect_login_to_bare_tls_p50_ratio %.2f\n",
                percentile(logIns, 0.5) / percentile(bareHandshakes, 0.5));
    std::printf("start_to_first_frame_p50_ms %.2f\n", percentile(starts, 0.5));
    std::printf("start_to_first_frame_p90_ms %.2f\n", percentile(starts, 0.9));
    rg.disconnect(kUid);
    recorder.waitFor("disconnected", recorder.count("disconnected") + 2, 20s);
    return 0;
}
