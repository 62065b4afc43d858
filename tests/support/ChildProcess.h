#pragma once

// A program run by a test in a process of its own: commands go to its standard input a line at a time, its
// standard output and error go to a file. However it ends, its end is checked (ChildEnd.h): a clean end is exit
// status 0 (expectExit names another), or the end by a signal the test sent it (signal) or the one the fixture ends
// it with (endWith); any other end, and any sanitizer report it wrote, fails the test. The destructor ends a child
// that still runs the way it is meant to end: our helper programs when their input closes, a tool that runs until
// told to stop by its signal (endWith); one that does not end within the time is killed, which is a fault too.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/ChildEnd.h"
#include "tests/support/SanitizerSlowdown.h"

namespace testsupport {

class ChildProcess {
public:
    ChildProcess() = default;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess() {
        if (mPid > 0) {
            end();
        }
    }

    // The program runs until it gets this signal (a tool such as tshark or xinput), not until its input closes: the
    // destructor sends it, and the end by it is a clean end.
    void endWith(int signal) { mEndSignal = signal; }
    // The exit status of a clean end, when it is not 0.
    void expectExit(int status) { mAccepted.exitStatus = status; }

    bool start(const std::vector<std::string>& arguments, const std::string& outputPath) {
        int input[2];
        if (arguments.empty() || pipe2(input, O_CLOEXEC) != 0) {
            return false;
        }
        std::vector<char*> argv;
        for (const std::string& argument : arguments) {
            argv.push_back(const_cast<char*>(argument.c_str()));
        }
        argv.push_back(nullptr);
        const pid_t pid = fork();
        if (pid < 0) {
            ::close(input[0]);
            ::close(input[1]);
            return false;
        }
        if (pid == 0) {
            const int output = ::open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(input[0], STDIN_FILENO);
            if (output >= 0) {
                dup2(output, STDOUT_FILENO);
                dup2(output, STDERR_FILENO);
            }
            execvp(argv[0], argv.data());
            _exit(127);
        }
        ::close(input[0]);
        mInput = input[1];
        mPid = pid;
        mOutput = outputPath;
        mName = describe(arguments);
        holdChild(pid, [this] {
            if (mPid > 0) {
                end();
            }
        });
        mAccepted.signal = 0;
        mAccepted.any = false;
        return true;
    }

    bool running() const { return mPid > 0; }
    // The process id while running, else -1 (for reading its /proc entries).
    pid_t pid() const { return mPid; }

    bool send(const std::string& line) {
        const std::string text = line + "\n";
        return mInput >= 0 && ::write(mInput, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    }

    // A signal from the test; when it is one that ends a process, the end by it is a clean end.
    void signal(int number) {
        if (mPid <= 0) {
            return;
        }
        if (number != SIGSTOP && number != SIGCONT && number != SIGTSTP && number != SIGCHLD && number != 0) {
            mAccepted.signal = number;
        }
        ::kill(mPid, number);
    }

    // Ends standard input and waits for the exit, which is checked; the exit code, or -1.
    int wait() {
        closeInput();
        if (mPid <= 0) {
            return -1;
        }
        int status = kUnknownEnd;
        if (waitpid(mPid, &status, 0) != mPid) {
            status = kUnknownEnd;
        }
        return finish(status);
    }

private:
    // The program and its arguments after the launchers in front of it (ip netns exec, env), for messages.
    static std::string describe(const std::vector<std::string>& arguments) {
        size_t first = 0;
        if (arguments.size() > 4 && arguments[0] == "ip" && arguments[1] == "netns" && arguments[2] == "exec") {
            first = 4;
        }
        if (first < arguments.size() && arguments[first] == "env") {
            ++first;
            while (first < arguments.size() && arguments[first].find('=') != std::string::npos) {
                ++first;
            }
        }
        std::string text;
        for (size_t i = first; i < arguments.size() && text.size() < 160; ++i) {
            text += (text.empty() ? "" : " ") + arguments[i];
        }
        return text;
    }

    void closeInput() {
        if (mInput >= 0) {
            ::close(mInput);
            mInput = -1;
        }
    }

    int finish(int status) {
        const pid_t pid = mPid;
        mPid = -1;
        releaseChild(pid);
        checkEnd(mName, pid, status, mAccepted, mOutput);
        return WIFEXITED(status) && status != kUnknownEnd ? WEXITSTATUS(status) : -1;
    }

    // The destructor's end of a child that still runs: woken if a test stopped it, then ended its way.
    void end() {
        ::kill(mPid, SIGCONT);
        if (mEndSignal != 0) {
            signal(mEndSignal);
        }
        closeInput();
        int status = kUnknownEnd;
        const auto within = hangBound(std::chrono::seconds(20));
        if (!reapWithin(mPid, std::chrono::duration_cast<std::chrono::milliseconds>(within), status)) {
            ::kill(mPid, SIGKILL);
            waitpid(mPid, &status, 0);
            reportChildFault(mName + " (pid " + std::to_string(mPid) + ") did not end within " +
                             std::to_string(within.count()) + " s of " +
                             (mEndSignal != 0 ? "its signal" : "its input closing") + " and was killed");
            mAccepted.any = true;
        }
        finish(status);
    }

    pid_t mPid = -1;
    int mInput = -1;
    int mEndSignal = 0;
    ProgramEnd mAccepted;
    std::string mName;
    std::string mOutput;
};

// Polls the condition every 20 ms until it holds or the time is up.
template <typename Condition> bool eventually(Condition condition, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

} // namespace testsupport
