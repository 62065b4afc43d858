// bench-libs: plx_session
// How fast the device finder reports a receiver. The program makes private network namespaces of its own (run
// it as root; nothing leaves them): the finder runs here on side A of a veth pair, the announcer
// (tests/support/discovery_peer) on side B. Each round starts the announcer and times, on this host's real-time
// clock, the arrival of its first announcement (the kernel's receive time stamp on a watching socket) and the
// finder's Added report; then the finder is restarted so that the next round finds the receiver anew.
// Then, with one announcer left running, each round opens a fresh finder and times its open to its Added report.
// Prints, one a line: rounds, the median and the largest time from first announcement to Added in microseconds,
// the median time from the announcer's start to Added and from the finder's open to Added in milliseconds.
#include "source/Utils/CentralStore.h"
#include "source/Utils/ErrorCode.h"
#include "source/Utils/Logger.h"
#include "source/session/CentralStoreKeys.h"
#include "source/session/DeviceFinderBroadcast.h"
#include "source/session/DiscoveryDatagram.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/NetnsLab.h"
#include "tests/support/StoreIdentity.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr int kRounds = 7;
constexpr const char* kPeerMac = "02:00:00:00:00:0A";

int64_t realtimeNs() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

class Finder : public PLX::DeviceFinderBroadcast::Listener {
public:
    void onDeviceFinderBroadcastAdded(PLX::DeviceFinderBroadcast*, const PLX::ServiceRecord&) override {
        mAdded = realtimeNs();
    }
    void onDeviceFinderBroadcastUpdated(PLX::DeviceFinderBroadcast*, const PLX::ServiceRecord&) override {}
    void onDeviceFinderBroadcastRemoved(PLX::DeviceFinderBroadcast*, const PLX::ServiceRecord&) override {
        mRemoved = true;
    }
    std::atomic<int64_t> mAdded{0};
    std::atomic<bool> mRemoved{false};
};

// The kernel's arrival time of the first datagram from side B on the discovery port.
class Watcher {
public:
    bool start() {
        mDescriptor = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        sockaddr_in any{};
        any.sin_family = AF_INET;
        any.sin_port = htons(PLX::kDiscoveryPort);
        ip_mreq membership{};
        inet_pton(AF_INET, PLX::kDiscoveryGroup, &membership.imr_multiaddr);
        inet_pton(AF_INET, testsupport::NetnsLab::kAddressA, &membership.imr_interface);
        if (mDescriptor < 0 || setsockopt(mDescriptor, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on)) != 0 ||
            setsockopt(mDescriptor, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof(on)) != 0 ||
            bind(mDescriptor, reinterpret_cast<sockaddr*>(&any), sizeof(any)) != 0 ||
            setsockopt(mDescriptor, IPPROTO_IP, IP_ADD_MEMBERSHIP, &membership, sizeof(membership)) != 0) {
            return false;
        }
        mThread = std::thread([this] { run(); });
        return true;
    }
    ~Watcher() {
        mRunning = false;
        if (mThread.joinable()) {
            mThread.join();
        }
        if (mDescriptor >= 0) {
            ::close(mDescriptor);
        }
    }
    void reset() { mFirst = 0; }
    int64_t first() const { return mFirst.load(); }

private:
    void run() {
        char data[2048];
        alignas(cmsghdr) char control[256];
        while (mRunning) {
            pollfd wait{mDescriptor, POLLIN, 0};
            if (::poll(&wait, 1, 100) <= 0) {
                continue;
            }
            sockaddr_in from{};
            iovec part{data, sizeof(data)};
            msghdr message{};
            message.msg_name = &from;
            message.msg_namelen = sizeof(from);
            message.msg_iov = &part;
            message.msg_iovlen = 1;
            message.msg_control = control;
            message.msg_controllen = sizeof(control);
            if (recvmsg(mDescriptor, &message, 0) <= 0 || mFirst.load() != 0) {
                continue;
            }
            char source[INET_ADDRSTRLEN] = {};
            inet_ntop(AF_INET, &from.sin_addr, source, sizeof(source));
            if (std::strcmp(source, testsupport::NetnsLab::kAddressB) != 0) {
                continue;
            }
            for (cmsghdr* entry = CMSG_FIRSTHDR(&message); entry != nullptr; entry = CMSG_NXTHDR(&message, entry)) {
                if (entry->cmsg_level == SOL_SOCKET && entry->cmsg_type == SCM_TIMESTAMPNS) {
                    timespec stamp{};
                    std::memcpy(&stamp, CMSG_DATA(entry), sizeof(stamp));
                    mFirst = static_cast<int64_t>(stamp.tv_sec) * 1000000000 + stamp.tv_nsec;
                }
            }
        }
    }
    int mDescriptor = -1;
    std::thread mThread;
    std::atomic<bool> mRunning{true};
    std::atomic<int64_t> mFirst{0};
};

// A network and mount namespace of this process's own, with a private /run/netns for the lab's namespaces.
bool isolate() {
    if (unshare(CLONE_NEWNET | CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        return false;
    }
    mkdir("/run/netns", 0755);
    return mount("discovery-road", "/run/netns", "tmpfs", 0, nullptr) == 0 &&
           testsupport::run("ip link set lo up").exitCode == 0;
}

std::string peerProgram() {
    char self[PATH_MAX] = {};
    const ssize_t length = readlink("/proc/self/exe", self, sizeof(self) - 1);
    std::string path(self, length > 0 ? static_cast<std::size_t>(length) : 0);
    path = path.substr(0, path.rfind('/'));
    return path.substr(0, path.rfind('/')) + "/tests/support/discovery_peer";
}

template <typename T> T median(std::vector<T> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main() {
    // The figures alone go to standard output.
    PLX::Logger::getInstance().open(nullptr, nullptr, nullptr, 0, PLX::Logger::kLevelNone, 0);
    if (!isolate()) {
        std::fprintf(stderr, "discovery road: needs root for private network namespaces\n");
        return 1;
    }
    testsupport::NetnsLab lab("nbbench");
    if (!lab.ready() || !lab.enter(lab.namespaceA())) {
        std::fprintf(stderr, "discovery road: %s\n", lab.error().c_str());
        return 1;
    }
    testsupport::storeIdentity({"Nimbra Bench", "1.0.0", "Quorvel", "NB-201", PLX::eAppTypeClient});

    Watcher watcher;
    Finder listener;
    PLX::DeviceFinderBroadcast finder;
    if (!watcher.start() || finder.open(&listener, PLX::kDiscoveryPort, 0, true) != PLX::eErrorCodeSuccess) {
        std::fprintf(stderr, "discovery road: the finder did not start\n");
        return 1;
    }
    std::this_thread::sleep_for(2500ms);

    const std::string peer = peerProgram();
    std::vector<int64_t> announcementToAdded;
    std::vector<int64_t> startToAdded;
    for (int round = 0; round < kRounds; ++round) {
        watcher.reset();
        listener.mAdded = 0;
        testsupport::ChildProcess announcer;
        const int64_t started = realtimeNs();
        if (!announcer.start({"ip", "netns", "exec", lab.namespaceB(), peer, "announce", "Room-A", kPeerMac, "42302"},
                             "/dev/null") ||
            !testsupport::eventually([&] { return listener.mAdded.load() != 0 && watcher.first() != 0; }, 10s)) {
            std::fprintf(stderr, "discovery road: round %d found nothing\n", round);
            return 1;
        }
        // A round whose first report came from an answer to a search (sent to the finder alone) has no
        // announcement before it to time from.
        if (listener.mAdded.load() >= watcher.first()) {
            announcementToAdded.push_back((listener.mAdded.load() - watcher.first()) / 1000);
        }
        startToAdded.push_back((listener.mAdded.load() - started) / 1000000);
        announcer.wait();
        listener.mRemoved = false;
        PLX::CentralStore::getInstance()->postNotification(PLX::kNotificationDeviceDiscoveryRestart, false);
        testsupport::eventually([&] { return listener.mRemoved.load(); }, 5s);
        std::this_thread::sleep_for(2500ms);
    }
    finder.close();

    std::vector<int64_t> finderStartToAdded;
    testsupport::ChildProcess announcer;
    if (!announcer.start({"ip", "netns", "exec", lab.namespaceB(), peer, "announce", "Room-A", kPeerMac, "42302"},
                         "/dev/null")) {
        std::fprintf(stderr, "discovery road: the announcer did not start\n");
        return 1;
    }
    std::this_thread::sleep_for(2500ms);
    for (int round = 0; round < kRounds; ++round) {
        listener.mAdded = 0;
        PLX::DeviceFinderBroadcast fresh;
        const int64_t opened = realtimeNs();
        if (fresh.open(&listener, PLX::kDiscoveryPort, 0, true) != PLX::eErrorCodeSuccess ||
            !testsupport::eventually([&] { return listener.mAdded.load() != 0; }, 10s)) {
            std::fprintf(stderr, "discovery road: finder round %d found nothing\n", round);
            return 1;
        }
        finderStartToAdded.push_back((listener.mAdded.load() - opened) / 1000000);
        fresh.close();
    }
    announcer.wait();
    if (announcementToAdded.empty()) {
        std::fprintf(stderr, "discovery road: no round was found by an announcement\n");
        return 1;
    }
    std::printf("rounds %d\n", static_cast<int>(announcementToAdded.size()));
    std::printf("first_announcement_to_added_us_median %lld\n", static_cast<long long>(median(announcementToAdded)));
    std::printf("first_announcement_to_added_us_max %lld\n",
                static_cast<long long>(*std::max_element(announcementToAdded.begin(), announcementToAdded.end())));
    std::printf("announcer_start_to_added_ms_median %lld\n", static_cast<long long>(median(startToAdded)));
    std::printf("finder_start_to_added_ms_median %lld\n", static_cast<long long>(median(finderStartToAdded)));
    return 0;
}
