#include "platform/audio/NullSink.h"

#include "platform/audio/SoundServer.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace platform::audio {

namespace {

// The server's own limit for device names, and the characters its module arguments take without quoting.
constexpr size_t kMaxSinkName = 64;

bool nameIsPlain(const std::string& name) {
    if (name.empty() || name.size() > kMaxSinkName) {
        return false;
    }
    for (const char c : name) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                           c == '-' || c == '.';
        if (!plain) {
            return false;
        }
    }
    return true;
}

} // namespace

bool loadNullSink(const std::string& sinkName, std::string& error) {
    if (!nameIsPlain(sinkName)) {
        error = "a sink name of 1 to 64 letters, digits, '_', '-' or '.' is needed";
        return false;
    }
    // A second load would add a second device under a changed name.
    std::string ignored;
    if (auto server = SoundServer::connect(ignored)) {
        for (const SoundDevice& device : server->devices().value_or(std::vector<SoundDevice>{})) {
            if (device.uid == sinkName && device.output.present) {
                return true;
            }
        }
    }
    std::string program = "pactl";
    std::string command = "load-module";
    std::string module = "module-null-sink";
    std::string argument = "sink_name=" + sinkName;
    std::vector<char*> arguments = {program.data(), command.data(), module.data(), argument.data(), nullptr};
    // The tool prints the new module's number, which is of no use here.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = -1;
    const int spawned = posix_spawnp(&child, program.c_str(), &actions, nullptr, arguments.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        error = "cannot run pactl: " + std::string(std::strerror(spawned));
        return false;
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            error = "lost track of pactl: " + std::string(std::strerror(errno));
            return false;
        }
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        error = "pactl could not load the sink (status " + std::to_string(status) + ")";
        return false;
    }
    return true;
}

} // namespace platform::audio
