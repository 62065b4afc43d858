#pragma once

// Two private network namespaces joined by a veth pair with documentation addresses, for discovery tests: side A
// holds <prefix>a (192.0.2.1/24), side B <prefix>b (192.0.2.2/24); each side has loop-back up and a route for the
// multicast range on its veth end, so multicast and subnet broadcast stay on the pair. Meant to run inside the
// private namespace of scripts/test, where /run/netns is private; the namespaces are deleted at destruction.

#include "tests/support/Shell.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace testsupport {

class NetnsLab {
public:
    static constexpr const char* kAddressA = "192.0.2.1";
    static constexpr const char* kAddressB = "192.0.2.2";
    static constexpr const char* kBroadcast = "192.0.2.255";
    static constexpr const char* kMacA = "02:00:00:00:00:01";
    static constexpr const char* kMacB = "02:00:00:00:00:02";

    // prefix: a short name unique to the test file (interface names stay below 16 characters).
    explicit NetnsLab(const std::string& prefix)
        : mNamespaceA(prefix + "-nsa"), mNamespaceB(prefix + "-nsb"), mInterfaceA(prefix + "a"),
          mInterfaceB(prefix + "b") {
        removeNamespaces();
        const std::vector<std::string> steps = {
            "ip netns add " + mNamespaceA,
            "ip netns add " + mNamespaceB,
            "ip link add " + mInterfaceA + " netns " + mNamespaceA + " type veth peer name " + mInterfaceB + " netns " +
                mNamespaceB,
            side(mNamespaceA, "link set lo up"),
            side(mNamespaceB, "link set lo up"),
            side(mNamespaceA, "link set " + mInterfaceA + " address " + kMacA),
            side(mNamespaceB, "link set " + mInterfaceB + " address " + kMacB),
            side(mNamespaceA,
                 std::string("addr add ") + kAddressA + "/24 broadcast " + kBroadcast + " dev " + mInterfaceA),
            side(mNamespaceB,
                 std::string("addr add ") + kAddressB + "/24 broadcast " + kBroadcast + " dev " + mInterfaceB),
            side(mNamespaceA, "link set " + mInterfaceA + " up"),
            side(mNamespaceB, "link set " + mInterfaceB + " up"),
            side(mNamespaceA, "route add 224.0.0.0/4 dev " + mInterfaceA),
            side(mNamespaceB, "route add 224.0.0.0/4 dev " + mInterfaceB),
        };
        for (const std::string& step : steps) {
            const CommandResult result = run(step + " 2>&1");
            if (result.exitCode != 0) {
                mError = step + ": " + result.output;
                return;
            }
        }
        mReady = true;
    }
    ~NetnsLab() { removeNamespaces(); }
    NetnsLab(const NetnsLab&) = delete;
    NetnsLab& operator=(const NetnsLab&) = delete;

    bool ready() const { return mReady; }
    const std::string& error() const { return mError; }
    const std::string& namespaceA() const { return mNamespaceA; }
    const std::string& namespaceB() const { return mNamespaceB; }
    const std::string& interfaceA() const { return mInterfaceA; }
    const std::string& interfaceB() const { return mInterfaceB; }

    // A command prefix that runs a program in the namespace.
    std::string inA() const { return "ip netns exec " + mNamespaceA + " "; }
    std::string inB() const { return "ip netns exec " + mNamespaceB + " "; }

    // Moves the calling thread into the namespace; threads it starts afterwards are born there.
    bool enter(const std::string& name) const {
        const int descriptor = ::open(("/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC);
        if (descriptor < 0) {
            return false;
        }
        const bool entered = setns(descriptor, CLONE_NEWNET) == 0;
        ::close(descriptor);
        return entered;
    }

private:
    static std::string side(const std::string& name, const std::string& command) {
        return "ip -n " + name + " " + command;
    }
    void removeNamespaces() {
        run("ip netns del " + mNamespaceA + " 2>/dev/null");
        run("ip netns del " + mNamespaceB + " 2>/dev/null");
    }

    std::string mNamespaceA;
    std::string mNamespaceB;
    std::string mInterfaceA;
    std::string mInterfaceB;
    bool mReady = false;
    std::string mError;
};

} // namespace testsupport
