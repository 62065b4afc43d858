#pragma once

// A heartbeat on another program's window, from outside: a thread of its own asks the window's toolkit, through the
// window manager's ping (_NET_WM_PING, which the program answers on its GUI thread, between two turns of its event
// loop), waits for the answer, pauses, and asks again. It is the MainQueueHeartbeat of a program that runs in a
// process of its own: a GUI thread held by a long block of its main queue, or by a queue of many, answers late.
//
// For each ping two times are taken. longestWait() is the longest any ping waited from being sent until its answer
// came (a ping still unanswered when the heartbeat stops counts with its wait so far). longestAnswer() is the same
// less the time the kernel kept the program's GUI thread, or the X server that carries the ping both ways, runnable
// but without a processor (their run-queue delays from /proc/<pid>/task/<tid>/schedstat): what is left is what the
// program itself made the ping wait, whatever else the machine runs.
//
// Make it on a thread that reaches the X server (the road's namespace); the heartbeat's thread inherits that.

#include "tests/support/RunQueueDelay.h"

#include <xcb/xcb.h>

#include <poll.h>
#include <sys/types.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

class WindowHeartbeat {
public:
    using Clock = std::chrono::steady_clock;

    // window: the program's top-level window (its X id, as xdotool names it); program: its process, whose main
    // thread is its GUI thread; server: the X server's process.
    WindowHeartbeat(const std::string& display, uint32_t window, pid_t program, pid_t server,
                    std::chrono::milliseconds pause = std::chrono::milliseconds(20))
        : mWindow(window), mProgram(program), mServer(server), mPause(pause) {
        mConnection = xcb_connect(display.c_str(), nullptr);
        if (xcb_connection_has_error(mConnection) != 0) {
            mError = "no connection to " + display;
            return;
        }
        mRoot = xcb_setup_roots_iterator(xcb_get_setup(mConnection)).data->root;
        mProtocols = internAtom("WM_PROTOCOLS");
        mPing = internAtom("_NET_WM_PING");
        // The answer goes to the root window for those that select its structure's events there (Qt sends it so)
        // and to the window manager.
        const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(mConnection, mRoot, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(mConnection);
        mThread = std::thread([this] { run(); });
    }
    ~WindowHeartbeat() {
        stop();
        if (mConnection != nullptr) {
            xcb_disconnect(mConnection);
        }
    }
    WindowHeartbeat(const WindowHeartbeat&) = delete;
    WindowHeartbeat& operator=(const WindowHeartbeat&) = delete;

    bool ready() const { return mError.empty(); }
    const std::string& error() const { return mError; }

    // Ends the beating; a ping still unanswered counts with its wait so far.
    void stop() {
        mStopping = true;
        if (mThread.joinable()) {
            mThread.join();
        }
    }

    std::chrono::milliseconds longestWait() const {
        std::lock_guard<std::mutex> lock(mResultMutex);
        return std::chrono::duration_cast<std::chrono::milliseconds>(mLongestWait);
    }
    std::chrono::milliseconds longestAnswer() const {
        std::lock_guard<std::mutex> lock(mResultMutex);
        return std::chrono::duration_cast<std::chrono::milliseconds>(mLongestAnswer);
    }
    int beats() const {
        std::lock_guard<std::mutex> lock(mResultMutex);
        return mBeats;
    }

private:
    xcb_atom_t internAtom(const char* name) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            mConnection, xcb_intern_atom(mConnection, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
        const xcb_atom_t atom = reply != nullptr ? reply->atom : XCB_ATOM_NONE;
        free(reply);
        return atom;
    }

    // The program's GUI thread and the X server, together; -1 without the program's account.
    int64_t delay() const {
        const int64_t program = testsupport::runQueueDelay(mProgram, mProgram);
        if (program < 0) {
            return -1;
        }
        const int64_t server = testsupport::runQueueDelay(mServer, mServer);
        return program + std::max<int64_t>(server, 0);
    }

    void sendPing(uint32_t serial) {
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = mWindow;
        message.type = mProtocols;
        message.data.data32[0] = mPing;
        message.data.data32[1] = serial;
        message.data.data32[2] = mWindow;
        xcb_send_event(mConnection, 0, mWindow, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
        xcb_flush(mConnection);
    }

    // True when the answer to the ping of that serial has come.
    bool answered(uint32_t serial) {
        while (xcb_generic_event_t* event = xcb_poll_for_event(mConnection)) {
            bool mine = false;
            if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event);
                mine = message->data.data32[0] == mPing && message->data.data32[1] == serial &&
                       message->data.data32[2] == mWindow;
            }
            free(event);
            if (mine) {
                return true;
            }
        }
        return false;
    }

    void run() {
        // Serials of our own, far from the server times the window manager's pings carry.
        uint32_t serial = 0x7F000000;
        while (!mStopping.load()) {
            ++serial;
            const int64_t delayAtSend = delay();
            const Clock::time_point sent = Clock::now();
            sendPing(serial);
            bool answer = false;
            while (!(answer = answered(serial)) && !mStopping.load()) {
                pollfd readable{xcb_get_file_descriptor(mConnection), POLLIN, 0};
                poll(&readable, 1, 20);
            }
            count(sent, delayAtSend, Clock::now(), delay(), answer);
            const Clock::time_point next = Clock::now() + mPause;
            while (!mStopping.load() && Clock::now() < next) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
    }

    void count(Clock::time_point sent, int64_t delayAtSend, Clock::time_point at, int64_t delayAt, bool beat) {
        const Clock::duration waited = at - sent;
        Clock::duration answered = waited;
        if (delayAtSend >= 0 && delayAt >= delayAtSend) {
            answered -= std::min<Clock::duration>(waited, std::chrono::nanoseconds(delayAt - delayAtSend));
        }
        std::lock_guard<std::mutex> lock(mResultMutex);
        mLongestWait = std::max(mLongestWait, waited);
        mLongestAnswer = std::max(mLongestAnswer, answered);
        mBeats += beat ? 1 : 0;
    }

    const uint32_t mWindow;
    const pid_t mProgram;
    const pid_t mServer;
    const std::chrono::milliseconds mPause;
    xcb_connection_t* mConnection = nullptr;
    xcb_window_t mRoot = 0;
    xcb_atom_t mProtocols = XCB_ATOM_NONE;
    xcb_atom_t mPing = XCB_ATOM_NONE;
    std::string mError;
    std::atomic<bool> mStopping{false};
    mutable std::mutex mResultMutex;
    Clock::duration mLongestWait{};
    Clock::duration mLongestAnswer{};
    int mBeats = 0;
    std::thread mThread;
};

} // namespace testsupport
