#include "app/ui/main/ShellCommand.h"

#include "app/ui/main/DispatchHelpers.h"

#include <QString>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

extern char** environ;

namespace {

constexpr size_t kReadChunk = 64 * 1024;

// The file actions and attributes of a spawn, released in one place.
class SpawnSetup {
public:
    SpawnSetup() {
        mActionsReady = posix_spawn_file_actions_init(&mActions) == 0;
        mAttributesReady = posix_spawnattr_init(&mAttributes) == 0;
    }
    ~SpawnSetup() {
        if (mActionsReady) {
            posix_spawn_file_actions_destroy(&mActions);
        }
        if (mAttributesReady) {
            posix_spawnattr_destroy(&mAttributes);
        }
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    // 0 or an error number.
    int prepare(int outputFd, const std::string& workingFolder) {
        if (!mActionsReady || !mAttributesReady) {
            return ENOMEM;
        }
        int error = posix_spawn_file_actions_addopen(&mActions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        if (error == 0) {
            error = posix_spawn_file_actions_adddup2(&mActions, outputFd, STDOUT_FILENO);
        }
        if (error == 0) {
            // Whatever this process holds open, with or without close-on-exec, stays here.
            error = posix_spawn_file_actions_addclosefrom_np(&mActions, STDERR_FILENO + 1);
        }
        if (error == 0 && !workingFolder.empty()) {
            error = posix_spawn_file_actions_addchdir_np(&mActions, workingFolder.c_str());
        }
        if (error == 0) {
            // The program starts with no blocked signal, and with a broken pipe ending it as usual even where this
            // process ignores one.
            sigset_t none;
            sigset_t defaults;
            sigemptyset(&none);
            sigemptyset(&defaults);
            sigaddset(&defaults, SIGPIPE);
            posix_spawnattr_setsigmask(&mAttributes, &none);
            posix_spawnattr_setsigdefault(&mAttributes, &defaults);
            error = posix_spawnattr_setflags(&mAttributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        }
        return error;
    }

    const posix_spawn_file_actions_t* actions() const { return &mActions; }
    const posix_spawnattr_t* attributes() const { return &mAttributes; }

private:
    posix_spawn_file_actions_t mActions{};
    posix_spawnattr_t mAttributes{};
    bool mActionsReady = false;
    bool mAttributesReady = false;
};

void closeQuietly(int fd) {
    if (fd >= 0) {
        ::close(fd);
    }
}

// Reads until end of file, keeping at most kMaxShellCommandOutput bytes.
void readAll(int fd, std::string& bytes, bool& cut) {
    char buffer[kReadChunk];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof(buffer));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return;
        }
        const size_t room = kMaxShellCommandOutput - bytes.size();
        const size_t keep = std::min(room, static_cast<size_t>(got));
        bytes.append(buffer, keep);
        cut = cut || keep < static_cast<size_t>(got);
    }
}

void takeStatus(int status, ShellCommandResult& result) {
    if (WIFEXITED(status)) {
        result.exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    }
}

void waitForExit(pid_t pid, ShellCommandResult& result) {
    int status = 0;
    pid_t waited = 0;
    do {
        waited = ::waitpid(pid, &status, 0);
    } while (waited < 0 && errno == EINTR);
    if (waited == pid) {
        takeStatus(status, result);
    }
}

// Waits until the program ends or the time is up; whether it ended (and then its status is taken).
bool waitForExitWithin(pid_t pid, std::chrono::milliseconds limit, ShellCommandResult& result) {
    const auto until = std::chrono::steady_clock::now() + limit;
    const int descriptor = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    for (;;) {
        int status = 0;
        const pid_t waited = ::waitpid(pid, &status, WNOHANG);
        if (waited == pid) {
            takeStatus(status, result);
            closeQuietly(descriptor);
            return true;
        }
        if (waited < 0 && errno != EINTR) {
            closeQuietly(descriptor);
            return true;
        }
        // Rounded up: a part of a millisecond left is still waited for, so the wait is never cut short.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            closeQuietly(descriptor);
            return false;
        }
        if (descriptor >= 0) {
            // The descriptor becomes readable when the program ends.
            pollfd ended{descriptor, POLLIN, 0};
            ::poll(&ended, 1, static_cast<int>(left.count()));
        } else {
            // A kernel without process descriptors: look again shortly.
            ::poll(nullptr, 0, static_cast<int>(std::min<long long>(left.count(), 10)));
        }
    }
}

// What the program wrote so far into the in-memory file, from its start.
void readWritten(int fd, std::string& bytes, bool& cut) {
    char buffer[kReadChunk];
    for (off_t at = 0;;) {
        const ssize_t got = ::pread(fd, buffer, sizeof(buffer), at);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return;
        }
        at += got;
        const size_t room = kMaxShellCommandOutput - bytes.size();
        const size_t keep = std::min(room, static_cast<size_t>(got));
        bytes.append(buffer, keep);
        if (keep < static_cast<size_t>(got)) {
            cut = true;
            return;
        }
    }
}

// posix_spawn of the program with its standard output on outputFd; 0 or an error number.
int spawnProgram(pid_t* pid, int outputFd, const std::string& program, const std::vector<std::string>& arguments,
                 const std::string& workingFolder) {
    SpawnSetup setup;
    const int error = setup.prepare(outputFd, workingFolder);
    if (error != 0) {
        return error;
    }
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 2);
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    return ::posix_spawn(pid, program.c_str(), setup.actions(), setup.attributes(), argv.data(), environ);
}

std::string asUtf8(const std::string& bytes) {
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size())).toStdString();
}

} // namespace

ShellCommandResult runShellCommand(const std::string& program, const std::vector<std::string>& arguments,
                                   const std::string& workingFolder) {
    ShellCommandResult result;
    int pipe[2] = {-1, -1};
    if (::pipe2(pipe, O_CLOEXEC) != 0) {
        result.startError = errno;
        return result;
    }
    pid_t pid = -1;
    const int error = spawnProgram(&pid, pipe[1], program, arguments, workingFolder);
    // Only the program holds the writing end now, so its closing ends the reading.
    closeQuietly(pipe[1]);
    if (error != 0) {
        closeQuietly(pipe[0]);
        result.startError = error;
        return result;
    }
    result.started = true;
    std::string bytes;
    readAll(pipe[0], bytes, result.outputCut);
    closeQuietly(pipe[0]);
    waitForExit(pid, result);
    result.output = asUtf8(bytes);
    return result;
}

ShellCommandResult launchShellCommand(const std::string& program, const std::vector<std::string>& arguments,
                                      std::chrono::milliseconds settle) {
    ShellCommandResult result;
    const int output = ::memfd_create("shell-command-output", MFD_CLOEXEC);
    if (output < 0) {
        result.startError = errno;
        return result;
    }
    pid_t pid = -1;
    const int error = spawnProgram(&pid, output, program, arguments, {});
    if (error != 0) {
        closeQuietly(output);
        result.startError = error;
        return result;
    }
    result.started = true;
    result.running = !waitForExitWithin(pid, settle, result);
    std::string bytes;
    readWritten(output, bytes, result.outputCut);
    closeQuietly(output);
    result.output = asUtf8(bytes);
    if (result.running) {
        dispatchGlobalAsync([pid] {
            ShellCommandResult ignored;
            waitForExit(pid, ignored);
        });
    }
    return result;
}

void runShellCommandAsync(std::string program, std::vector<std::string> arguments, std::string workingFolder,
                          std::function<void(ShellCommandResult)> completion) {
    dispatchGlobalAsync([program = std::move(program), arguments = std::move(arguments),
                         workingFolder = std::move(workingFolder), completion = std::move(completion)]() mutable {
        auto result = std::make_shared<ShellCommandResult>(runShellCommand(program, arguments, workingFolder));
        dispatchMainAsync([result, completion = std::move(completion)] { completion(std::move(*result)); });
    });
}
