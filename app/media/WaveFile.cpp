#include "app/media/WaveFile.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "app/media/AudioStreamBasicDescription.h"
#include "source/Utils/ErrorCode.h"
#include "source/Utils/FaultLog.h"

namespace media {

struct WaveFile {
    std::FILE* stream = nullptr;
    AudioStreamBasicDescription format;
    uint16_t tag = 0;
    uint64_t dataSize = 0;
};

namespace {

constexpr uint16_t kWavePcm = 1;
constexpr uint16_t kWaveFloat = 3;
// RIFF and WAVE, the format chunk, for other than integer samples a count of frames, and the data chunk's head.
constexpr size_t kPcmHeaderSize = 12 + 8 + 16 + 8;
constexpr size_t kFloatHeaderSize = 12 + 8 + 18 + 8 + 4 + 8;
// The RIFF size field counts everything after its own 8 bytes, in 32 bits, pad byte included.
constexpr uint64_t kMaxDataSize = std::numeric_limits<uint32_t>::max() - (kFloatHeaderSize - 8) - 1;

// The WAVE format tag for a linear-PCM layout, or 0 when WAVE cannot hold it: WAVE keeps samples little-endian,
// 8-bit samples unsigned and wider integers signed.
uint16_t waveFormatTag(uint32_t flags, uint32_t bits) {
    if ((flags & kAudioFormatFlagBigEndian) != 0) {
        return 0;
    }
    if ((flags & kAudioFormatFlagFloat) != 0) {
        return bits == 32 || bits == 64 ? kWaveFloat : 0;
    }
    const bool isSigned = (flags & kAudioFormatFlagSignedInteger) != 0;
    if (bits == 8) {
        return isSigned ? 0 : kWavePcm;
    }
    return (bits == 16 || bits == 24 || bits == 32) && isSigned ? kWavePcm : 0;
}

// The path a file URL or plain path names; empty for another scheme or a bad escape.
std::string pathFromUrl(const std::string& url) {
    static const std::string kScheme = "file://";
    if (url.compare(0, kScheme.size(), kScheme) != 0) {
        return url.find("://") == std::string::npos ? url : std::string();
    }
    std::string path;
    for (size_t i = kScheme.size(); i < url.size(); ++i) {
        if (url[i] != '%') {
            path += url[i];
            continue;
        }
        if (i + 2 >= url.size() || !std::isxdigit(static_cast<unsigned char>(url[i + 1])) ||
            !std::isxdigit(static_cast<unsigned char>(url[i + 2]))) {
            return {};
        }
        path += static_cast<char>(std::stoi(url.substr(i + 1, 2), nullptr, 16));
        i += 2;
    }
    return path;
}

class HeaderWriter {
public:
    void bytes(const char* text) { mBytes.insert(mBytes.end(), text, text + 4); }
    void u16(uint16_t value) {
        mBytes.push_back(static_cast<uint8_t>(value));
        mBytes.push_back(static_cast<uint8_t>(value >> 8));
    }
    void u32(uint32_t value) {
        u16(static_cast<uint16_t>(value));
        u16(static_cast<uint16_t>(value >> 16));
    }
    const std::vector<uint8_t>& result() const { return mBytes; }

private:
    std::vector<uint8_t> mBytes;
};

// The header for `dataSize` bytes of samples.
std::vector<uint8_t> header(const AudioStreamBasicDescription& format, uint16_t tag, uint32_t dataSize) {
    const bool isFloat = tag == kWaveFloat;
    const size_t size = isFloat ? kFloatHeaderSize : kPcmHeaderSize;
    HeaderWriter out;
    out.bytes("RIFF");
    out.u32(static_cast<uint32_t>(size - 8) + dataSize + (dataSize & 1));
    out.bytes("WAVE");
    out.bytes("fmt ");
    out.u32(isFloat ? 18 : 16);
    out.u16(tag);
    out.u16(static_cast<uint16_t>(format.channelsPerFrame));
    out.u32(static_cast<uint32_t>(format.sampleRate));
    out.u32(static_cast<uint32_t>(format.sampleRate) * format.bytesPerFrame);
    out.u16(static_cast<uint16_t>(format.bytesPerFrame));
    out.u16(static_cast<uint16_t>(format.bitsPerChannel));
    if (isFloat) {
        out.u16(0); // no extension of the format chunk
        out.bytes("fact");
        out.u32(4);
        out.u32(format.bytesPerFrame == 0 ? 0 : dataSize / format.bytesPerFrame);
    }
    out.bytes("data");
    out.u32(dataSize);
    return out.result();
}

int32_t openFailed(int error) {
    PLX::faultLine("[E] FAILED TO OPEN AUDIO FILE. (%d)\n", error);
    return PLX::eErrorCodeFault;
}

} // namespace

int32_t WaveFileOpen(const std::string& fileUrl, uint32_t sampleRate, uint32_t channels, uint32_t bitsPerSample,
                     uint32_t formatFlags, WaveFile** file) {
    if ((formatFlags & kAudioFormatFlagNonInterleaved) != 0 || fileUrl.empty() || sampleRate == 0 || channels == 0 ||
        bitsPerSample == 0 || file == nullptr) {
        return PLX::eErrorCodeInvalid;
    }
    AudioStreamBasicDescription format;
    format.sampleRate = sampleRate;
    format.formatId = kAudioFormatLinearPcm;
    format.formatFlags = formatFlags;
    format.bytesPerFrame = bitsPerSample / 8 * channels;
    format.bytesPerPacket = format.bytesPerFrame;
    format.framesPerPacket = 1;
    format.channelsPerFrame = channels;
    format.bitsPerChannel = bitsPerSample;

    const uint16_t tag = waveFormatTag(formatFlags, bitsPerSample);
    const uint64_t byteRate = static_cast<uint64_t>(sampleRate) * (bitsPerSample / 8) * channels;
    if (tag == 0 || channels > std::numeric_limits<uint16_t>::max() ||
        static_cast<uint64_t>(bitsPerSample / 8) * channels > std::numeric_limits<uint16_t>::max() ||
        byteRate > std::numeric_limits<uint32_t>::max()) {
        return openFailed(EINVAL);
    }
    const std::string path = pathFromUrl(fileUrl);
    if (path.empty()) {
        return openFailed(EINVAL);
    }
    std::FILE* stream = std::fopen(path.c_str(), "wbe");
    if (stream == nullptr) {
        return openFailed(errno);
    }
    const std::vector<uint8_t> bytes = header(format, tag, 0);
    if (std::fwrite(bytes.data(), 1, bytes.size(), stream) != bytes.size() || std::fflush(stream) != 0) {
        const int error = errno;
        std::fclose(stream);
        ::unlink(path.c_str());
        return openFailed(error);
    }
    *file = new WaveFile{stream, format, tag, 0};
    return PLX::eErrorCodeSuccess;
}

int32_t WaveFileWrite(WaveFile* file, uint32_t frameCount, const AudioBufferList* buffers) {
    if (file == nullptr || frameCount < 1 || buffers == nullptr || buffers->numberBuffers < 1 ||
        buffers->buffers[0].data == nullptr) {
        return PLX::eErrorCodeInvalid;
    }
    const uint64_t size = static_cast<uint64_t>(frameCount) * file->format.bytesPerFrame;
    if (buffers->buffers[0].dataByteSize < size) {
        return PLX::eErrorCodeInvalid;
    }
    int error = 0;
    if (file->dataSize + size > kMaxDataSize) {
        error = EFBIG;
    } else if (std::fwrite(buffers->buffers[0].data, 1, size, file->stream) != size) {
        error = errno;
    }
    if (error != 0) {
        PLX::faultLine("[E] DATA WRITING TO THE AUDIO FILE FAILED. (%d)\n", error);
        return PLX::eErrorCodeFault;
    }
    file->dataSize += size;
    return PLX::eErrorCodeSuccess;
}

int32_t WaveFileClose(WaveFile* file) {
    if (file == nullptr) {
        return PLX::eErrorCodeSuccess;
    }
    const auto dataSize = static_cast<uint32_t>(file->dataSize);
    const std::vector<uint8_t> bytes = header(file->format, file->tag, dataSize);
    static const uint8_t kPad = 0;
    int error = 0;
    // A RIFF chunk of odd size is followed by one pad byte.
    if (((dataSize & 1) != 0 && std::fwrite(&kPad, 1, 1, file->stream) != 1) ||
        std::fseek(file->stream, 0, SEEK_SET) != 0 ||
        std::fwrite(bytes.data(), 1, bytes.size(), file->stream) != bytes.size() || std::fflush(file->stream) != 0) {
        error = errno;
    }
    if (std::fclose(file->stream) != 0 && error == 0) {
        error = errno;
    }
    delete file;
    if (error != 0) {
        PLX::faultLine("[E] FAILED TO CLOSE THE AUDIO FILE. (%d)\n", error);
        return PLX::eErrorCodeFault;
    }
    return PLX::eErrorCodeSuccess;
}

} // namespace media
