#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "source/Utils/MemoryBlockFactory.h"

namespace mediatest {

// Whether every block the factory ever made is free: taking that many of the smallest size makes none new.
inline bool allBlocksFree(PLX::MemoryBlockFactory& factory) {
    const int32_t made = factory.blockCounter();
    std::vector<std::shared_ptr<PLX::MemoryBlock>> taken;
    for (int32_t i = 0; i < made; ++i) {
        taken.push_back(factory.acquire(1));
    }
    const bool none = factory.blockCounter() == made;
    for (auto& block : taken) {
        block->setReferenceCount(1);
        factory.recycle(block);
    }
    return none;
}

} // namespace mediatest
