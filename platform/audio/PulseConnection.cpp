#include "platform/audio/PulseConnection.h"

#include <future>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace platform::audio::detail {

namespace {

void contextStateChanged(pa_context*, void* userdata) {
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(userdata), 0);
}

// The loop's first turn, on its thread: tells the connecting thread that the loop has started.
void loopStarted(pa_mainloop_api* api, pa_defer_event* event, void* userdata) {
    api->defer_free(event);
    static_cast<std::promise<void>*>(userdata)->set_value();
}

bool stateIsFinal(pa_context_state_t state) {
    return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
}

struct DeviceNumbering {
    std::mutex mutex;
    std::map<std::pair<DeviceKind, std::string>, uint32_t> numbers;
    std::vector<DeviceKey> keys; // keys[n - 1] is number n
};

DeviceNumbering& numbering() {
    static DeviceNumbering instance;
    return instance;
}

} // namespace

std::unique_ptr<PulseConnection> PulseConnection::connect(const char* clientName, std::string& error) {
    std::unique_ptr<PulseConnection> connection(new PulseConnection());
    connection->mLoop = pa_threaded_mainloop_new();
    if (connection->mLoop == nullptr) {
        error = "cannot create the sound server's event loop";
        return nullptr;
    }
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(connection->mLoop);
    connection->mContext = pa_context_new(api, clientName);
    if (connection->mContext == nullptr) {
        error = "cannot create a sound server context";
        return nullptr;
    }
    pa_context_set_state_callback(connection->mContext, contextStateChanged, connection->mLoop);
    if (pa_context_connect(connection->mContext, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        error =
            std::string("cannot connect to the sound server: ") + pa_strerror(pa_context_errno(connection->mContext));
        return nullptr;
    }
    // libpulse sets up its record of a thread on the thread's first use of it, under a mutex that it makes then and
    // publishes through atomics of its own: the loop's thread as it starts, this one at its first lock of the loop.
    // Waiting for the loop's first turn before that lock puts the loop thread's set-up first, in an order that
    // ThreadSanitizer sees (it cannot see the library's atomics, and would take the two set-ups for a race).
    std::promise<void> started;
    api->defer_new(api, loopStarted, &started);
    if (pa_threaded_mainloop_start(connection->mLoop) < 0) {
        error = "cannot start the sound server's event loop";
        return nullptr;
    }
    started.get_future().wait();
    Lock lock(*connection);
    pa_context_state_t state;
    while (!stateIsFinal(state = pa_context_get_state(connection->mContext))) {
        pa_threaded_mainloop_wait(connection->mLoop);
    }
    if (state != PA_CONTEXT_READY) {
        error =
            std::string("cannot connect to the sound server: ") + pa_strerror(pa_context_errno(connection->mContext));
        return nullptr; // the lock is released before the destructor runs
    }
    return connection;
}

PulseConnection::~PulseConnection() {
    if (mLoop != nullptr) {
        pa_threaded_mainloop_stop(mLoop);
    }
    if (mContext != nullptr) {
        pa_context_set_state_callback(mContext, nullptr, nullptr);
        pa_context_disconnect(mContext);
        pa_context_unref(mContext);
    }
    if (mLoop != nullptr) {
        pa_threaded_mainloop_free(mLoop);
    }
}

bool PulseConnection::isReady() const {
    return pa_context_get_state(mContext) == PA_CONTEXT_READY;
}

bool PulseConnection::finish(pa_operation* operation) const {
    if (operation == nullptr) {
        return false;
    }
    bool completed = true;
    while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING) {
        if (!isReady()) {
            pa_operation_cancel(operation);
            completed = false;
            break;
        }
        pa_threaded_mainloop_wait(mLoop);
    }
    if (pa_operation_get_state(operation) == PA_OPERATION_CANCELLED) {
        completed = false;
    }
    pa_operation_unref(operation);
    return completed;
}

uint32_t deviceNumber(DeviceKind kind, const std::string& name) {
    DeviceNumbering& table = numbering();
    std::lock_guard<std::mutex> lock(table.mutex);
    auto [entry, added] = table.numbers.try_emplace({kind, name}, 0);
    if (added) {
        table.keys.push_back(DeviceKey{kind, name});
        entry->second = static_cast<uint32_t>(table.keys.size());
    }
    return entry->second;
}

std::optional<DeviceKey> deviceByNumber(uint32_t id) {
    DeviceNumbering& table = numbering();
    std::lock_guard<std::mutex> lock(table.mutex);
    if (id == 0 || id > table.keys.size()) {
        return std::nullopt;
    }
    return table.keys[id - 1];
}

} // namespace platform::audio::detail
