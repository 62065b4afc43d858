#pragma once

// A private X server for one test: Xvfb at the size the test asks for, on a display number held under a lock of this
// machine's (see launch()), optionally with the openbox window manager on it. Both are stopped and reaped at
// destruction. A server that cannot start fails within a few seconds with a text naming what is missing.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/ChildEnd.h"
#include "tests/support/Shell.h"

namespace testsupport {

namespace detail {

// What spawnProgram started and not yet reaped, by pid: the command line and the output file, for the messages of
// its end's check.
struct Spawned {
    std::string command;
    std::string output;
};
inline std::mutex& spawnedMutex() {
    static std::mutex mutex;
    return mutex;
}
inline std::map<pid_t, Spawned>& spawned() {
    static std::map<pid_t, Spawned> programs;
    return programs;
}

// Whether the process is one spawnProgram started and nobody has reaped yet.
inline bool spawnedAndUnreaped(pid_t pid) {
    std::lock_guard<std::mutex> lock(spawnedMutex());
    return spawned().count(pid) != 0;
}

inline std::string spawnedCommand(pid_t pid) {
    std::lock_guard<std::mutex> lock(spawnedMutex());
    const auto found = spawned().find(pid);
    return found != spawned().end() ? found->second.command : "a program";
}

// Checks the end of a process spawnProgram started (ChildEnd.h) and forgets it.
inline bool checkSpawnedEnd(pid_t pid, int status, const ProgramEnd& accepted) {
    Spawned program;
    {
        std::lock_guard<std::mutex> lock(spawnedMutex());
        const auto found = spawned().find(pid);
        if (found != spawned().end()) {
            program = found->second;
            spawned().erase(found);
        }
    }
    return checkEnd(program.command.empty() ? "a program" : program.command, pid, status, accepted, program.output);
}

// Starts a program with an argument list; the descriptor `keep` (if not -1) stays open in the child, standard
// output and error go to `logPath`. Returns the pid, or -1. The program is ended through stopProgram or seen to end
// through programRunning, which check its end; a test that reaps it itself checks it with checkSpawnedEnd.
inline pid_t spawnProgram(const std::vector<std::string>& arguments, int keep, const std::string& logPath,
                          const std::vector<std::pair<std::string, std::string>>& environment = {}) {
    std::string command;
    for (const std::string& argument : arguments) {
        if (command.size() < 160) {
            command += (command.empty() ? "" : " ") + argument;
        }
    }
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid != 0) {
        if (pid > 0) {
            std::lock_guard<std::mutex> lock(spawnedMutex());
            spawned()[pid] = Spawned{command, logPath};
        }
        return pid;
    }
    setpgid(0, 0); // a ctrl-c meant for the test does not reach the server half-way through its shutdown
    const int devnull = ::open("/dev/null", O_RDONLY);
    if (devnull >= 0) {
        dup2(devnull, STDIN_FILENO);
    }
    const int log = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (log >= 0) {
        dup2(log, STDOUT_FILENO);
        dup2(log, STDERR_FILENO);
    }
    if (keep >= 0) {
        fcntl(keep, F_SETFD, 0);
    }
    for (const auto& [name, value] : environment) {
        setenv(name.c_str(), value.c_str(), 1);
    }
    execvp(argv[0], argv.data());
    _exit(127);
}

// Asks a process to end (SIGTERM), waits up to `grace` and then kills it; always reaps it and checks its end, by
// default as a server's or a tool's: exit status 0, or the end by SIGTERM. Its wait status.
inline int stopProgram(pid_t pid, std::chrono::milliseconds grace = std::chrono::milliseconds(3000),
                       ProgramEnd accepted = {.exitStatus = 0, .signal = SIGTERM}) {
    // One already reaped and checked is left alone: its number may be another process's by now.
    if (pid <= 0 || !spawnedAndUnreaped(pid)) {
        return kUnknownEnd;
    }
    ::kill(pid, SIGCONT);
    ::kill(pid, SIGTERM);
    int status = kUnknownEnd;
    if (!reapWithin(pid, grace, status)) {
        ::kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        reportChildFault(spawnedCommand(pid) + " (pid " + std::to_string(pid) + ") did not end within " +
                         std::to_string(grace.count()) + " ms of SIGTERM and was killed");
        accepted.any = true;
    }
    checkSpawnedEnd(pid, status, accepted);
    return status;
}

// True while the process has not exited; reaps it when it has, checks its end (by default: exit status 0) and
// forgets its pid.
inline bool programRunning(pid_t& pid, const ProgramEnd& accepted = {}) {
    int status = 0;
    if (pid <= 0 || !spawnedAndUnreaped(pid)) {
        pid = -1;
        return false;
    }
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == 0) {
        return true;
    }
    checkSpawnedEnd(pid, done == pid ? status : kUnknownEnd, accepted);
    pid = -1;
    return false;
}

inline std::string lastLines(const std::string& path, size_t count) {
    const std::string text = readFile(path);
    size_t start = text.size();
    for (size_t found = 0; start > 0 && found <= count;) {
        --start;
        if (text[start] == '\n') {
            ++found;
        }
    }
    return text.substr(start);
}

} // namespace detail

class XServer {
public:
    struct Options {
        int width = 1920;
        int height = 1080;
        int depth = 24;
        bool windowManager = false;   // run openbox on the server
        bool composite = true;        // false: the server lacks the Composite extension
        std::string program = "Xvfb"; // tests of this fixture name a missing program here
    };

    // The server, or null with `error` saying what failed.
    static std::unique_ptr<XServer> start(const Options& options, std::string& error) {
        std::unique_ptr<XServer> server(new XServer());
        if (!server->launch(options, error)) {
            return nullptr;
        }
        return server;
    }

    ~XServer() {
        detail::stopProgram(mWindowManager);
        detail::stopProgram(mServer);
        if (mDisplayLock >= 0) {
            ::close(mDisplayLock);
        }
    }
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    // What the server and the window manager wrote so far.
    std::string log() const { return readFile(mLog); }
    // ":N", for DISPLAY.
    const std::string& display() const { return mDisplay; }
    int width() const { return mWidth; }
    int height() const { return mHeight; }
    // The server's process: tests stop it (SIGSTOP) to play an X server that does not answer.
    pid_t pid() const { return mServer; }

    // Makes this server the process's DISPLAY, for code under test and for the tools tests run.
    void makeDefault() const { setenv("DISPLAY", mDisplay.c_str(), 1); }

    // Runs a command line with DISPLAY set to this server; standard output only.
    CommandResult run(const std::string& command) const {
        return testsupport::run("export DISPLAY=" + mDisplay + "; " + command);
    }

    // Whether the server and its window manager still run, and the last lines they wrote: for a failed wait's
    // message.
    std::string report() {
        std::string text = "X server " + programState(mServer, mServerStatus);
        if (mWantWindowManager) {
            text += ", window manager " + programState(mWindowManager, mWindowManagerStatus);
        }
        return text + "; their last output:\n" + detail::lastLines(mLog, 10);
    }

private:
    XServer() = default;

    static constexpr int kFirstDisplay = 100;
    static constexpr int kDisplays = 800;

    // Each server takes its display number under an flock of this machine's /tmp, held for its life. Xvfb keeps no
    // lock file here, so two servers in different network namespaces (each test program's) could take one number: the
    // second takes over the socket file /tmp/.X11-unix/XN, and a client of the first started in a third namespace (a
    // program run with `ip netns exec`, where neither server's abstract socket is seen) reached the other server, and
    // lost its connection when that one ended.
    bool launch(const Options& options, std::string& error) {
        mWidth = options.width;
        mHeight = options.height;
        mLog = mDir / "xserver.log";
        const int first = static_cast<int>(::getpid()) % kDisplays;
        for (int attempt = 0; attempt < kDisplays; ++attempt) {
            const int number = kFirstDisplay + (first + attempt) % kDisplays;
            const std::string lockPath = "/tmp/nimbra-xdisplay-" + std::to_string(number) + ".lock";
            const int lock = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
            if (lock < 0) {
                continue;
            }
            if (::flock(lock, LOCK_EX | LOCK_NB) != 0) {
                ::close(lock);
                continue;
            }
            if (launchOn(number, options, error)) {
                mDisplayLock = lock;
                return true;
            }
            ::close(lock);
            // A server not of this fixture may hold the number; anything else is the error to report.
            if (detail::lastLines(mLog, 10).find("already active") == std::string::npos) {
                return false;
            }
        }
        error = "XServer: no free display number";
        return false;
    }

    bool launchOn(int display, const Options& options, std::string& error) {
        int pipe[2];
        if (::pipe2(pipe, O_CLOEXEC) != 0) {
            error = "XServer: no pipe for -displayfd";
            return false;
        }
        const std::string screen =
            std::to_string(options.width) + "x" + std::to_string(options.height) + "x" + std::to_string(options.depth);
        std::vector<std::string> arguments = {options.program, ":" + std::to_string(display),
                                              "-displayfd",    std::to_string(pipe[1]),
                                              "-screen",       "0",
                                              screen,          "-nolisten",
                                              "tcp",           "-noreset",
                                              "+extension",    "RANDR"};
        if (!options.composite) {
            arguments.insert(arguments.end(), {"-extension", "Composite"});
        }
        mServer = detail::spawnProgram(arguments, pipe[1], mLog);
        ::close(pipe[1]);
        std::string number;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (number.empty() || number.back() != '\n') {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd wait{pipe[0], POLLIN, 0};
            char buffer[16];
            ssize_t got = 0;
            if (left.count() <= 0 || ::poll(&wait, 1, static_cast<int>(left.count())) <= 0 ||
                (got = ::read(pipe[0], buffer, sizeof(buffer))) <= 0) {
                break;
            }
            number.append(buffer, static_cast<size_t>(got));
        }
        ::close(pipe[0]);
        if (number.empty() || number.back() != '\n') {
            // The failure is the error the caller reports, with how the server ended.
            const int status = detail::stopProgram(mServer, std::chrono::milliseconds(3000), {.any = true});
            mServer = -1;
            error = failure(options.program, "xvfb") + "(it " + describeWaitStatus(status) + ")";
            return false;
        }
        number.pop_back();
        mDisplay = ":" + number;
        if (options.windowManager && !startWindowManager(error)) {
            return false;
        }
        return true;
    }

    // "running", or how the program ended; reaps it when it has, and checks that end.
    static std::string programState(pid_t& pid, int& status) {
        if (pid > 0 && waitpid(pid, &status, WNOHANG) == pid) {
            detail::checkSpawnedEnd(pid, status, {});
            pid = -1;
        }
        if (pid > 0) {
            return "running";
        }
        if (WIFSIGNALED(status)) {
            return "killed by signal " + std::to_string(WTERMSIG(status));
        }
        return "exited with status " + std::to_string(WEXITSTATUS(status));
    }

    bool startWindowManager(std::string& error) {
        mWantWindowManager = true;
        // openbox names itself on the root window early in its start; a window mapped after that but before the
        // start is over is neither managed nor shown, ever. The start-up command runs once it is over.
        const std::string started = mDir / "openbox-started";
        mWindowManager = detail::spawnProgram({"openbox", "--sm-disable", "--startup", "touch " + quote(started)}, -1,
                                              mLog, {{"DISPLAY", mDisplay}});
        const bool ready = eventuallyTrue(
            [&] {
                return access(started.c_str(), F_OK) == 0 || !detail::programRunning(mWindowManager, {.any = true});
            },
            std::chrono::seconds(60));
        if (!ready || mWindowManager <= 0) {
            error = failure("openbox", "openbox");
            return false;
        }
        return true;
    }

    template <typename Condition>
    static bool eventuallyTrue(Condition condition, std::chrono::seconds limit = std::chrono::seconds(15)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }

    std::string failure(const std::string& program, const std::string& package) const {
        return "XServer: " + program + " did not start (is it installed? scripts/setup installs the Debian package " +
               package + "); its last output:\n" + detail::lastLines(mLog, 10);
    }

    TempDir mDir;
    std::string mLog;
    std::string mDisplay;
    int mWidth = 0;
    int mHeight = 0;
    pid_t mServer = -1;
    int mDisplayLock = -1;
    pid_t mWindowManager = -1;
    bool mWantWindowManager = false;
    int mServerStatus = 0;
    int mWindowManagerStatus = 0;
};

} // namespace testsupport
