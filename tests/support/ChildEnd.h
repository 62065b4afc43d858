#pragma once

// How a program that a test started in a process of its own ended, and what a sanitizer build of it reported. Every
// fixture that starts a program reaps it through checkEnd: a clean end is exit status 0 (or the status the test
// names), or the end by a signal the test or the fixture sent on purpose; anything else, and any sanitizer report
// the process wrote, is a fault of the test that started it, with the report printed.
//
// In a sanitizer build the reports of every program started from a test program go to files, not to the program's
// standard error (which a fixture may keep in a temporary folder and delete): ChildReports.cpp, linked into every
// test program, names a folder for them under the artifacts in the sanitizer options its children inherit
// (log_path), and the fixture that reaps a process reads that process's file here. At the test program's end, a
// report nobody read and a child nobody reaped fail the program.
//
// Header-only and free of gtest, for the benchmarks that use the same fixtures: a fault goes to the handler a test
// program installs (a failure of the running test), else to standard error.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace testsupport {

// The ways a program may end cleanly.
struct ProgramEnd {
    int exitStatus = 0; // exit with this status
    int signal = 0;     // or die by this signal, one the test or its fixture sent on purpose (0: none)
    bool any = false;   // any end: the caller reports the end itself (a server that failed to start)
};

// The environment variable that names the folder of the children's sanitizer reports, and the name their files
// start with (the sanitizers add ".<pid>").
inline constexpr const char* kChildReportsVariable = "NIMBRA_CHILD_REPORTS";
inline constexpr const char* kChildReportPrefix = "child";

using ChildFaultHandler = void (*)(const std::string& text);

inline ChildFaultHandler& childFaultHandler() {
    static ChildFaultHandler handler = nullptr;
    return handler;
}

inline void reportChildFault(const std::string& text) {
    if (ChildFaultHandler handler = childFaultHandler()) {
        handler(text);
    } else {
        std::fprintf(stderr, "%s\n", text.c_str());
    }
}

// The status of a process that something else reaped first: its end is unknown.
inline constexpr int kUnknownEnd = -1;

// The children that fixture objects still hold, by pid, each with its owner's way to end and check it. The test
// program's end ends them through their owners: a fixture that lives as long as the program (a shared server made on
// first use) would otherwise end its child only after the program's verdict.
inline std::mutex& heldChildrenMutex() {
    static std::mutex mutex;
    return mutex;
}
inline std::map<pid_t, std::function<void()>>& heldChildren() {
    static std::map<pid_t, std::function<void()>> children;
    return children;
}
inline void holdChild(pid_t pid, std::function<void()> end) {
    std::lock_guard<std::mutex> lock(heldChildrenMutex());
    heldChildren()[pid] = std::move(end);
}
inline void releaseChild(pid_t pid) {
    std::lock_guard<std::mutex> lock(heldChildrenMutex());
    heldChildren().erase(pid);
}
// Ends every child a fixture still holds, through its fixture.
inline void endHeldChildren() {
    std::map<pid_t, std::function<void()>> held;
    {
        std::lock_guard<std::mutex> lock(heldChildrenMutex());
        held = heldChildren();
    }
    for (auto& [pid, end] : held) {
        end();
    }
}

inline std::string describeWaitStatus(int status) {
    if (status == kUnknownEnd) {
        return "ended unseen (something else reaped it)";
    }
    if (WIFEXITED(status)) {
        return "exited with status " + std::to_string(WEXITSTATUS(status));
    }
    if (WIFSIGNALED(status)) {
        return "was killed by signal " + std::to_string(WTERMSIG(status)) + " (" + strsignal(WTERMSIG(status)) + ")";
    }
    return "ended with wait status " + std::to_string(status);
}

inline bool endedAsAccepted(int status, const ProgramEnd& accepted) {
    if (accepted.any) {
        return true;
    }
    if (status == kUnknownEnd) {
        return false;
    }
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status) == accepted.exitStatus;
    }
    return WIFSIGNALED(status) && accepted.signal != 0 && WTERMSIG(status) == accepted.signal;
}

inline std::string childReportsFolder() {
    const char* folder = std::getenv(kChildReportsVariable);
    return folder != nullptr ? folder : "";
}

inline std::string childReportPath(pid_t pid) {
    const std::string folder = childReportsFolder();
    return folder.empty() ? std::string() : folder + "/" + kChildReportPrefix + "." + std::to_string(pid);
}

// Whether a report file's text is a report: the runtimes write nothing else there but an occasional notice.
inline bool isSanitizerReport(const std::string& text) {
    for (const char* mark : {"ERROR: ", "WARNING: ThreadSanitizer", "runtime error:", "SUMMARY: "}) {
        if (text.find(mark) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// The report the process wrote, its file kept beside under a name of its own for a person to look at (and for the
// end-of-program check to leave alone); empty when it wrote none.
inline std::string takeChildReport(pid_t pid) {
    const std::string path = childReportPath(pid);
    std::error_code error;
    if (path.empty() || pid <= 0 || !std::filesystem::exists(path, error)) {
        return {};
    }
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::filesystem::rename(path, path + ".read", error);
    return text.str();
}

// The last lines of a file, for a fault's message.
inline std::string lastLinesOf(const std::string& path, size_t count) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return {};
    }
    std::stringstream whole;
    whole << in.rdbuf();
    const std::string text = whole.str();
    size_t start = text.size();
    for (size_t found = 0; start > 0 && found <= count;) {
        --start;
        if (text[start] == '\n') {
            ++found;
        }
    }
    return text.substr(start);
}

// The program's name and arguments as /proc has them, while the process exists; for a fault's message.
inline std::string commandLineOf(pid_t pid) {
    // read(2), not a stream: a process that ends meanwhile makes the read fail, which a stream would throw for.
    std::string line;
    const int fd = ::open(("/proc/" + std::to_string(pid) + "/cmdline").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        char buffer[4096];
        const ssize_t got = ::read(fd, buffer, sizeof(buffer));
        ::close(fd);
        for (ssize_t i = 0; i < got; ++i) {
            line += buffer[i] == '\0' ? ' ' : buffer[i];
        }
    }
    while (!line.empty() && line.back() == ' ') {
        line.pop_back();
    }
    return line.size() > 160 ? line.substr(0, 160) + "..." : line;
}

// Checks the end of a reaped process: a fault when it ended otherwise than accepted or wrote a sanitizer report.
// `output` is a file with what the program wrote, whose last lines go into the message. True when clean.
inline bool checkEnd(const std::string& program, pid_t pid, int status, const ProgramEnd& accepted,
                     const std::string& output = {}) {
    const std::string report = takeChildReport(pid);
    const bool reported = isSanitizerReport(report);
    const bool ended = endedAsAccepted(status, accepted);
    if (ended && !reported) {
        return true;
    }
    std::string text = program + " (pid " + std::to_string(pid) + ") " + describeWaitStatus(status);
    if (!ended) {
        text += "; a clean end is exit status " + std::to_string(accepted.exitStatus) +
                (accepted.signal != 0 ? " or signal " + std::to_string(accepted.signal) : std::string());
    }
    if (!report.empty()) {
        text += "\nits sanitizer report (" + childReportPath(pid) + ".read):\n" + report;
    }
    if (!output.empty()) {
        text += "\nthe last lines of its output (" + output + "):\n" + lastLinesOf(output, 30);
    }
    reportChildFault(text);
    return false;
}

// Waits up to `within` for the process to end and reaps it: true with its status, false while it still runs.
inline bool reapWithin(pid_t pid, std::chrono::milliseconds within, int& status) {
    const auto deadline = std::chrono::steady_clock::now() + within;
    for (;;) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            return true;
        }
        if (done < 0) {
            status = kUnknownEnd;
            return true;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

} // namespace testsupport
