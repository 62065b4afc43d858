#include "app/media/H264ParameterSets.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "source/Utils/ErrorCode.h"

namespace media {

int32_t H264ParameterSets::Buffer::store(const uint8_t* from, int32_t newLength) {
    if (newLength < 0 || (newLength > 0 && from == nullptr)) {
        return PLX::eErrorCodeInvalid;
    }
    if (newLength > capacity) {
        clear();
        const int64_t rounded = (static_cast<int64_t>(newLength) + kBlock - 1) / kBlock * kBlock;
        bytes.reset(new (std::nothrow) uint8_t[static_cast<size_t>(rounded)]);
        if (!bytes) {
            return PLX::eErrorCodeNoMem;
        }
        capacity = static_cast<int32_t>(std::min<int64_t>(rounded, INT32_MAX));
    }
    if (newLength > 0) {
        std::memcpy(bytes.get(), from, static_cast<size_t>(newLength));
    }
    length = newLength;
    return PLX::eErrorCodeSuccess;
}

void H264ParameterSets::Buffer::clear() {
    bytes.reset();
    capacity = 0;
    length = 0;
}

int32_t H264ParameterSets::setSps(const uint8_t* bytes, int32_t length) {
    return mSps.store(bytes, length);
}

int32_t H264ParameterSets::setPps(const uint8_t* bytes, int32_t length) {
    return mPps.store(bytes, length);
}

int32_t H264ParameterSets::set(const uint8_t* sps, int32_t spsLength, const uint8_t* pps, int32_t ppsLength) {
    const int32_t result = setSps(sps, spsLength);
    return result == PLX::eErrorCodeSuccess ? setPps(pps, ppsLength) : result;
}

void H264ParameterSets::clearSps() {
    mSps.clear();
}

void H264ParameterSets::clearPps() {
    mPps.clear();
}

void H264ParameterSets::clear() {
    clearSps();
    clearPps();
}

std::unique_ptr<platform::codec::H264DecoderSession>
H264ParameterSets::createDecoder(platform::codec::H264DecoderSession::CreateError* error) const {
    return platform::codec::H264DecoderSession::create(mSps.view(), mPps.view(), error);
}

} // namespace media
