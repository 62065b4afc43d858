// Linked into every test program (nimbra_tests): makes the end of every program a test starts a part of that test
// (ChildEnd.h). A fault in a child's end fails the test that is running. In a sanitizer build the options the
// children inherit send their reports to files in a folder of this test program's under the artifacts
// (<build>/artifacts/child-reports/<program>-<pid>/child.<child's pid>), which the fixture that reaps a child reads.
// At the end of the test program, once the environments have been torn down, a child still running or not reaped
// and a report that no fixture read (a program run through a shell, a death test's child) fail the program.

#include "tests/support/ChildEnd.h"
#include "tests/support/SanitizerSlowdown.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

namespace {

using namespace std::chrono_literals;

void failRunningTest(const std::string& text) {
    ADD_FAILURE() << text;
}

#if defined(NIMBRA_TEST_ADDRESS_SANITIZER) || defined(NIMBRA_TEST_THREAD_SANITIZER)
std::string programName() {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string("test") : self.filename().string();
}

void appendOption(const char* variable, const std::string& options) {
    const char* value = std::getenv(variable);
    const std::string before = value != nullptr && *value != '\0' ? std::string(value) + ":" : std::string();
    setenv(variable, (before + options).c_str(), 1);
}
#endif

// The processes whose parent is this one, found in /proc (running ones and exited ones not yet reaped).
std::vector<pid_t> children() {
    std::vector<pid_t> found;
    DIR* proc = opendir("/proc");
    if (proc == nullptr) {
        return found;
    }
    const pid_t self = getpid();
    while (dirent* entry = readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (pid <= 0 || *end != '\0') {
            continue;
        }
        // Read with read(2): a process that ends meanwhile makes the read fail, which a stream would throw for.
        std::string stat;
        const int fd = ::open((std::string("/proc/") + entry->d_name + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            char buffer[1024];
            const ssize_t got = ::read(fd, buffer, sizeof(buffer));
            ::close(fd);
            stat.assign(buffer, got > 0 ? static_cast<size_t>(got) : 0);
        }
        const size_t closing = stat.rfind(')');
        if (closing == std::string::npos) {
            continue;
        }
        std::istringstream fields(stat.substr(closing + 1));
        std::string state;
        long parent = 0;
        if (fields >> state >> parent && parent == self) {
            found.push_back(static_cast<pid_t>(pid));
        }
    }
    closedir(proc);
    return found;
}

class EndOfProgramCheck : public ::testing::EmptyTestEventListener {
public:
    void OnEnvironmentsTearDownEnd(const ::testing::UnitTest&) override {
        testsupport::endHeldChildren();
        for (const pid_t child : children()) {
            const std::string command = testsupport::commandLineOf(child);
            // The sanitizer's own symbolizer, which its runtime starts to name the frames of a stack and keeps.
            if (command.find("llvm-symbolizer") != std::string::npos ||
                command.find("addr2line") != std::string::npos) {
                continue;
            }
            int status = testsupport::kUnknownEnd;
            const bool exited = testsupport::reapWithin(child, 0ms, status);
            if (!exited) {
                ::kill(child, SIGCONT);
                ::kill(child, SIGTERM);
                if (!testsupport::reapWithin(child, 5s, status)) {
                    ::kill(child, SIGKILL);
                    waitpid(child, &status, 0);
                }
            }
            ADD_FAILURE() << "a program started by this test program was "
                          << (exited ? "left unreaped" : "still running")
                          << " at its end, its end unchecked: " << (command.empty() ? "pid " : command + ", pid ")
                          << child << ", which " << testsupport::describeWaitStatus(status) << "\n"
                          << testsupport::takeChildReport(child);
        }
        const std::string folder = testsupport::childReportsFolder();
        if (folder.empty()) {
            return;
        }
        std::error_code error;
        const std::string prefix = std::string(testsupport::kChildReportPrefix) + ".";
        for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
            const std::string name = entry.path().filename().string();
            if (name.rfind(prefix, 0) != 0 ||
                name.find_first_not_of("0123456789", prefix.size()) != std::string::npos) {
                continue;
            }
            const pid_t pid = static_cast<pid_t>(std::stol(name.substr(prefix.size())));
            const std::string report = testsupport::takeChildReport(pid);
            if (testsupport::isSanitizerReport(report)) {
                ADD_FAILURE() << "a program started by this test program (pid " << pid
                              << ") wrote a sanitizer report that no fixture read:\n"
                              << report;
            }
        }
        // An empty folder goes; one with reports stays for a person to read.
        std::filesystem::remove(folder, error);
        std::filesystem::remove(std::filesystem::path(folder).parent_path(), error);
    }
};

const bool kInstalled = [] {
    testsupport::childFaultHandler() = failRunningTest;
#if defined(NIMBRA_TEST_ADDRESS_SANITIZER) || defined(NIMBRA_TEST_THREAD_SANITIZER)
    const std::string folder =
        std::string(NIMBRA_ARTIFACTS_DIR) + "/child-reports/" + programName() + "-" + std::to_string(getpid());
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (!error) {
        setenv(testsupport::kChildReportsVariable, folder.c_str(), 1);
        // A later log_path replaces one a parent test program set; suppressions that matched are not a report.
        const std::string options =
            "log_path=" + folder + "/" + testsupport::kChildReportPrefix + ":print_suppressions=0";
        for (const char* variable : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"}) {
            appendOption(variable, options);
        }
    }
#endif
    ::testing::UnitTest::GetInstance()->listeners().Append(new EndOfProgramCheck());
    return true;
}();

} // namespace
