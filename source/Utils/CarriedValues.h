#pragma once

#include <cstdint>

namespace PLX {

// The values of the producer's choosing that travel with a buffer of media data: two arguments, flags and a time
// stamp. Written before the buffer is handed on and only read afterwards, so they need no lock.
class CarriedValues {
public:
    int32_t int32Arg1() const { return mInt32Arg1; }
    void setInt32Arg1(int32_t value) { mInt32Arg1 = value; }
    int32_t int32Arg2() const { return mInt32Arg2; }
    void setInt32Arg2(int32_t value) { mInt32Arg2 = value; }
    uint32_t flags() const { return mFlags; }
    void setFlags(uint32_t value) { mFlags = value; }
    uint64_t timestamp() const { return mTimestamp; }
    void setTimestamp(uint64_t value) { mTimestamp = value; }

private:
    int32_t mInt32Arg1 = 0;
    int32_t mInt32Arg2 = 0;
    uint32_t mFlags = 0;
    uint64_t mTimestamp = 0;
};

} // namespace PLX
