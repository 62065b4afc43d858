#pragma once

#include <cstdint>
#include <map>
#include <mutex>

namespace PLX {

// Hands out numbers of a range that are unique while in use, each recorded with an owner pointer (not owned, may
// be null). Numbers come in rising order, wrapping to the lowest and skipping those in use, so a released number
// returns only after the counter has gone round. The stream, client, ticket and session providers differ only in
// range, start and the value that means "none free".
class IdentifierProvider {
public:
    IdentifierProvider(uint32_t minimum, uint32_t maximum, uint32_t noneFree);
    IdentifierProvider(const IdentifierProvider&) = delete;
    IdentifierProvider& operator=(const IdentifierProvider&) = delete;
    virtual ~IdentifierProvider();

    // A free number recorded with the owner, or the provider's "none free" value.
    virtual uint32_t acquire(void* owner);
    // eErrorCodeNotExist unless the number is recorded; otherwise stores its owner (when asked) and forgets it.
    virtual int release(uint32_t id, void** owner);
    // As release, without forgetting the number.
    virtual int lookup(uint32_t id, void** owner);

protected:
    // The next number to try; a value outside the range makes the next acquire start at the lowest number.
    void setCounter(uint32_t next);

private:
    uint32_t advance(uint32_t candidate) const;
    int find(uint32_t id, void** owner, bool forget);

    const uint32_t mMinimum;
    const uint32_t mMaximum;
    const uint32_t mNoneFree;
    uint32_t mCounter;
    std::map<uint32_t, void*> mTable;
    std::mutex mMutex;
};

// A provider with a fixed range and one process-wide instance, built on first use and destroyed at exit.
template <typename Derived, uint32_t First, uint32_t Last, uint32_t NoneFree>
class ProcessWideIdentifierProvider : public IdentifierProvider {
public:
    static constexpr uint32_t kFirst = First;
    static constexpr uint32_t kLast = Last;
    static constexpr uint32_t kNoneFree = NoneFree;

    ProcessWideIdentifierProvider() : IdentifierProvider(First, Last, NoneFree) {}

    static Derived* getInstance() {
        static Derived instance;
        return &instance;
    }
};

} // namespace PLX
