#pragma once

// The shipped program as a person starts it, for black-box roads: build/app/ui/nimbra in a process of its own, in
// network namespace A of a NetnsLab (192.0.2.1, no default route: a meeting-room network), with a fresh HOME
// whose only key material is what scripts/make-keys writes, on a private Xvfb with openbox and a private
// PulseAudio that holds the loopback sink. The test's thread itself moves into namespace A for the road's life, so
// that the X server, the program and the tools that look at the screen meet on the same abstract X socket (the
// socket files in /tmp are shared with every other namespace on the machine). The receivers live in namespace B
// (192.0.2.2): test_receiver with the same configuration file, announced by discovery_peer. The road drives the window
// with xdotool, looks at it through screenshots (kept as named PNGs under <build>/artifacts/<road>/, never committed)
// and tesseract, and reads the receiver's events.log and the program's own enciphered log.
//
// The artifacts' folder is also the road's working space: the program's output goes to a file there and every
// screenshot is read back from there. Two runs of the same road in one build folder (two CTest runs side by side,
// each in a namespace of its own) would write and read each other's files, so a road takes the folder's lock first
// and a second run of it waits until the first has ended.
//
//     testsupport::ProgramRoad road("basic");
//     ASSERT_TRUE(road.ready()) << road.error();
//     ASSERT_TRUE(road.startReceiver({"--code", "4729", "--name", "Harbour Room"}));
//     ASSERT_TRUE(road.announce("Harbour Room"));
//     ASSERT_TRUE(road.startProgram()) << road.programOutput();
//     road.click(340, 153);
//     EXPECT_EQ(road.quit(), 0);
//
// Window points are in the main window's content, from its top left corner, in pixels.
//
// Every wait of the road only catches a hang: it is stated for a normal build and scaled here (hangBound) for a
// sanitizer build, where the program, the receiver and the test itself run many times slower.

#include "tests/support/ChildProcess.h"
#include "tests/support/LogRecords.h"
#include "tests/support/NetnsLab.h"
#include "tests/support/PulseServer.h"
#include "tests/support/SanitizerSlowdown.h"
#include "tests/support/Shell.h"
#include "tests/support/TestKeys.h"
#include "tests/support/TestReceiverProcess.h"
#include "tests/support/XServer.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace testsupport {

class ProgramRoad {
public:
    static constexpr const char* kLoopbackSink = "BlackHole2ch_UID";
    static constexpr uint16_t kReceiverPort = 42302;
    static constexpr const char* kReceiverMac = "02:00:00:00:00:b2";
    static constexpr int kScreenWidth = 1024;
    static constexpr int kScreenHeight = 768;
    // Every tool the road runs is bounded, so that a wedged one fails its step instead of holding the test: a window
    // that goes away while xdotool waits for it to be active would hold it for ever.
    static inline const std::string kTimeout = "timeout " + std::to_string(20 * kSanitizerSlowdown) + " ";

    // name: a short word naming the road, unique among the test programs (it names the namespaces and the artifacts'
    // folder). The screen's size is the largest its modes can take (a test may add smaller modes and switch to them).
    explicit ProgramRoad(const std::string& name, int screenWidth = kScreenWidth, int screenHeight = kScreenHeight)
        : mName(name), mFolderLock(std::string(NIMBRA_BINARY_DIR) + "/artifacts/" + name + ".lock"), mLab(name) {
        signal(SIGPIPE, SIG_IGN);
        if (!mFolderLock.held()) {
            mError = "cannot lock the artifacts' folder of the road " + name;
            return;
        }
        if (!mLab.ready()) {
            mError = mLab.error();
            return;
        }
        if (!mReturn.enter(mLab, mLab.namespaceA())) {
            mError = "cannot enter " + mLab.namespaceA();
            return;
        }
        mX = XServer::start({.width = screenWidth, .height = screenHeight, .windowManager = true}, mError);
        if (!mX) {
            return;
        }
        mPulse = PulseServer::start({.sinks = {"Speakers", kLoopbackSink}, .defaultSink = "Speakers"}, mError);
        if (!mPulse) {
            return;
        }
        mArtifacts = std::string(NIMBRA_BINARY_DIR) + "/artifacts/" + name;
        std::filesystem::create_directories(mArtifacts);
        if (!makeHome()) {
            return;
        }
        mReady = true;
    }

    ~ProgramRoad() {
        stopProgram();
        stopAnnouncing();
    }
    ProgramRoad(const ProgramRoad&) = delete;
    ProgramRoad& operator=(const ProgramRoad&) = delete;

    bool ready() const { return mReady; }
    const std::string& error() const { return mError; }
    const NetnsLab& lab() const { return mLab; }
    const XServer& x() const { return *mX; }
    const PulseServer& pulse() const { return *mPulse; }
    const std::string& home() const { return mHome->path(); }
    // The configuration scripts/make-keys wrote into the fresh HOME, where the program looks for it by default.
    std::string keyConfiguration() const { return home() + "/.config/nimbra/keys.json"; }
    const std::string& artifacts() const { return mArtifacts; }
    TestReceiverProcess& receiver() { return *mReceiver; }

    // test_receiver in namespace B on 192.0.2.2:kReceiverPort with the program's configuration file.
    bool startReceiver(std::vector<std::string> options) {
        mReceiver = std::make_unique<TestReceiverProcess>(TestKeys::configuration());
        mReceiver->setLauncher({"ip", "netns", "exec", mLab.namespaceB()});
        mReceiver->setKeyConfiguration(keyConfiguration());
        options.insert(options.end(), {"--listen", NetnsLab::kAddressB, "--port", std::to_string(kReceiverPort),
                                       "--mac", kReceiverMac});
        return mReceiver->start(options);
    }

    // discovery_peer in namespace B announces a receiver of that name at 192.0.2.2:port.
    bool announce(const std::string& name, uint16_t port = kReceiverPort) {
        return mAnnouncer.start({"ip", "netns", "exec", mLab.namespaceB(),
                                 std::string(NIMBRA_BINARY_DIR) + "/tests/support/discovery_peer", "announce", name,
                                 kReceiverMac, std::to_string(port)},
                                mArtifacts + "/discovery_peer.txt");
    }

    // Ends the announcements: the receiver is no longer found (what the program knew of it stays until it forgets).
    void stopAnnouncing() {
        if (mAnnouncer.running()) {
            mAnnouncer.send("quit");
            mAnnouncer.wait();
        }
    }

    // A command that starts the program in its place, the program and its arguments following (a benchmark's
    // `taskset -c 4-7`); it must end in an exec of the program, whose process the road then follows.
    void setProgramLauncher(std::vector<std::string> launcher) { mLauncher = std::move(launcher); }

    // Starts the program (again, with the same HOME) in namespace A with the arguments, and waits for its main
    // window. False when no window comes; programOutput() then tells why.
    bool startProgram(const std::vector<std::string>& arguments = {}) {
        stopProgram();
        const std::string program = std::string(NIMBRA_BINARY_DIR) + "/app/ui/nimbra";
        std::vector<std::string> command = mLauncher;
        command.push_back(program);
        command.insert(command.end(), arguments.begin(), arguments.end());
        mOutput = mArtifacts + "/nimbra-" + std::to_string(++mStarts) + ".txt";
        mProgram = spawn(command, mOutput);
        mAccepted = {};
        if (mProgram <= 0) {
            return false;
        }
        mWindow.clear();
        const auto deadline = std::chrono::steady_clock::now() + hangBound(std::chrono::seconds(30));
        while (mWindow.empty() && std::chrono::steady_clock::now() < deadline && programRunning()) {
            mWindow = trimmed(
                mX->run("timeout 10 xdotool search --onlyvisible --name '^Nimbra$' 2>/dev/null | head -1").output);
            // A window found is the main window once it can be activated: one that went away meanwhile (the
            // toolkit may replace a native window while it sets up) is searched for again.
            if (!mWindow.empty() &&
                mX->run(kTimeout + "xdotool windowactivate --sync " + mWindow + " 2>/dev/null").exitCode != 0) {
                mWindow.clear();
            }
            if (mWindow.empty()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        }
        return !mWindow.empty();
    }
    bool programRunning() { return detail::programRunning(mProgram); }
    pid_t programPid() const { return mProgram; }
    std::string programOutput() const { return mOutput.empty() ? std::string() : readFile(mOutput); }
    const std::string& window() const { return mWindow; }

    // ctrl+q to the main window, then waits for the program to end: its exit code, or -1 when it did not end
    // within the time (it is then killed).
    int quit(std::chrono::seconds within = std::chrono::seconds(20)) {
        key("ctrl+q");
        return waitForExit(within);
    }
    // A signal to the program. SIGTERM, SIGINT and SIGHUP end it as quit does (a clean end is still exit status 0);
    // after SIGKILL, the end by it is the clean end.
    void signalProgram(int number) {
        if (mProgram <= 0) {
            return;
        }
        if (number == SIGKILL) {
            mAccepted.signal = SIGKILL;
        }
        ::kill(mProgram, number);
    }

    // Its end is checked as every child's (ChildEnd.h): a clean end is exit status 0, with no sanitizer report.
    int waitForExit(std::chrono::seconds within) {
        if (mProgram <= 0) {
            return -1;
        }
        int status = kUnknownEnd;
        if (!reapWithin(mProgram, std::chrono::duration_cast<std::chrono::milliseconds>(hangBound(within)), status)) {
            stopProgram();
            return -1;
        }
        detail::checkSpawnedEnd(mProgram, status, mAccepted);
        mProgram = -1;
        return WIFEXITED(status) && status != kUnknownEnd ? WEXITSTATUS(status) : -1;
    }
    // Ends the program as the system ends a desktop session's programs (SIGTERM), which quits it as ctrl+q does: a
    // clean end is exit status 0.
    void stopProgram() {
        detail::stopProgram(
            mProgram, std::chrono::duration_cast<std::chrono::milliseconds>(hangBound(std::chrono::seconds(20))), {});
        mProgram = -1;
    }

    // Input through xdotool, to the main window.
    void click(int x, int y) {
        mX->run(kTimeout + "xdotool windowactivate --sync " + mWindow + " mousemove --window " + mWindow + " " +
                std::to_string(x) + " " + std::to_string(y) + " click 1");
    }
    void type(const std::string& text) {
        mX->run(kTimeout + "xdotool windowactivate --sync " + mWindow + " type --delay 60 " + quote(text));
    }
    void key(const std::string& keys) {
        mX->run(kTimeout + "xdotool windowactivate --sync " + mWindow + " key --delay 60 " + keys);
    }

    // The main window as drawn, kept as <artifacts>/<name>.png; its path.
    std::string screenshot(const std::string& name) {
        const std::string path = mArtifacts + "/" + name + ".png";
        mX->run(kTimeout + "import -window " + mWindow + " " + quote(path));
        return path;
    }
    // Another window of the program (by its X id), kept the same way.
    std::string screenshotWindow(const std::string& window, const std::string& name) {
        const std::string path = mArtifacts + "/" + name + ".png";
        mX->run(kTimeout + "import -window " + window + " " + quote(path));
        return path;
    }
    // The whole screen, kept the same way.
    std::string screenshotScreen(const std::string& name) {
        const std::string path = mArtifacts + "/" + name + ".png";
        mX->run(kTimeout + "import -window root " + quote(path));
        return path;
    }
    // What tesseract reads in a rectangle of a screenshot: its red channel, enlarged, so that the window's small type
    // reads well whatever its colour (dark on the light list, white or red on the dark panels and dialogs, which are
    // read from the negative).
    static std::string ocr(const std::string& png, int x, int y, int width, int height) {
        const std::string crop = png + ".crop.png";
        std::string text;
        for (const char* negate : {"", " -negate"}) {
            run(kTimeout + "convert " + quote(png) + " -crop " + std::to_string(width) + "x" + std::to_string(height) +
                "+" + std::to_string(x) + "+" + std::to_string(y) + " +repage -channel R -separate" + negate +
                " -resize 200% " + quote(crop));
            text += run(kTimeout + "env OMP_THREAD_LIMIT=1 tesseract " + quote(crop) + " - --psm 6 2>/dev/null").output;
        }
        std::filesystem::remove(crop);
        return text;
    }
    // The colour of one pixel of a picture, as red, green and blue.
    struct Rgb {
        int red = -1, green = -1, blue = -1;
    };
    static Rgb pixel(const std::string& png, int x, int y) {
        Rgb rgb;
        const std::string text =
            run(kTimeout + "convert " + quote(png) + " -format '%[fx:int(255*p{" + std::to_string(x) + "," +
                std::to_string(y) + "}.r)] %[fx:int(255*p{" + std::to_string(x) + "," + std::to_string(y) +
                "}.g)] %[fx:int(255*p{" + std::to_string(x) + "," + std::to_string(y) + "}.b)]' info:")
                .output;
        std::sscanf(text.c_str(), "%d %d %d", &rgb.red, &rgb.green, &rgb.blue);
        return rgb;
    }

    // Takes screenshots of the window until tesseract reads the text in the rectangle (a state that stays once it
    // has come: a list row, a dialog waiting for the user); the last reading either way.
    std::optional<std::string> waitForText(const std::string& text, int x, int y, int width, int height,
                                           std::chrono::seconds within = std::chrono::seconds(30)) {
        const auto deadline = std::chrono::steady_clock::now() + hangBound(within);
        std::string read;
        do {
            read = ocr(screenshot("waiting"), x, y, width, height);
            if (read.find(text) != std::string::npos) {
                return read;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        } while (std::chrono::steady_clock::now() < deadline && programRunning());
        mLastReading =
            read + "\n(the program's threads: " + dumpProgramThreads() + "; its log: " + keepProgramLog() + ")";
        return std::nullopt;
    }

    // The program's log as it is now, deciphered into a file of the artifacts: the file's path.
    std::string keepProgramLog() const {
        const std::string path = mArtifacts + "/log-" + std::to_string(mProgram) + ".txt";
        std::string text;
        for (const std::string& line : programLog()) {
            text += line + "\n";
        }
        writeFile(path, text);
        return path;
    }

    // Where each of the program's threads is, written by gdb (when the machine has it) to a file of the artifacts:
    // the file's path, for a failed wait's message.
    std::string dumpProgramThreads() {
        if (mProgram <= 0 || run("command -v gdb").exitCode != 0) {
            return "no dump";
        }
        const std::string path = mArtifacts + "/threads-" + std::to_string(mProgram) + ".txt";
        run("timeout 60 gdb -p " + std::to_string(mProgram) + " -batch -ex 'thread apply all bt' > " + quote(path) +
            " 2>&1");
        return path;
    }
    const std::string& lastReading() const { return mLastReading; }

    // The program's own log (Documents/NimbraClient*), deciphered with the configuration's log key.
    std::vector<std::string> programLog() const {
        PLX::KeyMaterial material;
        if (material.load(keyConfiguration()) != 0) {
            return {};
        }
        return decipheredLogLines(home() + "/Documents", "NimbraClient", material.logKey());
    }
    bool waitForProgramLog(const std::string& text, std::chrono::seconds within = std::chrono::seconds(30)) const {
        return eventually(
            [&] {
                for (const std::string& line : programLog()) {
                    if (line.find(text) != std::string::npos) {
                        return true;
                    }
                }
                return false;
            },
            hangBound(within));
    }
    // Waits until the log of the program's first start in this HOME holds the receiver added after the network was
    // found. The network monitor's first word restarts discovery, which takes a receiver found before it off the list
    // for a moment (the monitor answers late in a slow build or on a busy machine): a row seen before that restart may
    // be gone when it is clicked, one seen after this stays.
    bool waitForReceiverFound(std::chrono::seconds within = std::chrono::seconds(60)) const {
        PLX::KeyMaterial material;
        if (material.load(keyConfiguration()) != 0) {
            return false;
        }
        const std::vector<std::string> texts = {"NetworkIsAvailable",
                                                std::string("onDeviceManagerDeviceAdded() ") + kReceiverMac};
        return eventually(
            [&] {
                size_t next = 0;
                for (const std::string& line : logLines(home() + "/Documents", "NimbraClient", material.logKey())) {
                    if (next < texts.size() && line.find(texts[next]) != std::string::npos) {
                        ++next;
                    }
                }
                return next == texts.size();
            },
            hangBound(within));
    }

private:
    // A fresh HOME as a new user has it (Documents, a private runtime folder), with the configuration scripts/setup
    // would write: scripts/make-keys into the default place. The key set is made once per test program (RSA keys
    // take seconds) and copied into each HOME.
    bool makeHome() {
        mHome = std::make_unique<TempDir>();
        chmod(home().c_str(), 0755);
        for (const char* folder : {"/Documents", "/run", "/.config"}) {
            std::filesystem::create_directories(home() + folder);
        }
        chmod((home() + "/run").c_str(), 0700);
        static TempDir made;
        static const bool madeOnce = run(quote(std::string(NIMBRA_SOURCE_DIR) + "/scripts/make-keys") + " " +
                                         quote(made / "nimbra") + " >/dev/null 2>&1")
                                         .exitCode == 0;
        if (!madeOnce || run("cp -rp " + quote(made / "nimbra") + " " + quote(home() + "/.config/")).exitCode != 0) {
            mError = "scripts/make-keys failed";
            return false;
        }
        return true;
    }

    // Forks the command with only what a desktop session gives a program: its HOME and XDG folders, the display and
    // the sound server, the search path and a language; nothing of the test's own environment.
    pid_t spawn(const std::vector<std::string>& command, const std::string& output) {
        std::vector<std::string> environment = {
            "HOME=" + home(),
            "XDG_CONFIG_HOME=" + home() + "/.config",
            "XDG_RUNTIME_DIR=" + home() + "/run",
            "DISPLAY=" + mX->display(),
            "PULSE_SERVER=" + mPulse->address(),
            "PATH=" +
                std::string(std::getenv("PATH") != nullptr ? std::getenv("PATH") : "/usr/sbin:/usr/bin:/sbin:/bin"),
            "LANG=C.UTF-8",
        };
        // A leak-checking build reports a block Qt's X11 platform leaves to the D-Bus library at exit.
        writeFile(home() + "/leaks.supp", "leak:libdbus-1.so\n");
        environment.push_back("LSAN_OPTIONS=suppressions=" + home() + "/leaks.supp");
        // A sanitizer build's own settings (scripts/test's, with their suppression file) reach the program too, so it
        // is checked as the test programs are.
        for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"}) {
            if (const char* value = std::getenv(name); value != nullptr) {
                environment.push_back(std::string(name) + "=" + value);
            }
        }
        std::vector<char*> argv;
        for (const std::string& argument : command) {
            argv.push_back(const_cast<char*>(argument.c_str()));
        }
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (const std::string& entry : environment) {
            envp.push_back(const_cast<char*>(entry.c_str()));
        }
        envp.push_back(nullptr);
        const pid_t pid = fork();
        if (pid != 0) {
            if (pid > 0) {
                std::lock_guard<std::mutex> lock(detail::spawnedMutex());
                detail::spawned()[pid] = detail::Spawned{"nimbra", output};
            }
            return pid;
        }
        setpgid(0, 0);
        const int devnull = ::open("/dev/null", O_RDONLY);
        if (devnull >= 0) {
            dup2(devnull, STDIN_FILENO);
        }
        const int log = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (log >= 0) {
            dup2(log, STDOUT_FILENO);
            dup2(log, STDERR_FILENO);
        }
        execvpe(argv[0], argv.data(), envp.data());
        _exit(127);
    }

    static std::string trimmed(std::string text) {
        while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
            text.pop_back();
        }
        return text;
    }

    // Takes the thread back to the namespace it came from, after everything started in namespace A has gone.
    class NamespaceReturn {
    public:
        NamespaceReturn() = default;
        ~NamespaceReturn() {
            if (mOrigin >= 0) {
                setns(mOrigin, CLONE_NEWNET);
                ::close(mOrigin);
            }
        }
        NamespaceReturn(const NamespaceReturn&) = delete;
        NamespaceReturn& operator=(const NamespaceReturn&) = delete;
        bool enter(const NetnsLab& lab, const std::string& name) {
            mOrigin = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
            return mOrigin >= 0 && lab.enter(name);
        }

    private:
        int mOrigin = -1;
    };

    // Held for the road's whole life: declared before everything the road starts, so it is released last.
    class FolderLock {
    public:
        explicit FolderLock(const std::string& path) {
            std::filesystem::create_directories(std::filesystem::path(path).parent_path());
            mFd = ::open(path.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
            if (mFd >= 0 && flock(mFd, LOCK_EX) != 0) {
                ::close(mFd);
                mFd = -1;
            }
        }
        ~FolderLock() {
            if (mFd >= 0) {
                ::close(mFd);
            }
        }
        FolderLock(const FolderLock&) = delete;
        FolderLock& operator=(const FolderLock&) = delete;
        bool held() const { return mFd >= 0; }

    private:
        int mFd = -1;
    };

    std::string mName;
    FolderLock mFolderLock;
    NetnsLab mLab;
    NamespaceReturn mReturn;
    std::unique_ptr<XServer> mX;
    std::unique_ptr<PulseServer> mPulse;
    std::unique_ptr<TempDir> mHome;
    std::string mArtifacts;
    std::unique_ptr<TestReceiverProcess> mReceiver;
    ChildProcess mAnnouncer;
    std::vector<std::string> mLauncher;
    pid_t mProgram = -1;
    // How the program may end cleanly besides exit status 0 (SIGKILL, when the test sent it).
    ProgramEnd mAccepted;
    int mStarts = 0;
    std::string mOutput;
    std::string mWindow;
    std::string mLastReading;
    bool mReady = false;
    std::string mError;
};

} // namespace testsupport
