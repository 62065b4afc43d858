#pragma once

// Runs tests/support/test_receiver (see TestReceiver.cpp for its options, commands and output files) in a process
// of its own with the test key set, in a private output folder, and reads what it wrote: the port it listens on
// and the lines of its events.log. However it ends (stop, or the destructor's quit), its end is checked as every
// child's (ChildProcess.h): exit status 0 unless the test killed it (sendSignal(SIGKILL)), and no sanitizer report.
//
//     testsupport::TestReceiverProcess receiver;
//     ASSERT_TRUE(receiver.start({"--code", "1234"}));
//     ... connect to 127.0.0.1:receiver.port() ...
//     EXPECT_TRUE(receiver.waitEvent("login "));
//     receiver.command("kick latest 3");
//     EXPECT_EQ(receiver.stop(), 0);

#include "tests/support/ChildProcess.h"
#include "tests/support/Shell.h"
#include "tests/support/TestKeys.h"

#include <chrono>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

class TestReceiverProcess {
public:
    static std::string program() {
#ifdef NIMBRA_BINARY_DIR
        return std::string(NIMBRA_BINARY_DIR) + "/tests/support/test_receiver";
#else
        return "test_receiver";
#endif
    }

    // A receiver that died must fail the test, not end it: writing to its closed input must not raise SIGPIPE.
    explicit TestReceiverProcess(const TestKeys& keys = TestKeys::configuration()) : mKeys(keys) {
        signal(SIGPIPE, SIG_IGN);
    }
    ~TestReceiverProcess() {
        stop();
    }
    TestReceiverProcess(const TestReceiverProcess&) = delete;
    TestReceiverProcess& operator=(const TestReceiverProcess&) = delete;

    // A command line the receiver is started through, for example {"ip", "netns", "exec", "<name>"} to run it in
    // another network namespace; and the key configuration to hand it instead of the test set's.
    void setLauncher(std::vector<std::string> launcher) {
        mLauncher = std::move(launcher);
    }
    void setKeyConfiguration(std::string path) {
        mKeyConfiguration = std::move(path);
    }

    // Starts it with the options (--out and --keys are added) and waits until it listens. False when it does not
    // come up within the time.
    bool start(const std::vector<std::string>& options = {},
               std::chrono::milliseconds within = std::chrono::seconds(20)) {
        std::vector<std::string> arguments = mLauncher;
        arguments.insert(arguments.end(), {program(), "--out", mDir.path(), "--keys",
                                           mKeyConfiguration.empty() ? mKeys.path("keys.json") : mKeyConfiguration});
        arguments.insert(arguments.end(), options.begin(), options.end());
        if (!mProcess.start(arguments, mDir / "stdout.txt")) {
            return false;
        }
        const bool up = eventually([this] { return std::filesystem::exists(mDir / "port"); }, within);
        if (up) {
            mPort = static_cast<uint16_t>(std::stoul(readFile(mDir / "port")));
        }
        return up;
    }

    uint16_t port() const {
        return mPort;
    }
    pid_t pid() const {
        return mProcess.pid();
    }
    const std::string& folder() const {
        return mDir.path();
    }
    std::string path(const std::string& name) const {
        return mDir / name;
    }

    // One command line to its standard input.
    bool command(const std::string& line) {
        return mProcess.send(line);
    }

    std::vector<std::string> events() const {
        std::vector<std::string> lines;
        std::istringstream in(readFileIfAny(mDir / "events.log"));
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line);
        }
        return lines;
    }

    // The first event line, from the index-th line on, that begins with prefix; nothing within the time.
    std::optional<std::string> waitEvent(const std::string& prefix,
                                         std::chrono::milliseconds within = std::chrono::seconds(20),
                                         size_t from = 0) const {
        std::optional<std::string> found;
        eventually(
            [&] {
                const std::vector<std::string> lines = events();
                for (size_t i = from; i < lines.size(); ++i) {
                    if (lines[i].rfind(prefix, 0) == 0) {
                        found = lines[i];
                        return true;
                    }
                }
                return false;
            },
            within);
        return found;
    }

    // How many event lines begin with prefix now.
    size_t countEvents(const std::string& prefix) const {
        size_t count = 0;
        for (const std::string& line : events()) {
            count += line.rfind(prefix, 0) == 0 ? 1 : 0;
        }
        return count;
    }

    // SIGKILL ends it without a word to its senders: they find the connection closed.
    void sendSignal(int number) {
        mProcess.signal(number);
    }

    // Asks it to quit and waits; its exit code (-1 when it was not running).
    int stop() {
        if (!mProcess.running()) {
            return -1;
        }
        mProcess.send("quit");
        return mProcess.wait();
    }

    std::string output() const {
        return readFileIfAny(mDir / "stdout.txt");
    }

private:
    static std::string readFileIfAny(const std::string& path) {
        return std::filesystem::exists(path) ? readFile(path) : std::string();
    }

    const TestKeys& mKeys;
    std::vector<std::string> mLauncher;
    std::string mKeyConfiguration;
    TempDir mDir;
    ChildProcess mProcess;
    uint16_t mPort = 0;
};

} // namespace testsupport
