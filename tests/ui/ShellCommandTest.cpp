// The program runner against real programs: arguments reach the program as they stand (never through a shell),
// output is read whole and decoded, the working folder, standard input and descriptors are as promised, and every
// program is reaped.

#include <gtest/gtest.h>

#include "app/ui/main/ShellCommand.h"
#include "platform/dispatch/MainLoop.h"
#include "tests/support/Shell.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

using testsupport::TempDir;

// No child of this process is left, exited or running.
void expectNoChildLeft() {
    int status = 0;
    errno = 0;
    EXPECT_EQ(waitpid(-1, &status, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

// A text of the given length that shows where a cut or a lost chunk would be.
std::string numberedText(size_t length) {
    std::string text;
    for (size_t line = 0; text.size() < length; ++line) {
        text += std::to_string(line) + " the quick brown fox\n";
    }
    text.resize(length);
    return text;
}

TEST(ShellCommandTest, ProgramsGetTheirArgumentsAsTheyStandAndTheirOutputIsReadWhole) {
    TempDir dir;
    const std::string big = numberedText(200000);
    testsupport::writeFile(dir / "big.txt", big);
    const std::string folder = std::filesystem::canonical(dir.path()).string();

    struct Case {
        const char* name;
        std::string program;
        std::vector<std::string> arguments;
        std::string workingFolder;
        std::string output;
        int exitCode;
    };
    const Case cases[] = {
        {"an argument with a blank stays one argument", "/usr/bin/printf", {"[%s]", "a b", "c"}, "", "[a b][c]", 0},
        {"a command substitution is only text",
         "/bin/echo",
         {"$(touch x)", "`touch y`;", "touch z"},
         folder,
         "$(touch x) `touch y`; touch z\n",
         0},
        {"200,000 bytes arrive whole and in order", "/bin/cat", {"big.txt"}, folder, big, 0},
        {"bytes that are not UTF-8 become U+FFFD",
         "/usr/bin/printf",
         {"a\\377b\\300\\200c"},
         "",
         "a\xEF\xBF\xBD"
         "b\xEF\xBF\xBD\xEF\xBF\xBD"
         "c",
         0},
        {"the working folder is the program's", "/bin/pwd", {"-P"}, folder, folder + "\n", 0},
        {"a program that writes nothing gives the empty text", "/bin/true", {}, "", "", 0},
        {"standard input is empty, so a reader ends at once", "/bin/cat", {}, "", "", 0},
        {"the exit code comes back", "/bin/sh", {"-c", "echo partial; exit 3"}, "", "partial\n", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ShellCommandResult result = runShellCommand(c.program, c.arguments, c.workingFolder);
        EXPECT_TRUE(result.started);
        EXPECT_EQ(result.output, c.output);
        EXPECT_EQ(result.exitCode, c.exitCode);
        EXPECT_FALSE(result.outputCut);
        expectNoChildLeft();
    }
    for (const char* name : {"x", "y", "z"}) {
        EXPECT_FALSE(std::filesystem::exists(dir / name)) << name;
    }
}

TEST(ShellCommandTest, AProgramThatCannotStartIsReportedAndNothingRuns) {
    TempDir dir;
    struct Case {
        const char* name;
        std::string program;
        std::string workingFolder;
        int error;
    };
    const Case cases[] = {
        {"no such program", dir / "missing", "", ENOENT},
        {"a program named without its path is not looked up", "true", "", ENOENT},
        {"a file that is no program", dir.path(), "", EACCES},
        {"no such working folder", "/bin/true", dir / "missing", ENOENT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ShellCommandResult result = runShellCommand(c.program, {}, c.workingFolder);
        EXPECT_FALSE(result.started);
        EXPECT_EQ(result.startError, c.error);
        EXPECT_EQ(result.output, "");
        EXPECT_FALSE(result.exitCode.has_value());
        expectNoChildLeft();
    }
}

TEST(ShellCommandTest, AProgramEndedBySignalIsReportedSoAndReaped) {
    const ShellCommandResult result = runShellCommand("/bin/sh", {"-c", "echo before; kill -TERM $$"});
    EXPECT_TRUE(result.started);
    EXPECT_EQ(result.output, "before\n");
    EXPECT_FALSE(result.exitCode.has_value());
    EXPECT_EQ(result.signal, SIGTERM);
    EXPECT_FALSE(result.succeeded());
    expectNoChildLeft();
}

TEST(ShellCommandTest, TheProgramInheritsNoDescriptorButItsStandardOnes) {
    TempDir dir;
    // Opened without close-on-exec, as a library this process uses might.
    const int leaky = ::open((dir / "open.txt").c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(leaky, 0);
    const std::string own = "/proc/self/fd/" + std::to_string(leaky);
    ASSERT_TRUE(std::filesystem::exists(own));

    const ShellCommandResult leaked = runShellCommand("/usr/bin/readlink", {own});
    EXPECT_EQ(leaked.exitCode, 1) << leaked.output;
    const ShellCommandResult standard = runShellCommand("/usr/bin/readlink", {"/proc/self/fd/1"});
    EXPECT_EQ(standard.exitCode, 0);
    EXPECT_EQ(standard.output.rfind("pipe:", 0), 0u) << standard.output;
    ::close(leaky);
}

TEST(ShellCommandTest, TheBlockingSignalMaskAndIgnoredBrokenPipeAreNotPassedOn) {
    sigset_t blocked;
    sigset_t previous;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &blocked, &previous);
    struct sigaction ignore {};
    struct sigaction before {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &before);

    // /proc shows the program's own blocked and ignored signal sets.
    const ShellCommandResult status = runShellCommand("/bin/grep", {"-E", "^Sig(Blk|Ign)", "/proc/self/status"});
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    sigaction(SIGPIPE, &before, nullptr);

    EXPECT_NE(status.output.find("SigBlk:\t0000000000000000"), std::string::npos) << status.output;
    const size_t ignored = status.output.find("SigIgn:\t");
    ASSERT_NE(ignored, std::string::npos);
    const unsigned long long mask = std::stoull(status.output.substr(ignored + 8, 16), nullptr, 16);
    EXPECT_EQ(mask & (1ull << (SIGPIPE - 1)), 0u) << status.output;
}

TEST(ShellCommandTest, TheAsyncFormReadsOffTheCallingThreadAndAnswersOnTheMainQueue) {
    platform::dispatch::runMainLoopUntil([] { return true; }, std::chrono::milliseconds(0));
    bool answered = false;
    bool onMainThread = false;
    ShellCommandResult got;
    runShellCommandAsync("/usr/bin/printf", {"%s", "late"}, "", [&](ShellCommandResult result) {
        answered = true;
        onMainThread = platform::dispatch::isMainThread();
        got = std::move(result);
    });
    EXPECT_FALSE(answered) << "answered inside the call";
    ASSERT_TRUE(platform::dispatch::runMainLoopUntil([&] { return answered; }, std::chrono::seconds(30)));
    EXPECT_TRUE(onMainThread);
    EXPECT_EQ(got.output, "late");
    EXPECT_TRUE(got.succeeded());
    expectNoChildLeft();
}

} // namespace

namespace {

// The launcher waits at most its settle time: a program that ends sooner answers with its exit and all it wrote; one
// that is still running answers with what it wrote so far, is left to run, and is reaped once it ends. Its output
// goes to a file in memory, not a pipe, so what it writes later never meets a closed reader.
TEST(ShellCommandTest, TheLauncherWaitsAtMostItsSettleTime) {
    constexpr auto kSettle = std::chrono::milliseconds(1500);
    struct Case {
        const char* name;
        std::vector<std::string> script;
        std::string output;
        std::optional<int> exitCode;
        bool running;
    };
    const Case cases[] = {
        {"ends at once", {"-c", "echo done"}, "done\n", 0, false},
        {"fails at once", {"-c", "echo no handler; exit 3"}, "no handler\n", 3, false},
        {"stays in the foreground", {"-c", "echo opening; exec sleep 30"}, "opening\n", std::nullopt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto start = std::chrono::steady_clock::now();
        const ShellCommandResult result = launchShellCommand("/bin/sh", c.script, kSettle);
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_TRUE(result.started);
        EXPECT_EQ(result.output, c.output);
        EXPECT_EQ(result.exitCode, c.exitCode);
        EXPECT_EQ(result.running, c.running);
        if (c.running) {
            EXPECT_GE(took, kSettle);
        }
        EXPECT_LT(took, kSettle + std::chrono::seconds(10)) << "a bound that only catches a hang";
    }
    // The program left running is a child until it ends, then it is reaped.
    const ShellCommandResult where = runShellCommand("/usr/bin/pgrep", {"-P", std::to_string(::getpid()), "sleep"});
    ASSERT_EQ(where.exitCode, 0) << where.output;
    const pid_t sleeper = std::stoi(where.output);
    ASSERT_EQ(::kill(sleeper, SIGTERM), 0);
    EXPECT_TRUE(
        platform::dispatch::runMainLoopUntil([&] { return ::kill(sleeper, 0) != 0; }, std::chrono::seconds(30)));
    expectNoChildLeft();

    const ShellCommandResult standard = launchShellCommand("/usr/bin/readlink", {"/proc/self/fd/1"}, kSettle);
    EXPECT_EQ(standard.output.rfind("/memfd:", 0), 0u) << standard.output;
    const ShellCommandResult missing = launchShellCommand("/no/such/program", {}, kSettle);
    EXPECT_FALSE(missing.started);
    EXPECT_EQ(missing.startError, ENOENT);
}

} // namespace
