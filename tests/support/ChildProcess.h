#pragma once

// A program run by a test in a process of its own: commands go to its standard input a line at a time, its
// standard output and error go to a file. The destructor kills and reaps a child that is still running.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

class ChildProcess {
public:
    ChildProcess() = default;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess() {
        if (mPid > 0) {
            ::kill(mPid, SIGKILL);
            wait();
        }
    }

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
        return true;
    }

    bool running() const { return mPid > 0; }
    // The process id while running, else -1 (for reading its /proc entries).
    pid_t pid() const { return mPid; }

    bool send(const std::string& line) {
        const std::string text = line + "\n";
        return mInput >= 0 && ::write(mInput, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    }

    void signal(int number) {
        if (mPid > 0) {
            ::kill(mPid, number);
        }
    }

    // Ends standard input and waits for the exit; the exit code, or -1.
    int wait() {
        if (mInput >= 0) {
            ::close(mInput);
            mInput = -1;
        }
        if (mPid <= 0) {
            return -1;
        }
        int status = 0;
        const pid_t done = waitpid(mPid, &status, 0);
        mPid = -1;
        return done > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t mPid = -1;
    int mInput = -1;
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
