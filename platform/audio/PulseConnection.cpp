#include "platform/audio/PulseConnection.h"

#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace platform::audio::detail {

namespace {

void contextStateChanged(pa_context*, void* userdata) {
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(userdata), 0);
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
    if (pa_threaded_mainloop_start(connection->mLoop) < 0) {
        error = "cannot start the sound server's event loop";
        return nullptr;
    }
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
