#include "source/Utils/CentralStore.h"

#include "source/Utils/ErrorCode.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace PLX {

namespace {

// Event kinds; the set, get and post kinds add the value type to their base.
constexpr int32_t eEventNone = 0;
constexpr int32_t eEventAddListener = 1;
constexpr int32_t eEventRemoveListener = 2;
constexpr int32_t eEventSetValue = 3;  // 3 to 16
constexpr int32_t eEventGetValue = 17; // 17 to 29
constexpr int32_t eEventGetData = 30;
constexpr int32_t eEventRemoveKeyValue = 31;
constexpr int32_t eEventPostNotification = 32;
constexpr int32_t eEventPostValue = 33; // 33 to 46
constexpr int32_t eEventSetNetworkInterfaces = 47;
constexpr int32_t eEventGetNetworkInterfaces = 48;
constexpr int32_t eEventRemoveNetworkInterface = 49;
constexpr int32_t eEventRemoveAllNetworkInterfaces = 50;

enum Change { eAdded, eChanged, eRemoved };

// Width in bytes of each value type; data has none of its own.
constexpr int32_t kTypeWidth[] = {1, 1, 1, 2, 4, 8, 1, 2, 4, 8, 4, 8, 8, 0};

constexpr const char* kListKey = "LIST";
constexpr const char* kInterfaceKeys[] = {"NAME", "MAC", "IP", "NETMASK", "BROADCAST"};
constexpr int kMaxMacLength = 19;

int64_t bufferCapacity(int64_t length) {
    return (length / CentralStore::kBufferGranularity + 1) * CentralStore::kBufferGranularity;
}

// A byte buffer by the store's rule: the bytes, then a NUL, in a whole number of 1024-byte blocks.
std::unique_ptr<uint8_t[]> copyBytes(const void* data, int32_t length, int64_t* capacity) {
    *capacity = bufferCapacity(length);
    auto buffer = std::make_unique<uint8_t[]>(static_cast<size_t>(*capacity));
    if (length > 0) {
        std::memcpy(buffer.get(), data, static_cast<size_t>(length));
    }
    buffer[length] = 0;
    return buffer;
}

bool validKey(const char* key) {
    if (key == nullptr) {
        return false;
    }
    const size_t length = strnlen(key, CentralStore::kMaxKeyLength + 1);
    return length >= 1 && length <= CentralStore::kMaxKeyLength;
}

bool nonEmpty(const char* text) {
    return text != nullptr && text[0] != '\0';
}

// Copies a text into a zero-filled record field, cut to at most limit characters.
template <size_t N> void copyField(char (&field)[N], const char* text, size_t limit) {
    std::memset(field, 0, N);
    std::strncpy(field, text, std::min(limit, N - 1));
}

std::string interfaceObject(const NetworkInterface& record) {
    rapidjson::StringBuffer text;
    rapidjson::Writer<rapidjson::StringBuffer> writer(text);
    const char* fields[] = {record.name, record.mac, record.ip, record.netmask, record.broadcast};
    writer.StartObject();
    for (size_t i = 0; i < std::size(kInterfaceKeys); ++i) {
        writer.Key(kInterfaceKeys[i]);
        writer.String(fields[i], static_cast<rapidjson::SizeType>(strnlen(fields[i], sizeof(record.ip))));
    }
    writer.EndObject();
    return std::string(text.GetString(), text.GetSize());
}

} // namespace

struct CentralStore::Event {
    int32_t kind = eEventNone;
    // The waiting caller's condition variable; cleared once answered.
    ConditionVariable* completion = nullptr;
    std::string key; // key, notification or interface name
    Listener* listener = nullptr;
    NotificationListener* notificationListener = nullptr;
    NetworkInterfaceListener* interfaceListener = nullptr;
    Value value{};                    // the value to set or post; its data points into bytes
    std::unique_ptr<uint8_t[]> bytes; // the event's own copy of data or JSON text
    void* target = nullptr;           // the caller's variable or buffer (waiting kinds only)
    int32_t size = 0;                 // the caller's buffer size
    int32_t* length = nullptr;        // where getData writes the stored length
};

CentralStore* CentralStore::getInstance() {
    static std::mutex creation;
    static CentralStore* instance = nullptr; // never destroyed
    std::lock_guard<std::mutex> lock(creation);
    if (instance == nullptr) {
        auto store = std::make_unique<CentralStore>();
        if (store->init() == eErrorCodeSuccess) {
            instance = store.release();
        }
    }
    return instance;
}

CentralStore::CentralStore() {
    initEventHandlers();
}

CentralStore::~CentralStore() {
    release();
}

int CentralStore::initEventHandlers() {
    mHandlers.fill(&CentralStore::handleNothing);
    mHandlers[eEventAddListener] = &CentralStore::handleAddListener;
    mHandlers[eEventRemoveListener] = &CentralStore::handleRemoveListener;
    for (int type = eValueTypeBool; type <= eValueTypePointer; ++type) {
        mHandlers[eEventSetValue + type] = &CentralStore::handleSetScalar;
        mHandlers[eEventGetValue + type] = &CentralStore::handleGetScalar;
    }
    mHandlers[eEventSetValue + eValueTypeData] = &CentralStore::handleSetData;
    mHandlers[eEventGetData] = &CentralStore::handleGetData;
    mHandlers[eEventRemoveKeyValue] = &CentralStore::handleRemoveKeyValue;
    for (int kind = eEventPostNotification; kind <= eEventPostValue + eValueTypeData; ++kind) {
        mHandlers[kind] = &CentralStore::handlePostNotification;
    }
    mHandlers[eEventSetNetworkInterfaces] = &CentralStore::handleSetNetworkInterfaces;
    mHandlers[eEventGetNetworkInterfaces] = &CentralStore::handleGetNetworkInterfaces;
    mHandlers[eEventRemoveNetworkInterface] = &CentralStore::handleRemoveNetworkInterface;
    mHandlers[eEventRemoveAllNetworkInterfaces] = &CentralStore::handleRemoveAllNetworkInterfaces;
    return eErrorCodeSuccess;
}

int CentralStore::init() {
    const int result = start();
    if (result != eErrorCodeSuccess) {
        release();
    }
    return result;
}

void CentralStore::release() {
    stop();
    if (onWorker()) {
        return; // the worker is inside a handler that may still use the tables
    }
    mValues.clear();
    mKeyListeners.clear();
}

int CentralStore::start() {
    // The store's tick interval is the pace of its loop.
    static_assert(decltype(mLoop)::kTickMs == kTickIntervalMs && decltype(mLoop)::kWaitMs == kTickIntervalMs);
    return mLoop.start([this](Event& event) { dispatchEvent(event); }, [this](uint32_t now) { onTick(now); });
}

void CentralStore::stop() {
    // The loop clears the running flag under its queue lock, so no event can be queued after the worker's last look
    // at the queue; on the worker it only clears the flag.
    mLoop.stop();
}

void CentralStore::EventRelease::operator()(Event* event) const {
    // Only an event that no worker handled still has its waiting caller.
    if (event->completion != nullptr) {
        event->completion->setIntArg1(eErrorCodeNotInitialized);
        event->completion->signal();
    }
    delete event;
}

int CentralStore::postEvent(std::unique_ptr<Event> event) {
    EventLoop<Event, EventRelease>::Pointer queued(event.release());
    const int result = mLoop.post(queued);
    if (queued) {
        // Refused: the caller sees the result and does not wait.
        queued->completion = nullptr;
    }
    return result;
}

int CentralStore::submit(std::unique_ptr<Event> event, bool wait) {
    if (!mLoop.isRunning()) {
        return eErrorCodeNotInitialized;
    }
    if (wait && onWorker()) {
        return eErrorCodeBusy;
    }
    ConditionVariable done;
    if (wait) {
        event->completion = &done;
    }
    const int result = postEvent(std::move(event));
    if (result != eErrorCodeSuccess || !wait) {
        return result;
    }
    done.wait();
    return done.getIntArg1();
}

void CentralStore::onTick(uint32_t /*nowMs*/) {}

void CentralStore::dispatchEvent(Event& event) {
    const int result =
        (event.kind >= 0 && event.kind < kEventKinds) ? (this->*mHandlers[event.kind])(event) : eErrorCodeInvalid;
    // Listener callbacks have all run: a waiting caller returns after them.
    if (event.completion != nullptr) {
        event.completion->setIntArg1(result);
        event.completion->signal();
        event.completion = nullptr;
    }
}

int CentralStore::registerListener(int kind, const char* key, bool needsKey, Listener* listener,
                                   NotificationListener* notificationListener,
                                   NetworkInterfaceListener* interfaceListener) {
    if ((needsKey && !nonEmpty(key)) ||
        (listener == nullptr && notificationListener == nullptr && interfaceListener == nullptr)) {
        return eErrorCodeInvalid;
    }
    auto event = std::make_unique<Event>();
    event->kind = kind;
    if (key != nullptr) {
        event->key = key;
    }
    event->listener = listener;
    event->notificationListener = notificationListener;
    event->interfaceListener = interfaceListener;
    return submit(std::move(event), true);
}

int CentralStore::addListener(const char* key, Listener* listener) {
    return registerListener(eEventAddListener, key, true, listener, nullptr, nullptr);
}

int CentralStore::removeListener(const char* key, Listener* listener) {
    return registerListener(eEventRemoveListener, key, true, listener, nullptr, nullptr);
}

int CentralStore::removeListener(Listener* listener) {
    return registerListener(eEventRemoveListener, nullptr, false, listener, nullptr, nullptr);
}

int CentralStore::addNotificationListener(const char* name, NotificationListener* listener) {
    return registerListener(eEventAddListener, name, true, nullptr, listener, nullptr);
}

int CentralStore::removeNotificationListener(const char* name, NotificationListener* listener) {
    return registerListener(eEventRemoveListener, name, true, nullptr, listener, nullptr);
}

int CentralStore::removeNotificationListener(NotificationListener* listener) {
    return registerListener(eEventRemoveListener, nullptr, false, nullptr, listener, nullptr);
}

int CentralStore::addNetworkInterfaceListener(NetworkInterfaceListener* listener) {
    return registerListener(eEventAddListener, nullptr, false, nullptr, nullptr, listener);
}

int CentralStore::removeNetworkInterfaceListener(NetworkInterfaceListener* listener) {
    return registerListener(eEventRemoveListener, nullptr, false, nullptr, nullptr, listener);
}

// Builds, checks and submits a set or post of one scalar; kind is the set or post base kind.
template <typename T>
int CentralStore::submitScalar(int32_t kind, const char* key, ValueType type, T value, bool wait) {
    if (!validKey(key)) {
        return eErrorCodeInvalid;
    }
    auto event = std::make_unique<Event>();
    event->kind = kind + type;
    event->key = key;
    event->value.type = type;
    event->value.length = kTypeWidth[type];
    event->value.capacity = kTypeWidth[type];
    std::memcpy(&event->value.value, &value, sizeof(T));
    return submit(std::move(event), wait);
}

template <typename T> int CentralStore::setScalar(const char* key, ValueType type, T value, bool wait) {
    return submitScalar(eEventSetValue, key, type, value, wait);
}

// The data form of submitScalar: the bytes travel as the event's own copy.
int CentralStore::submitData(int32_t kind, const char* key, const void* data, int32_t length, bool wait) {
    if (!validKey(key)) {
        return eErrorCodeInvalid;
    }
    auto event = std::make_unique<Event>();
    event->kind = kind + eValueTypeData;
    event->key = key;
    event->value.type = eValueTypeData;
    if (data != nullptr && length > 0) {
        event->bytes = copyBytes(data, length, &event->value.capacity);
        event->value.length = length;
        event->value.value.data = event->bytes.get();
    }
    return submit(std::move(event), wait);
}

int CentralStore::setBool(const char* key, bool value, bool wait) {
    return setScalar(key, eValueTypeBool, value, wait);
}
int CentralStore::setChar(const char* key, char value, bool wait) {
    return setScalar(key, eValueTypeChar, value, wait);
}
int CentralStore::setInt8(const char* key, int8_t value, bool wait) {
    return setScalar(key, eValueTypeInt8, value, wait);
}
int CentralStore::setInt16(const char* key, int16_t value, bool wait) {
    return setScalar(key, eValueTypeInt16, value, wait);
}
int CentralStore::setInt32(const char* key, int32_t value, bool wait) {
    return setScalar(key, eValueTypeInt32, value, wait);
}
int CentralStore::setInt64(const char* key, int64_t value, bool wait) {
    return setScalar(key, eValueTypeInt64, value, wait);
}
int CentralStore::setUInt8(const char* key, uint8_t value, bool wait) {
    return setScalar(key, eValueTypeUInt8, value, wait);
}
int CentralStore::setUInt16(const char* key, uint16_t value, bool wait) {
    return setScalar(key, eValueTypeUInt16, value, wait);
}
int CentralStore::setUInt32(const char* key, uint32_t value, bool wait) {
    return setScalar(key, eValueTypeUInt32, value, wait);
}
int CentralStore::setUInt64(const char* key, uint64_t value, bool wait) {
    return setScalar(key, eValueTypeUInt64, value, wait);
}
int CentralStore::setFloat(const char* key, float value, bool wait) {
    return setScalar(key, eValueTypeFloat, value, wait);
}
int CentralStore::setDouble(const char* key, double value, bool wait) {
    return setScalar(key, eValueTypeDouble, value, wait);
}
int CentralStore::setPointer(const char* key, void* value, bool wait) {
    return setScalar(key, eValueTypePointer, value, wait);
}

int CentralStore::setData(const char* key, const void* data, int32_t length, bool wait) {
    return submitData(eEventSetValue, key, data, length, wait);
}

template <typename T> int CentralStore::getScalar(const char* key, ValueType type, T* value) {
    if (!nonEmpty(key) || value == nullptr) {
        return eErrorCodeInvalid;
    }
    auto event = std::make_unique<Event>();
    event->kind = eEventGetValue + type;
    event->key = key;
    event->target = value;
    return submit(std::move(event), true);
}

int CentralStore::getBool(const char* key, bool* value) {
    return getScalar(key, eValueTypeBool, value);
}
int CentralStore::getChar(const char* key, char* value) {
    return getScalar(key, eValueTypeChar, value);
}
int CentralStore::getInt8(const char* key, int8_t* value) {
    return getScalar(key, eValueTypeInt8, value);
}
int CentralStore::getInt16(const char* key, int16_t* value) {
    return getScalar(key, eValueTypeInt16, value);
}
int CentralStore::getInt32(const char* key, int32_t* value) {
    return getScalar(key, eValueTypeInt32, value);
}
int CentralStore::getInt64(const char* key, int64_t* value) {
    return getScalar(key, eValueTypeInt64, value);
}
int CentralStore::getUInt8(const char* key, uint8_t* value) {
    return getScalar(key, eValueTypeUInt8, value);
}
int CentralStore::getUInt16(const char* key, uint16_t* value) {
    return getScalar(key, eValueTypeUInt16, value);
}
int CentralStore::getUInt32(const char* key, uint32_t* value) {
    return getScalar(key, eValueTypeUInt32, value);
}
int CentralStore::getUInt64(const char* key, uint64_t* value) {
    return getScalar(key, eValueTypeUInt64, value);
}
int CentralStore::getFloat(const char* key, float* value) {
    return getScalar(key, eValueTypeFloat, value);
}
int CentralStore::getDouble(const char* key, double* value) {
    return getScalar(key, eValueTypeDouble, value);
}
int CentralStore::getPointer(const char* key, void** value) {
    return getScalar(key, eValueTypePointer, value);
}

int CentralStore::getData(const char* key, void* buffer, int32_t size) {
    if (!nonEmpty(key) || buffer == nullptr || size < 1) {
        return eErrorCodeInvalid;
    }
    int32_t length = 0;
    auto event = std::make_unique<Event>();
    event->kind = eEventGetData;
    event->key = key;
    event->target = buffer;
    event->size = size;
    event->length = &length;
    const int result = submit(std::move(event), true);
    return result == eErrorCodeSuccess ? length : result;
}

int CentralStore::removeKeyValue(const char* key) {
    if (!nonEmpty(key)) {
        return eErrorCodeInvalid;
    }
    auto event = std::make_unique<Event>();
    event->kind = eEventRemoveKeyValue;
    event->key = key;
    return submit(std::move(event), true);
}

int CentralStore::postNotification(const char* name, bool wait) {
    if (!validKey(name)) {
        return eErrorCodeInvalid;
    }
    auto event = std::make_unique<Event>();
    event->kind = eEventPostNotification;
    event->key = name;
    return submit(std::move(event), wait);
}

template <typename T> int CentralStore::postScalar(const char* name, ValueType type, T value, bool wait) {
    return submitScalar(eEventPostValue, name, type, value, wait);
}

int CentralStore::postNotification(const char* name, bool value, bool wait) {
    return postScalar(name, eValueTypeBool, value, wait);
}
int CentralStore::postNotification(const char* name, char value, bool wait) {
    return postScalar(name, eValueTypeChar, value, wait);
}
int CentralStore::postNotification(const char* name, int8_t value, bool wait) {
    return postScalar(name, eValueTypeInt8, value, wait);
}
int CentralStore::postNotification(const char* name, int16_t value, bool wait) {
    return postScalar(name, eValueTypeInt16, value, wait);
}
int CentralStore::postNotification(const char* name, int32_t value, bool wait) {
    return postScalar(name, eValueTypeInt32, value, wait);
}
int CentralStore::postNotification(const char* name, int64_t value, bool wait) {
    return postScalar(name, eValueTypeInt64, value, wait);
}
int CentralStore::postNotification(const char* name, uint8_t value, bool wait) {
    return postScalar(name, eValueTypeUInt8, value, wait);
}
int CentralStore::postNotification(const char* name, uint16_t value, bool wait) {
    return postScalar(name, eValueTypeUInt16, value, wait);
}
int CentralStore::postNotification(const char* name, uint32_t value, bool wait) {
    return postScalar(name, eValueTypeUInt32, value, wait);
}
int CentralStore::postNotification(const char* name, uint64_t value, bool wait) {
    return postScalar(name, eValueTypeUInt64, value, wait);
}
int CentralStore::postNotification(const char* name, float value, bool wait) {
    return postScalar(name, eValueTypeFloat, value, wait);
}
int CentralStore::postNotification(const char* name, double value, bool wait) {
    return postScalar(name, eValueTypeDouble, value, wait);
}
int CentralStore::postNotification(const char* name, void* value, bool wait) {
    return postScalar(name, eValueTypePointer, value, wait);
}

int CentralStore::postNotification(const char* name, const void* data, int32_t length, bool wait) {
    return submitData(eEventPostValue, name, data, length, wait);
}

int CentralStore::setNetworkInterfaces(const char* json, bool wait) {
    if (!nonEmpty(json)) {
        return eErrorCodeInvalid;
    }
    const size_t length = std::strlen(json);
    if (length > static_cast<size_t>(INT32_MAX) - kBufferGranularity) {
        return eErrorCodeInvalid;
    }
    auto event = std::make_unique<Event>();
    event->kind = eEventSetNetworkInterfaces;
    event->value.length = static_cast<int32_t>(length);
    event->bytes = copyBytes(json, event->value.length, &event->value.capacity);
    return submit(std::move(event), wait);
}

int CentralStore::getNetworkInterfaces(char* buffer, int32_t size) {
    if (buffer == nullptr || size < 1) {
        return eErrorCodeInvalid;
    }
    auto event = std::make_unique<Event>();
    event->kind = eEventGetNetworkInterfaces;
    event->target = buffer;
    event->size = size;
    return submit(std::move(event), true);
}

int CentralStore::removeNetworkInterface(const char* name, bool wait) {
    if (name == nullptr) {
        return eErrorCodeInvalid;
    }
    const size_t length = strnlen(name, kMaxInterfaceNameLength + 1);
    if (length < 1 || length > kMaxInterfaceNameLength) {
        return eErrorCodeInvalid;
    }
    auto event = std::make_unique<Event>();
    event->kind = eEventRemoveNetworkInterface;
    event->key = name;
    return submit(std::move(event), wait);
}

int CentralStore::removeAllNetworkInterfaces(bool wait) {
    auto event = std::make_unique<Event>();
    event->kind = eEventRemoveAllNetworkInterfaces;
    return submit(std::move(event), wait);
}

int CentralStore::handleNothing(Event& /*event*/) {
    return eErrorCodeSuccess;
}

int CentralStore::handleAddListener(Event& event) {
    auto addOnce = [](auto& list, auto* listener) {
        if (std::find(list.begin(), list.end(), listener) == list.end()) {
            list.push_back(listener);
        }
    };
    if (event.listener != nullptr) {
        addOnce(mKeyListeners[event.key], event.listener);
    } else if (event.notificationListener != nullptr) {
        addOnce(mNotificationListeners[event.key], event.notificationListener);
    } else if (event.interfaceListener != nullptr) {
        addOnce(mInterfaceListeners, event.interfaceListener);
    }
    return eErrorCodeSuccess;
}

int CentralStore::handleRemoveListener(Event& event) {
    auto removeFrom = [&](auto& lists, auto* listener) {
        for (auto& [key, list] : lists) {
            if (event.key.empty() || key == event.key) {
                list.erase(std::remove(list.begin(), list.end(), listener), list.end());
            }
        }
    };
    if (event.listener != nullptr) {
        removeFrom(mKeyListeners, event.listener);
    } else if (event.notificationListener != nullptr) {
        removeFrom(mNotificationListeners, event.notificationListener);
    } else if (event.interfaceListener != nullptr) {
        auto& list = mInterfaceListeners;
        list.erase(std::remove(list.begin(), list.end(), event.interfaceListener), list.end());
    }
    return eErrorCodeSuccess;
}

void CentralStore::reportKey(const std::string& key, int change, const Value* value) {
    const auto it = mKeyListeners.find(key);
    if (it == mKeyListeners.end()) {
        return;
    }
    // A copy: registrations never change during a callback (they wait), but the copy costs little and keeps the
    // loop safe whatever a listener does.
    const std::vector<Listener*> listeners = it->second;
    for (Listener* listener : listeners) {
        switch (change) {
        case eAdded:
            listener->onCentralStoreKeyValueAdded(this, key.c_str(), value);
            break;
        case eChanged:
            listener->onCentralStoreKeyValueChanged(this, key.c_str(), value);
            break;
        default:
            listener->onCentralStoreKeyValueRemoved(this, key.c_str(), value);
            break;
        }
    }
}

int CentralStore::handleSetScalar(Event& event) {
    auto [it, added] = mValues.try_emplace(event.key);
    StoredValue& stored = it->second;
    stored.buffer.reset(); // a data value of this key becomes a scalar
    stored.value = event.value;
    reportKey(event.key, added ? eAdded : eChanged, &stored.value);
    return eErrorCodeSuccess;
}

int CentralStore::handleSetData(Event& event) {
    const int32_t length = event.value.length;
    auto [it, added] = mValues.try_emplace(event.key);
    StoredValue& stored = it->second;
    const bool reuse = !added && stored.value.type == eValueTypeData && stored.buffer &&
                       stored.value.capacity > static_cast<int64_t>(length);
    if (reuse) {
        if (length > 0) {
            std::memcpy(stored.buffer.get(), event.bytes.get(), static_cast<size_t>(length));
        }
        stored.buffer[length] = 0;
    } else if (event.bytes) {
        // The event's copy already follows the buffer rule: it becomes the stored buffer.
        stored.buffer = std::move(event.bytes);
        stored.value.capacity = event.value.capacity;
    } else {
        stored.buffer = copyBytes(nullptr, 0, &stored.value.capacity);
    }
    stored.value.type = eValueTypeData;
    stored.value.length = length;
    stored.value.value.data = stored.buffer.get();
    reportKey(event.key, added ? eAdded : eChanged, &stored.value);
    return eErrorCodeSuccess;
}

int CentralStore::handleGetScalar(Event& event) {
    const auto it = mValues.find(event.key);
    if (it == mValues.end()) {
        return eErrorCodeNotExist;
    }
    const int32_t type = event.kind - eEventGetValue;
    const Value& stored = it->second.value;
    if (stored.type != type) {
        return eErrorCodeInvalid;
    }
    if (type == eValueTypeBool) {
        *static_cast<bool*>(event.target) = stored.value.uint8Value != 0;
    } else {
        std::memcpy(event.target, &stored.value, static_cast<size_t>(kTypeWidth[type]));
    }
    return eErrorCodeSuccess;
}

int CentralStore::handleGetData(Event& event) {
    const auto it = mValues.find(event.key);
    if (it == mValues.end()) {
        return eErrorCodeNotExist;
    }
    const Value& stored = it->second.value;
    if (stored.type != eValueTypeData) {
        return eErrorCodeInvalid;
    }
    if (event.size < stored.length) {
        return eErrorCodeNoBuffers;
    }
    if (stored.length > 0) {
        std::memcpy(event.target, stored.value.data, static_cast<size_t>(stored.length));
    }
    *event.length = stored.length;
    return eErrorCodeSuccess;
}

int CentralStore::handleRemoveKeyValue(Event& event) {
    auto node = mValues.extract(event.key);
    if (node.empty()) {
        return eErrorCodeNotExist;
    }
    reportKey(event.key, eRemoved, &node.mapped().value);
    return eErrorCodeSuccess;
}

int CentralStore::handlePostNotification(Event& event) {
    if (event.kind == eEventPostNotification) {
        event.value.type = eValueTypePointer;
        event.value.length = kTypeWidth[eValueTypePointer];
        event.value.capacity = kTypeWidth[eValueTypePointer];
        event.value.value.pointerValue = nullptr;
    }
    const auto it = mNotificationListeners.find(event.key);
    if (it == mNotificationListeners.end()) {
        return eErrorCodeSuccess;
    }
    const std::vector<NotificationListener*> listeners = it->second;
    for (NotificationListener* listener : listeners) {
        listener->onCentralStoreNotificaiton(this, event.key.c_str(), &event.value);
    }
    return eErrorCodeSuccess;
}

void CentralStore::reportInterface(int change, NetworkInterface* record) {
    const std::vector<NetworkInterfaceListener*> listeners = mInterfaceListeners;
    for (NetworkInterfaceListener* listener : listeners) {
        switch (change) {
        case eAdded:
            listener->onCentralStoreNetworkInterfaceAdded(this, record);
            break;
        case eChanged:
            listener->onCentralStoreNetworkInterfaceChanged(this, record);
            break;
        default:
            listener->onCentralStoreNetworkInterfaceRemoved(this, record);
            break;
        }
    }
}

void CentralStore::removeInterface(std::map<std::string, std::unique_ptr<NetworkInterface>>::iterator it) {
    std::unique_ptr<NetworkInterface> record = std::move(it->second);
    mInterfaces.erase(it);
    reportInterface(eRemoved, record.get());
}

int CentralStore::handleSetNetworkInterfaces(Event& event) {
    rapidjson::Document document;
    document.Parse<rapidjson::kParseIterativeFlag>(reinterpret_cast<const char*>(event.bytes.get()),
                                                   static_cast<size_t>(event.value.length));
    if (document.HasParseError() || !document.IsObject()) {
        return eErrorCodeInvalid;
    }
    if (!document.HasMember(kListKey) || !document[kListKey].IsArray()) {
        return eErrorCodeInvalid;
    }
    std::map<std::string, bool> leftovers;
    for (const auto& [name, record] : mInterfaces) {
        leftovers.emplace(name, true);
    }
    for (const auto& element : document[kListKey].GetArray()) {
        if (!element.IsObject()) {
            continue;
        }
        const char* texts[std::size(kInterfaceKeys)] = {};
        bool complete = true;
        for (size_t i = 0; i < std::size(kInterfaceKeys) && complete; ++i) {
            const char* key = kInterfaceKeys[i];
            complete = element.HasMember(key) && element[key].IsString() && nonEmpty(element[key].GetString());
            texts[i] = complete ? element[key].GetString() : nullptr;
        }
        if (!complete) {
            continue;
        }
        NetworkInterface incoming{};
        copyField(incoming.name, texts[0], kMaxInterfaceNameLength);
        copyField(incoming.mac, texts[1], kMaxMacLength);
        copyField(incoming.ip, texts[2], kMaxInterfaceNameLength);
        copyField(incoming.netmask, texts[3], kMaxInterfaceNameLength);
        copyField(incoming.broadcast, texts[4], kMaxInterfaceNameLength);
        const std::string name = incoming.name;
        leftovers.erase(name);

        auto [it, added] = mInterfaces.try_emplace(name);
        if (added) {
            it->second = std::make_unique<NetworkInterface>(incoming);
            reportInterface(eAdded, it->second.get());
            continue;
        }
        NetworkInterface& record = *it->second;
        bool changed = false;
        auto update = [&changed](auto& field, const auto& from) {
            if (std::strcmp(field, from) != 0) {
                std::memcpy(field, from, sizeof(field));
                changed = true;
            }
        };
        update(record.mac, incoming.mac);
        update(record.ip, incoming.ip);
        update(record.netmask, incoming.netmask);
        update(record.broadcast, incoming.broadcast);
        if (changed) {
            reportInterface(eChanged, &record);
        }
    }
    for (const auto& [name, unused] : leftovers) {
        const auto it = mInterfaces.find(name);
        if (it != mInterfaces.end()) {
            removeInterface(it);
        }
    }
    return eErrorCodeSuccess;
}

int CentralStore::handleGetNetworkInterfaces(Event& event) {
    static constexpr char kOpening[] = "{\"LIST\":[";
    static constexpr char kEnding[] = "]}";
    const size_t room = static_cast<size_t>(event.size) - 1; // the NUL's place
    std::string text = kOpening;
    bool complete = true;
    for (const auto& [name, record] : mInterfaces) {
        const std::string object = (text.size() > sizeof(kOpening) - 1 ? "," : "") + interfaceObject(*record);
        if (text.size() + object.size() + sizeof(kEnding) - 1 > room) {
            complete = false;
            break;
        }
        text += object;
    }
    text += kEnding;
    char* buffer = static_cast<char*>(event.target);
    if (text.size() > room) {
        buffer[0] = '\0';
        return eErrorCodeNoBuffers;
    }
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return complete ? eErrorCodeSuccess : eErrorCodeNoBuffers;
}

int CentralStore::handleRemoveNetworkInterface(Event& event) {
    const auto it = mInterfaces.find(event.key);
    if (it == mInterfaces.end()) {
        return eErrorCodeNotExist;
    }
    removeInterface(it);
    return eErrorCodeSuccess;
}

int CentralStore::handleRemoveAllNetworkInterfaces(Event& /*event*/) {
    while (!mInterfaces.empty()) {
        removeInterface(mInterfaces.begin());
    }
    return eErrorCodeSuccess;
}

} // namespace PLX
