#pragma once

// Internal to platform/audio: one libpulse context on its own threaded main loop, and the process-wide numbering of
// devices. Nothing outside this folder includes it.

#include <pulse/pulseaudio.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace platform::audio::detail {

class PulseConnection {
public:
    // Connects to the server the environment names (no autospawn); null with `error` when it cannot.
    static std::unique_ptr<PulseConnection> connect(const char* clientName, std::string& error);
    // Disconnects and joins the loop thread; call without holding the lock.
    ~PulseConnection();
    PulseConnection(const PulseConnection&) = delete;
    PulseConnection& operator=(const PulseConnection&) = delete;

    pa_threaded_mainloop* loop() const { return mLoop; }
    pa_context* context() const { return mContext; }
    bool isReady() const;

    // Holds the loop's lock for a scope; callbacks run under it on the loop thread.
    class Lock {
    public:
        explicit Lock(const PulseConnection& connection) : mLoop(connection.mLoop) { pa_threaded_mainloop_lock(mLoop); }
        ~Lock() { pa_threaded_mainloop_unlock(mLoop); }
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        pa_threaded_mainloop* mLoop;
    };

    // With the lock held: waits until the operation has finished (its callback has run) or the connection has
    // failed, and releases it. false for no operation or a lost connection.
    bool finish(pa_operation* operation) const;

    // Wakes a thread waiting in finish; for callbacks.
    void signal() const { pa_threaded_mainloop_signal(mLoop, 0); }

private:
    PulseConnection() = default;
    pa_threaded_mainloop* mLoop = nullptr;
    pa_context* mContext = nullptr;
};

// The answer of an operation that only succeeds or fails; `done` is its callback, with the struct as userdata.
struct SuccessWait {
    const PulseConnection* connection;
    int success = 0;
    static void done(pa_context*, int success, void* userdata) {
        auto* wait = static_cast<SuccessWait*>(userdata);
        wait->success = success;
        wait->connection->signal();
    }
    static void streamDone(pa_stream*, int success, void* userdata) { done(nullptr, success, userdata); }
};

// Our numbers for the server's devices: stable for the life of the process and never 0, since the server's own
// indexes are reused and collide between playback and capture devices.
enum class DeviceKind { Playback, Capture };

struct DeviceKey {
    DeviceKind kind;
    std::string name;
};

uint32_t deviceNumber(DeviceKind kind, const std::string& name);
std::optional<DeviceKey> deviceByNumber(uint32_t id);

} // namespace platform::audio::detail
