#pragma once

// A private PulseAudio server for one test: its own folder, a unix socket in it, null sinks and sources named by
// the test (the loopback device "BlackHole2ch_UID" among them where a test needs it), no autospawn and no
// connection to any other sound server. Stopped and reaped at destruction. A server that cannot start fails
// within a few seconds with a text naming what is missing.

#include <sys/stat.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/Shell.h"
#include "tests/support/XServer.h"

namespace testsupport {

class PulseServer {
public:
    struct Options {
        std::vector<std::string> sinks = {"Speakers"}; // null sinks, in this order; the first is the default
        std::vector<std::string> sources;              // null sources (input-only devices)
        std::string defaultSink;                       // empty: the first sink
        std::string defaultSource;                     // empty: the server's choice
        std::string program = "pulseaudio";            // tests of this fixture name a missing program here
    };

    // The server, or null with `error` saying what failed.
    static std::unique_ptr<PulseServer> start(const Options& options, std::string& error) {
        std::unique_ptr<PulseServer> server(new PulseServer());
        if (!server->launch(options, error)) {
            return nullptr;
        }
        return server;
    }

    ~PulseServer() { detail::stopProgram(mServer); }
    PulseServer(const PulseServer&) = delete;
    PulseServer& operator=(const PulseServer&) = delete;

    // "unix:<socket>", for PULSE_SERVER.
    const std::string& address() const { return mAddress; }

    // Makes this server the one libpulse and the pulseaudio tools of this process and its children talk to.
    void makeDefault() const {
        setenv("PULSE_SERVER", mAddress.c_str(), 1);
        setenv("PULSE_CLIENTCONFIG", mClientConfig.c_str(), 1);
    }

    // Runs a command line (pactl, paplay, parec...) against this server; standard output only.
    CommandResult run(const std::string& command) const { return testsupport::run(environment() + command); }

    // Takes away the null sink or source of that name, as unplugging a device would; false when there is none.
    bool unplug(const std::string& name) const {
        std::istringstream modules(run("pactl list short modules").output);
        for (std::string line; std::getline(modules, line);) {
            std::istringstream fields(line);
            std::string index, module, arguments;
            fields >> index >> module;
            std::getline(fields, arguments);
            const bool named = arguments.find("sink_name=" + name + " ") != std::string::npos ||
                               arguments.find("source_name=" + name + " ") != std::string::npos;
            if ((module == "module-null-sink" || module == "module-null-source") && named) {
                return run("pactl unload-module " + index).exitCode == 0;
            }
        }
        return false;
    }

    // The environment prefix for a shell command line.
    std::string environment() const {
        return "PULSE_SERVER=" + quote(mAddress) + " PULSE_CLIENTCONFIG=" + quote(mClientConfig) + " ";
    }

private:
    PulseServer() = default;

    bool launch(const Options& options, std::string& error) {
        const std::string socket = mDir / "native";
        mAddress = "unix:" + socket;
        mLog = mDir / "pulse.log";
        mClientConfig = mDir / "client.conf";
        writeFile(mClientConfig, "autospawn = no\n");
        // A line that fails ends the server, so a test never runs against half its devices.
        std::string script = ".fail\nload-module module-native-protocol-unix socket=" + socket + " auth-anonymous=1\n";
        for (const std::string& sink : options.sinks) {
            script +=
                "load-module module-null-sink sink_name=" + sink + " sink_properties=device.description=" + sink + "\n";
        }
        for (const std::string& source : options.sources) {
            script += "load-module module-null-source source_name=" + source + " description=" + source + "\n";
        }
        const std::string defaultSink =
            options.defaultSink.empty() && !options.sinks.empty() ? options.sinks.front() : options.defaultSink;
        if (!defaultSink.empty()) {
            script += "set-default-sink " + defaultSink + "\n";
        }
        if (!options.defaultSource.empty()) {
            script += "set-default-source " + options.defaultSource + "\n";
        }
        const std::string config = mDir / "test.pa";
        writeFile(config, script);
        // Its own HOME and runtime folder, so it reads no user configuration and meets no other server.
        mServer = detail::spawnProgram({options.program, "-n", "--daemonize=no", "--exit-idle-time=-1",
                                        "--use-pid-file=no", "--disable-shm", "--log-target=stderr", "-F", config},
                                       -1, mLog,
                                       {{"HOME", mDir.path()},
                                        {"XDG_RUNTIME_DIR", mDir.path()},
                                        {"XDG_CONFIG_HOME", mDir.path()},
                                        {"PULSE_CLIENTCONFIG", mClientConfig}});
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (true) {
            struct stat info {};
            if (::stat(socket.c_str(), &info) == 0 && S_ISSOCK(info.st_mode) && run("pactl info").exitCode == 0) {
                return true;
            }
            // A server that ended is the error below, with its last output.
            if (!detail::programRunning(mServer, {.any = true}) || std::chrono::steady_clock::now() > deadline) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        error = "PulseServer: " + options.program +
                " did not start (is it installed? scripts/setup installs the Debian packages pulseaudio and "
                "pulseaudio-utils); its last output:\n" +
                detail::lastLines(mLog, 10);
        return false;
    }

    TempDir mDir;
    std::string mLog;
    std::string mAddress;
    std::string mClientConfig;
    pid_t mServer = -1;
};

} // namespace testsupport
