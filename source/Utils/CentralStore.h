#pragma once

#include "source/Utils/EventLoop.h"
#include "source/Utils/NetworkInterface.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace PLX {

// The process-wide key/value store and notification hub of the library. It keeps typed values under text keys and
// tells the listeners of a key when its value is added, changed or removed; it passes named notifications to the
// listeners of the name; and it keeps the host's network interfaces with listeners of their own.
//
// Every operation becomes an event queued to the store's own worker and handled there, one at a time, in the order
// of queuing, so the calls of one thread take effect in the order made, waiting or not. Queries and listener
// registrations always wait for the worker; setters and posts wait when asked to. Every listener callback runs on
// the worker. A callback may make calls that do not wait (they queue behind the current event); a waiting call made
// on the worker returns eErrorCodeBusy at once, since the worker would wait for itself. Once a listener's removal has
// returned, no callback to it runs or follows.
class CentralStore {
public:
    enum ValueType : int32_t {
        eValueTypeBool = 0,
        eValueTypeChar = 1,
        eValueTypeInt8 = 2,
        eValueTypeInt16 = 3,
        eValueTypeInt32 = 4,
        eValueTypeInt64 = 5,
        eValueTypeUInt8 = 6,
        eValueTypeUInt16 = 7,
        eValueTypeUInt32 = 8,
        eValueTypeUInt64 = 9,
        eValueTypeFloat = 10,
        eValueTypeDouble = 11,
        eValueTypePointer = 12,
        eValueTypeData = 13,
    };

    // One stored or delivered value. Data lies in a buffer of (length / 1024 + 1) * 1024 bytes with a NUL after its
    // last byte, so a text stored as data reads as a terminated string.
    struct Value {
        int32_t type;     // a ValueType
        int32_t length;   // the type's width, or the number of data bytes
        int64_t capacity; // the type's width, or the data buffer's size (0 without a buffer)
        union {
            bool boolValue;
            char charValue;
            int8_t int8Value;
            int16_t int16Value;
            int32_t int32Value;
            int64_t int64Value;
            uint8_t uint8Value;
            uint16_t uint16Value;
            uint32_t uint32Value;
            uint64_t uint64Value;
            float floatValue;
            double doubleValue;
            void* pointerValue;
            uint8_t* data;
        } value;
    };

    // Keys and values passed to callbacks are valid during the call; a stored value until it is next changed or
    // removed.
    class Listener {
    public:
        virtual ~Listener() = default;
        virtual void onCentralStoreKeyValueAdded(CentralStore* store, const char* key, const Value* value) = 0;
        virtual void onCentralStoreKeyValueChanged(CentralStore* store, const char* key, const Value* value) = 0;
        virtual void onCentralStoreKeyValueRemoved(CentralStore* store, const char* key, const Value* oldValue) = 0;
        // Part of the interface; the store never calls it.
        virtual void onCentralStoreKeyValueError(CentralStore* /*store*/, const char* /*key*/, int32_t /*result*/) {}
    };

    class NotificationListener {
    public:
        virtual ~NotificationListener() = default;
        // A notification posted without a value arrives as a pointer-typed value holding a null pointer.
        virtual void onCentralStoreNotificaiton(CentralStore* store, const char* name, const Value* value) = 0;
    };

    // A record handed to Added and Changed stays valid until the interface is removed; a change rewrites it in place.
    // The record of a removed interface is freed right after the callbacks.
    class NetworkInterfaceListener {
    public:
        virtual ~NetworkInterfaceListener() = default;
        virtual void onCentralStoreNetworkInterfaceAdded(CentralStore* store, NetworkInterface* record) = 0;
        virtual void onCentralStoreNetworkInterfaceChanged(CentralStore* store, NetworkInterface* record) = 0;
        virtual void onCentralStoreNetworkInterfaceRemoved(CentralStore* store, NetworkInterface* record) = 0;
    };

    static constexpr int kMaxKeyLength = 255;
    static constexpr int kMaxInterfaceNameLength = 63;
    static constexpr int kBufferGranularity = 1024;
    static constexpr uint32_t kTickIntervalMs = 1000;

    // The store, created and started on the first call; null when its worker cannot be started (a later call tries
    // again).
    static CentralStore* getInstance();

    CentralStore();
    CentralStore(const CentralStore&) = delete;
    CentralStore& operator=(const CentralStore&) = delete;
    virtual ~CentralStore();

    // Results: 0, or eErrorCodeInvalid for a bad argument, eErrorCodeNotInitialized when the store is not running,
    // eErrorCodeBusy for a waiting call made on the worker; operations add their own codes below.
    virtual bool isRunning() const { return mLoop.isRunning(); }
    // start, and release when that fails; start's result.
    virtual int init();
    // stop, then forget every value and every key listener. Notification and interface listeners and the interface
    // list stay, so a later start finds them.
    virtual void release();

    virtual int addListener(const char* key, Listener* listener);
    virtual int removeListener(const char* key, Listener* listener);
    virtual int removeListener(Listener* listener); // from every key

    // Keys are 1 to 255 characters. Setting an existing key always reports Changed, also to an equal value or a
    // value of another type (which then replaces the stored type).
    virtual int setBool(const char* key, bool value, bool wait);
    virtual int setChar(const char* key, char value, bool wait);
    virtual int setInt8(const char* key, int8_t value, bool wait);
    virtual int setInt16(const char* key, int16_t value, bool wait);
    virtual int setInt32(const char* key, int32_t value, bool wait);
    virtual int setInt64(const char* key, int64_t value, bool wait);
    virtual int setUInt8(const char* key, uint8_t value, bool wait);
    virtual int setUInt16(const char* key, uint16_t value, bool wait);
    virtual int setUInt32(const char* key, uint32_t value, bool wait);
    virtual int setUInt64(const char* key, uint64_t value, bool wait);
    virtual int setFloat(const char* key, float value, bool wait);
    virtual int setDouble(const char* key, double value, bool wait);
    virtual int setPointer(const char* key, void* value, bool wait);
    // Texts are stored without their terminator. A null pointer or a length below 1 stores an empty block.
    virtual int setData(const char* key, const void* data, int32_t length, bool wait);

    // eErrorCodeNotExist for an absent key, eErrorCodeInvalid for a value of another type.
    virtual int getBool(const char* key, bool* value);
    virtual int getChar(const char* key, char* value);
    virtual int getInt8(const char* key, int8_t* value);
    virtual int getInt16(const char* key, int16_t* value);
    virtual int getInt32(const char* key, int32_t* value);
    virtual int getInt64(const char* key, int64_t* value);
    virtual int getUInt8(const char* key, uint8_t* value);
    virtual int getUInt16(const char* key, uint16_t* value);
    virtual int getUInt32(const char* key, uint32_t* value);
    virtual int getUInt64(const char* key, uint64_t* value);
    virtual int getFloat(const char* key, float* value);
    virtual int getDouble(const char* key, double* value);
    virtual int getPointer(const char* key, void** value);
    // The stored length (0 or more) on success; no terminator is written, so a reader that wants a text passes a
    // zeroed buffer and its size minus one. eErrorCodeNoBuffers when the size is below the stored length.
    virtual int getData(const char* key, void* buffer, int32_t size);
    // The key's listeners hear Removed with the old value; they stay registered.
    virtual int removeKeyValue(const char* key);

    virtual int addNotificationListener(const char* name, NotificationListener* listener);
    virtual int removeNotificationListener(const char* name, NotificationListener* listener);
    virtual int removeNotificationListener(NotificationListener* listener); // from every name

    // Names are 1 to 255 characters; a waiting post returns after every listener of the name has run.
    virtual int postNotification(const char* name, bool wait);
    virtual int postNotification(const char* name, bool value, bool wait);
    virtual int postNotification(const char* name, char value, bool wait);
    virtual int postNotification(const char* name, int8_t value, bool wait);
    virtual int postNotification(const char* name, int16_t value, bool wait);
    virtual int postNotification(const char* name, int32_t value, bool wait);
    virtual int postNotification(const char* name, int64_t value, bool wait);
    virtual int postNotification(const char* name, uint8_t value, bool wait);
    virtual int postNotification(const char* name, uint16_t value, bool wait);
    virtual int postNotification(const char* name, uint32_t value, bool wait);
    virtual int postNotification(const char* name, uint64_t value, bool wait);
    virtual int postNotification(const char* name, float value, bool wait);
    virtual int postNotification(const char* name, double value, bool wait);
    virtual int postNotification(const char* name, void* value, bool wait);
    virtual int postNotification(const char* name, const void* data, int32_t length, bool wait);
    // A text would otherwise turn into the bool form; texts travel as data.
    int postNotification(const char* name, const char* text, bool wait) = delete;

    virtual int addNetworkInterfaceListener(NetworkInterfaceListener* listener);
    virtual int removeNetworkInterfaceListener(NetworkInterfaceListener* listener);
    // Brings the list in line with a JSON object whose array "LIST" holds objects with the texts "NAME", "MAC", "IP",
    // "NETMASK" and "BROADCAST": new names are Added, differing texts Changed, names no longer listed Removed (in name
    // order). Elements lacking a text are skipped. eErrorCodeInvalid when the text is empty, no object, or has no
    // array "LIST".
    virtual int setNetworkInterfaces(const char* json, bool wait);
    // Writes {"LIST":[...]} with one object per interface in name order, through a JSON writer. Objects are never
    // cut: when the list does not fit the buffer (with its NUL), trailing objects are left out, the text stays valid
    // JSON, and the result is eErrorCodeNoBuffers; a buffer too small for even the empty list gets an empty text.
    virtual int getNetworkInterfaces(char* buffer, int32_t size);
    // eErrorCodeNotExist when no interface has the name; names are 1 to 63 characters.
    virtual int removeNetworkInterface(const char* name, bool wait);
    virtual int removeAllNetworkInterfaces(bool wait);

    // eErrorCodeBusy while running or while a worker thread still exists; eErrorCodeNoMem when no thread starts.
    virtual int start();
    // Clears the running flag and waits for the worker, which handles every queued event first. Never called from a
    // listener: on the worker it only clears the flag.
    virtual void stop();

protected:
    struct Event;

    // Queues an event for the worker; eErrorCodeNotInitialized when the store is not running.
    virtual int postEvent(std::unique_ptr<Event> event);
    virtual int initEventHandlers();
    // Called on the worker about once a second; the store itself does nothing then.
    virtual void onTick(uint32_t nowMs);
    virtual void dispatchEvent(Event& event);

private:
    struct StoredValue {
        Value value;
        std::unique_ptr<uint8_t[]> buffer;
    };
    using Handler = int (CentralStore::*)(Event&);
    static constexpr int kEventKinds = 51;

    // Frees each event that leaves the queue; one never handled still answers its waiting caller.
    struct EventRelease {
        void operator()(Event* event) const;
    };

    bool onWorker() const { return mLoop.isWorkerThread(); }
    int submit(std::unique_ptr<Event> event, bool wait);
    template <typename T> int submitScalar(int32_t kind, const char* key, ValueType type, T value, bool wait);
    int submitData(int32_t kind, const char* key, const void* data, int32_t length, bool wait);
    template <typename T> int setScalar(const char* key, ValueType type, T value, bool wait);
    template <typename T> int getScalar(const char* key, ValueType type, T* value);
    template <typename T> int postScalar(const char* name, ValueType type, T value, bool wait);
    // eErrorCodeInvalid when a needed key is missing or no listener is given.
    int registerListener(int kind, const char* key, bool needsKey, Listener* listener,
                         NotificationListener* notificationListener, NetworkInterfaceListener* interfaceListener);

    int handleNothing(Event& event);
    int handleAddListener(Event& event);
    int handleRemoveListener(Event& event);
    int handleSetScalar(Event& event);
    int handleSetData(Event& event);
    int handleGetScalar(Event& event);
    int handleGetData(Event& event);
    int handleRemoveKeyValue(Event& event);
    int handlePostNotification(Event& event);
    int handleSetNetworkInterfaces(Event& event);
    int handleGetNetworkInterfaces(Event& event);
    int handleRemoveNetworkInterface(Event& event);
    int handleRemoveAllNetworkInterfaces(Event& event);

    void reportKey(const std::string& key, int change, const Value* value);
    void reportInterface(int change, NetworkInterface* record);
    void removeInterface(std::map<std::string, std::unique_ptr<NetworkInterface>>::iterator it);

    // Touched by the worker alone.
    std::map<std::string, std::vector<Listener*>> mKeyListeners;
    std::map<std::string, StoredValue> mValues;
    std::map<std::string, std::vector<NotificationListener*>> mNotificationListeners;
    std::vector<NetworkInterfaceListener*> mInterfaceListeners;
    std::map<std::string, std::unique_ptr<NetworkInterface>> mInterfaces;

    std::array<Handler, kEventKinds> mHandlers{};
    EventLoop<Event, EventRelease> mLoop;
};

} // namespace PLX
