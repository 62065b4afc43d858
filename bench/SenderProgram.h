#pragma once

// The shipped program as the road benchmarks measure it, the whole sending process as a person runs it:
// build/app/ui/nimbra in a process of its own (tests/support/ProgramRoad.h: a fresh HOME with the configuration
// scripts/make-keys writes, a private Xvfb with openbox, a private PulseAudio holding the loopback sink, so that the
// sound is captured, and thumbnails go out as the program sends them), pinned to the sender's cores, projecting its
// screen to test_receiver in the other network namespace. The program is driven as a person would drive it: the
// receiver's row clicked, Play pressed, the sound turned on (the program captures sound only while it sends it);
// then its window is minimised, so that the screen shows only what the benchmark draws. Between turns the program can
// be ended and started again. Once started, the screen is the benchmark's default display.
//
// Everything else the benchmark starts (the X server, the receiver, the drawing, the reading of what arrived) runs on
// the other cores: the benchmark pins itself there before it starts anything, and children inherit it.

#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/ProcessCpu.h"
#include "tests/support/ProgramRoad.h"
#include "tests/support/Shell.h"

namespace bench {

using namespace std::chrono_literals;

// A list of processors as taskset writes it ("4-7", "2,3", "0-1,6").
struct CpuList {
    std::string text;
    cpu_set_t set{};

    static std::optional<CpuList> parse(const std::string& text) {
        CpuList list;
        list.text = text;
        CPU_ZERO(&list.set);
        std::istringstream in(text);
        for (std::string part; std::getline(in, part, ',');) {
            int first = -1;
            int last = -1;
            char dash = 0;
            std::istringstream range(part);
            if (!(range >> first) || first < 0 || first >= CPU_SETSIZE) {
                return std::nullopt;
            }
            last = first;
            if (range >> dash && (dash != '-' || !(range >> last) || last < first || last >= CPU_SETSIZE)) {
                return std::nullopt;
            }
            for (int cpu = first; cpu <= last; ++cpu) {
                CPU_SET(cpu, &list.set);
            }
        }
        return CPU_COUNT(&list.set) > 0 ? std::optional<CpuList>(list) : std::nullopt;
    }

    // The processors this process may run on (`taskset -c 4-7 scripts/bench ...` keeps a whole road there) that are
    // not in the list; all of those when the list holds them all.
    CpuList others() const {
        cpu_set_t allowed;
        CPU_ZERO(&allowed);
        if (sched_getaffinity(0, sizeof(allowed), &allowed) != 0) {
            const long count = sysconf(_SC_NPROCESSORS_ONLN);
            for (int cpu = 0; cpu < count && cpu < CPU_SETSIZE; ++cpu) {
                CPU_SET(cpu, &allowed);
            }
        }
        CpuList rest;
        CpuList all;
        CPU_ZERO(&rest.set);
        CPU_ZERO(&all.set);
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (!CPU_ISSET(cpu, &allowed)) {
                continue;
            }
            CPU_SET(cpu, &all.set);
            all.text += (all.text.empty() ? "" : ",") + std::to_string(cpu);
            if (!CPU_ISSET(cpu, &set)) {
                CPU_SET(cpu, &rest.set);
                rest.text += (rest.text.empty() ? "" : ",") + std::to_string(cpu);
            }
        }
        return CPU_COUNT(&rest.set) > 0 ? rest : all;
    }
    int count() const { return CPU_COUNT(&set); }
};

// This process's threads to the processors; children started later inherit them.
inline bool pinSelf(const CpuList& cpus) {
    bool pinned = true;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        pinned =
            sched_setaffinity(std::stoi(task.path().filename().string()), sizeof(cpus.set), &cpus.set) == 0 && pinned;
    }
    return pinned;
}

// Other work on the machine: `count` processes that spin on the given processors until the object goes.
class BusyLoops {
public:
    BusyLoops(int count, const CpuList& cpus) {
        for (int i = 0; i < count; ++i) {
            const pid_t pid = fork();
            if (pid == 0) {
                sched_setaffinity(0, sizeof(cpus.set), &cpus.set);
                volatile uint64_t spin = 0;
                for (;;) {
                    spin = spin + 1;
                }
            }
            if (pid > 0) {
                mPids.push_back(pid);
            }
        }
    }
    ~BusyLoops() {
        for (const pid_t pid : mPids) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    BusyLoops(const BusyLoops&) = delete;
    BusyLoops& operator=(const BusyLoops&) = delete;

private:
    std::vector<pid_t> mPids;
};

class SenderProgram {
public:
    static constexpr const char* kReceiverName = "Bench Room";

    // name: the road's name (its namespaces and artifacts' folder). The screen is width x height.
    SenderProgram(const std::string& name, int width, int height, const CpuList& senderCpus)
        : mSenderCpus(senderCpus), mRoad(std::make_unique<testsupport::ProgramRoad>(name, width, height)) {}

    // The receiver, then the program up to the projection (launch). False with `error` saying why.
    bool start(std::string& error) {
        testsupport::ProgramRoad& road = *mRoad;
        if (!road.ready()) {
            error = road.error();
            return false;
        }
        if (!road.startReceiver({"--name", kReceiverName}) || !road.announce(kReceiverName)) {
            error = "the receiver did not start: " + road.receiver().output();
            return false;
        }
        road.setProgramLauncher({"taskset", "-c", mSenderCpus.text});
        road.x().makeDefault();
        return launch(error);
    }

    // The program started (again) on the sender's cores, the receiver's row clicked (the receiver asks for no code),
    // Play pressed, the stream started, its sound turned on, the window minimised. False with `error` saying why.
    bool launch(std::string& error) {
        testsupport::ProgramRoad& road = *mRoad;
        const size_t logins = road.receiver().countEvents("login ");
        const size_t starts = road.receiver().countEvents("stream-started ");
        if (!road.startProgram()) {
            error = "the program did not start: " + road.programOutput();
            return false;
        }
        // A row seen before the network monitor's first word may go for a moment (discovery starts again): the row
        // is clicked again until the receiver sees the log-in.
        bool loggedIn = false;
        for (int attempt = 0; attempt < 3 && !loggedIn; ++attempt) {
            if (!road.waitForReceiverFound(60s) ||
                !road.waitForText(kReceiverName, kFirstRow.x, kFirstRow.y, kFirstRow.width, kFirstRow.height, 60s)) {
                error = "the receiver's row did not come: " + road.lastReading();
                return false;
            }
            road.click(kRowConnectX, kRowY);
            loggedIn = testsupport::eventually([&] { return road.receiver().countEvents("login ") > logins; }, 15s);
        }
        if (!loggedIn || !road.waitForText(kReceiverName, kFirstPanel.x, kFirstPanel.y, kFirstPanel.width,
                                           kFirstPanel.height, 30s)) {
            error = "no log-in: " + road.lastReading();
            return false;
        }
        mClient = testsupport::words(road.receiver().events().at(lastIndexOf("login "))).at(1);
        road.click(kPlayX, kPlayY);
        if (!testsupport::eventually([&] { return road.receiver().countEvents("stream-started ") > starts; }, 30s)) {
            error = "the projection did not start";
            return false;
        }
        // The projection starts muted; the sound button sends the sound, which the program captures only then.
        const size_t unmutes = road.receiver().countEvents("stream-unmuted ");
        road.click(kSoundX, kPlayY);
        if (!testsupport::eventually([&] { return road.receiver().countEvents("stream-unmuted ") > unmutes; }, 30s)) {
            error = "the sound was not turned on";
            return false;
        }
        road.x().run(testsupport::ProgramRoad::kTimeout + "xdotool windowminimize --sync " + road.window());
        return true;
    }

    // Ends the program (the projection with it); launch() starts it again.
    void quit() { mRoad->stopProgram(); }

    pid_t pid() const { return mRoad->programPid(); }
    testsupport::ProgramRoad& road() { return *mRoad; }
    const testsupport::XServer& x() const { return mRoad->x(); }
    testsupport::TestReceiverProcess& receiver() { return mRoad->receiver(); }
    const std::string& client() const { return mClient; }

    // Frames the receiver has written so far, over every video stream of the session.
    size_t framesReceived() const {
        size_t frames = 0;
        for (const auto& entry : std::filesystem::directory_iterator(mRoad->receiver().folder())) {
            const std::string name = entry.path().filename().string();
            if (name.rfind("video-", 0) == 0 && name.ends_with(".frames")) {
                std::ifstream in(entry.path());
                for (std::string line; std::getline(in, line);) {
                    ++frames;
                }
            }
        }
        return frames;
    }

private:
    // The index of the last event line that begins with prefix.
    size_t lastIndexOf(const std::string& prefix) {
        const std::vector<std::string> events = mRoad->receiver().events();
        size_t index = 0;
        for (size_t i = 0; i < events.size(); ++i) {
            if (events[i].rfind(prefix, 0) == 0) {
                index = i;
            }
        }
        return index;
    }

    // Where a person finds things in the main window (tests/e2e/ProgramRoadSteps.h): the list's first row and its
    // Connect button, the first panel's name and its Play button.
    struct Area {
        int x, y, width, height;
    };
    static constexpr Area kFirstRow{0, 131, 400, 44};
    static constexpr int kRowConnectX = 340;
    static constexpr int kRowY = 153;
    static constexpr Area kFirstPanel{0, 53, 400, 50};
    static constexpr int kPlayX = 26;
    static constexpr int kSoundX = 106;
    static constexpr int kPlayY = 131;

    CpuList mSenderCpus;
    std::unique_ptr<testsupport::ProgramRoad> mRoad;
    std::string mClient;
};

} // namespace bench
