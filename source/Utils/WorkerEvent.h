#pragma once

#include "source/Utils/ConditionVariable.h"
#include "source/Utils/ErrorCode.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>

namespace PLX {

// The part of an event record that the worker objects share (the sender's client session, the receiver's client
// services and its stream-service manager): the event's type and, for a poster that waits, its completion and the
// handler's result. Each worker derives its record from this one, with a named field for each value its events
// carry and one variant for the parameter records they copy; nothing travels as a numbered slot or an untyped
// pointer.
struct WorkerEvent {
    uint32_t type = 0;
    // The waiting poster's, on its stack: it receives result in its first slot once the handler is done.
    ConditionVariable* completion = nullptr;
    int result = eErrorCodeSuccess;
    bool completed = false;

    // After the handler: the waiting poster gets the result.
    void complete() {
        if (completion != nullptr) {
            completed = true;
            completion->setIntArg1(result);
            completion->signal();
        }
    }
    // A record released without having been handled: a waiting poster must not wait for ever.
    void abandon() {
        if (completion != nullptr && !completed) {
            completion->setIntArg1(eErrorCodeNotInitialized);
            completion->signal();
        }
    }
};

// The release of a worker's records in its EventLoop: answers a poster still waiting, then deletes the record (whose
// own destructor wipes what it held secret).
template <typename Event> struct WorkerEventRelease {
    void operator()(Event* event) const {
        event->abandon();
        delete event;
    }
};

// The one table of a worker from each event type to the method that handles it and, where the event stands for a
// protocol message, that message's number (RpcMethod), so that neither is worked out from the type's place in the
// list. Built once, as a constant, from the worker's entries; a type no entry names goes to the fallback.
template <typename Owner, typename Event, std::size_t Count> class EventTable {
public:
    using Handler = void (Owner::*)(Event& event);
    static constexpr int kNoMethod = -1;

    struct Entry {
        uint32_t type = 0;
        Handler handler = nullptr;
        int method = kNoMethod;
    };

    constexpr EventTable(Handler fallback, std::initializer_list<Entry> entries) {
        for (Entry& slot : mEntries) {
            slot.handler = fallback;
        }
        for (const Entry& entry : entries) {
            mEntries[entry.type] = entry;
        }
    }

    // Runs the event's method; a type outside the table is dropped.
    void dispatch(Owner& owner, Event& event) const {
        if (event.type < Count) {
            (owner.*mEntries[event.type].handler)(event);
        }
    }

    // The message an event type stands for; kNoMethod for the others.
    int method(uint32_t type) const { return type < Count ? mEntries[type].method : kNoMethod; }

private:
    std::array<Entry, Count> mEntries{};
};

} // namespace PLX
