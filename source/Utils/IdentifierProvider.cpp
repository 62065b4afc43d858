#include "source/Utils/IdentifierProvider.h"

#include "source/Utils/ErrorCode.h"

namespace PLX {

IdentifierProvider::IdentifierProvider(uint32_t minimum, uint32_t maximum, uint32_t noneFree)
    : mMinimum(minimum), mMaximum(maximum), mNoneFree(noneFree), mCounter(minimum) {}

IdentifierProvider::~IdentifierProvider() {
    std::lock_guard<std::mutex> lock(mMutex);
    mTable.clear();
}

uint32_t IdentifierProvider::advance(uint32_t candidate) const {
    return candidate >= mMaximum ? mMinimum : candidate + 1;
}

uint32_t IdentifierProvider::acquire(void* owner) {
    std::lock_guard<std::mutex> lock(mMutex);
    if (mCounter < mMinimum || mCounter > mMaximum) {
        mCounter = mMinimum;
    }
    const uint32_t start = mCounter;
    uint32_t candidate = start;
    for (;;) {
        mCounter = advance(candidate);
        if (mTable.emplace(candidate, owner).second) {
            return candidate;
        }
        if (mCounter == start) {
            return mNoneFree;
        }
        candidate = mCounter;
    }
}

int IdentifierProvider::release(uint32_t id, void** owner) {
    return find(id, owner, true);
}

int IdentifierProvider::lookup(uint32_t id, void** owner) {
    return find(id, owner, false);
}

int IdentifierProvider::find(uint32_t id, void** owner, bool forget) {
    std::lock_guard<std::mutex> lock(mMutex);
    const auto entry = mTable.find(id);
    if (entry == mTable.end()) {
        return eErrorCodeNotExist;
    }
    if (owner != nullptr) {
        *owner = entry->second;
    }
    if (forget) {
        mTable.erase(entry);
    }
    return eErrorCodeSuccess;
}

void IdentifierProvider::setCounter(uint32_t next) {
    std::lock_guard<std::mutex> lock(mMutex);
    mCounter = next;
}

} // namespace PLX
