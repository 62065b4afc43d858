#pragma once

#include "source/Utils/Socket.h"
#include "source/session/DiscoveryDatagram.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <vector>

namespace PLX {

// A small SSDP endpoint on one multicast group and port. Opened with a USN it is a server: it announces itself
// ("NOTIFY" "ssdp:alive") periodically, answers matching searches with "HTTP/1.1 200 OK" and says "ssdp:byebye"
// when it stops. Without one it is a client: it searches periodically and keeps a table, keyed by USN, of the
// devices that answer or announce themselves. In either role the table forgets a device once its max-age has run
// out since it was last seen, and holds at most kMaxDevices devices.
// Lock order: the text mutex and the device mutex are never held together; the listener is called with the device
// mutex held.
class SimpleSSDP {
public:
    struct Device {
        char usn[256];
        char server[256];
        char ip[64];
        int32_t port;
        int32_t maxAge;    // seconds
        uint32_t lastSeen; // uptimeMs
    };

    // Called on the endpoint's threads with its device table locked: a listener must not call back into the table.
    // The record is valid during the call.
    class Listener {
    public:
        virtual ~Listener() = default;
        virtual void onSimpleSSDPDeviceAdded(SimpleSSDP* ssdp, const Device* device) = 0;
        virtual void onSimpleSSDPDeviceUpdated(SimpleSSDP* ssdp, const Device* device) = 0;
        virtual void onSimpleSSDPDeviceRemoved(SimpleSSDP* ssdp, const Device* device) = 0;
    };

    static constexpr int32_t kDefaultMaxAge = 180;
    static constexpr int32_t kMinMaxAge = 40;
    // A server announces, and a client searches, this long before its max-age runs out.
    static constexpr int32_t kRenewLeadSeconds = 20;
    static constexpr int kBufferSize = 8192;
    static constexpr int kTextSize = 256;
    static constexpr int kHostSize = 64;
    static constexpr int kDatagramSize = 2047;
    static constexpr int kExtraHeadersSize = 1024;
    static constexpr int kExtraHeaderLineSize = 255;
    static constexpr int kAddressBufferSize = 128;
    static constexpr uint32_t kWaitMs = 1000;
    static constexpr std::size_t kMaxDevices = 256;

    SimpleSSDP() = default;
    SimpleSSDP(const SimpleSSDP&) = delete;
    SimpleSSDP& operator=(const SimpleSSDP&) = delete;
    virtual ~SimpleSSDP();

    // eErrorCodeInvalid for an empty group, port 0, a USN without an ST, or an ST or USN above 255 characters;
    // eErrorCodeBusy when open; otherwise the socket set-up's error.
    virtual int open(const char* st, const char* usn, const char* group, uint16_t port);
    virtual void close();
    // eErrorCodeInvalid for a null listener, eErrorCodeBusy when started, eErrorCodeNotInitialized when not open.
    virtual int start(Listener* listener);
    // Says byebye (in the server role), then joins the threads; the sockets stay open.
    virtual void stop();
    // At least kMinMaxAge.
    virtual void setMaxAge(int32_t seconds);
    virtual void setLocation(const char* host, uint16_t port);
    virtual void setServer(const char* server);
    // Adds or replaces a header line that every datagram carries.
    virtual void setHeader(const char* name, const char* value);

    // 0 when all went out, eErrorCodeIO when part did, eErrorCodeEof when nothing did, eErrorCodeInvalid when a
    // text the datagram needs is not set, or the socket's error.
    virtual int sendSearch();
    virtual int sendResponse(const sockaddr* to, socklen_t toLength);
    virtual int sendAlive();
    virtual int sendByeBye();

    // Reads one datagram and acts on it: answers a matching search, files an announcement or answer, drops a
    // device that says byebye.
    virtual int parseMessage(const char* data, int length, const sockaddr* from, socklen_t fromLength);

protected:
    virtual void runMonitor();
    virtual void runEcho();
    virtual int handleAlive(const std::vector<std::string>& startLine, const DatagramHeaders& headers);
    virtual int handleByeBye(const std::vector<std::string>& startLine, const DatagramHeaders& headers);

private:
    void receive(Socket* socket, char* buffer, const char* failure);
    void removeExpired(uint32_t now);
    // With mMutex held.
    std::string extraHeaders() const;
    int sendText(const char* text, int length, const sockaddr* to, socklen_t toLength);
    bool canAnswer() const;
    void stopThreads();

    Listener* mListener = nullptr;
    char mSt[kTextSize] = {};
    char mUsn[kTextSize] = {};
    int32_t mMaxAge = kDefaultMaxAge;
    char mLocationHost[kHostSize] = {};
    uint16_t mLocationPort = 0;
    char mServer[kTextSize] = {};
    std::map<std::string, std::string> mHeaders;
    char mGroup[kHostSize] = {};
    uint16_t mPort = 0;
    std::unique_ptr<Socket> mMonitorSocket;
    std::unique_ptr<Socket> mEchoSocket;
    std::mutex mMutex; // guards the texts, max-age, location, headers and the send times; held for each send
    std::thread mMonitorThread;
    std::thread mEchoThread;
    std::atomic<bool> mMonitorRunning{false};
    std::atomic<bool> mEchoRunning{false};
    std::unique_ptr<char[]> mMonitorBuffer;
    std::unique_ptr<char[]> mEchoBuffer;
    uint32_t mLastAlive = 0;
    uint32_t mLastSearch = 0;
    std::map<std::string, std::unique_ptr<Device>> mDevices;
    std::mutex mDeviceMutex;
};

} // namespace PLX
