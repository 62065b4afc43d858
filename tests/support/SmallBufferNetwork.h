#pragma once

// A network namespace of the test program's own, loopback only, whose TCP buffers hold a few kilobytes: a receiver
// that stops reading (SIGSTOP) holds the sender's next send at once, instead of after the megabytes that the
// default buffers take in. Everything the program starts later (the test receiver, Xvfb, PulseAudio) lives in it
// too. Entered from a static initialiser, before the program starts any thread, since a namespace is taken on by
// the threads a thread starts afterwards:
//
//     namespace {
//     const bool kSmallBuffers = testsupport::enterSmallBufferNetwork();
//     }
//
// Meant to run inside scripts/netns, where the program may make namespaces; false (and a line on standard error)
// when it cannot, and the tests that need it then fail on smallBufferNetworkEntered().

#include <sched.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace testsupport {

constexpr int kSmallSocketBuffer = 8192;

inline bool& smallBufferNetworkEntered() {
    static bool entered = false;
    return entered;
}

inline bool enterSmallBufferNetwork() {
    if (::unshare(CLONE_NEWNET) != 0) {
        std::perror("enterSmallBufferNetwork: unshare");
        return false;
    }
    if (std::system("ip link set lo up") != 0) {
        std::fprintf(stderr, "enterSmallBufferNetwork: no loopback\n");
        return false;
    }
    const std::string sizes = "4096 " + std::to_string(kSmallSocketBuffer) + " " + std::to_string(kSmallSocketBuffer);
    for (const char* name : {"/proc/sys/net/ipv4/tcp_rmem", "/proc/sys/net/ipv4/tcp_wmem"}) {
        std::ofstream setting(name);
        setting << sizes;
        if (!setting.flush()) {
            std::fprintf(stderr, "enterSmallBufferNetwork: %s cannot be set\n", name);
            return false;
        }
    }
    smallBufferNetworkEntered() = true;
    return true;
}

} // namespace testsupport
