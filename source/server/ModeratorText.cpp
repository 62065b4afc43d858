#include "source/server/ModeratorText.h"

#include "source/Utils/RapidJson.h"
#include "source/Utils/Text.h"

#include <cstring>
#include <vector>

namespace PLX {

namespace {

// The bytes of a well-formed UTF-8 sequence at text[index], or 0 when none starts there.
size_t utf8SequenceLength(const std::string& text, size_t index) {
    const auto byte = [&text](size_t at) { return static_cast<unsigned char>(text[at]); };
    const unsigned char first = byte(index);
    size_t length = 0;
    uint32_t minimum = 0;
    uint32_t code = 0;
    if (first < 0x80) {
        return 1;
    } else if ((first & 0xE0) == 0xC0) {
        length = 2;
        minimum = 0x80;
        code = first & 0x1F;
    } else if ((first & 0xF0) == 0xE0) {
        length = 3;
        minimum = 0x800;
        code = first & 0x0F;
    } else if ((first & 0xF8) == 0xF0) {
        length = 4;
        minimum = 0x10000;
        code = first & 0x07;
    } else {
        return 0;
    }
    if (index + length > text.size()) {
        return 0;
    }
    for (size_t i = 1; i < length; ++i) {
        if ((byte(index + i) & 0xC0) != 0x80) {
            return 0;
        }
        code = (code << 6) | (byte(index + i) & 0x3F);
    }
    if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        return 0;
    }
    return length;
}

// Keeps well-formed UTF-8 and puts "?" for every byte that does not start one, so the writer never refuses a name.
std::string wellFormed(const std::string& text) {
    std::string result;
    result.reserve(text.size());
    for (size_t index = 0; index < text.size();) {
        const size_t length = utf8SequenceLength(text, index);
        if (length == 0) {
            result.push_back('?');
            ++index;
        } else {
            result.append(text, index, length);
            index += length;
        }
    }
    return result;
}

} // namespace

struct ModeratorText::Writer {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer{buffer};
};

ModeratorText::ModeratorText() : mWriter(std::make_unique<Writer>()) {}

ModeratorText::~ModeratorText() = default;

void ModeratorText::beginStream() {
    mWriter->writer.StartObject();
    mWriter->writer.Key("stream");
    mWriter->writer.StartObject();
}

void ModeratorText::endStream() {
    mWriter->writer.EndObject();
    mWriter->writer.EndObject();
    mText.assign(mWriter->buffer.GetString(), mWriter->buffer.GetSize());
}

void ModeratorText::beginList() {
    mWriter->writer.StartObject();
    mWriter->writer.Key("streams");
    mWriter->writer.StartArray();
}

void ModeratorText::beginEntry() {
    mWriter->writer.StartObject();
}

void ModeratorText::endEntry() {
    mWriter->writer.EndObject();
}

void ModeratorText::endList(int32_t remoteViewState, int32_t remoteViewCount) {
    mWriter->writer.EndArray();
    mWriter->writer.Key("rv");
    mWriter->writer.StartObject();
    i32("st", remoteViewState);
    i32("ct", remoteViewCount);
    mWriter->writer.EndObject();
    mWriter->writer.EndObject();
    mText.assign(mWriter->buffer.GetString(), mWriter->buffer.GetSize());
}

void ModeratorText::text(const char* key, const std::string& value) {
    const std::string safe = wellFormed(value);
    mWriter->writer.Key(key);
    mWriter->writer.String(safe.c_str(), static_cast<rapidjson::SizeType>(safe.size()));
}

void ModeratorText::i32(const char* key, int32_t value) {
    mWriter->writer.Key(key);
    mWriter->writer.Int(value);
}

void ModeratorText::u32(const char* key, uint32_t value) {
    mWriter->writer.Key(key);
    mWriter->writer.Uint(value);
}

void ModeratorText::u64(const char* key, uint64_t value) {
    mWriter->writer.Key(key);
    mWriter->writer.Uint64(value);
}

int ModeratorText::copyTo(char* output, int capacity) const {
    const int length = static_cast<int>(mText.size());
    if (output == nullptr || length < 1 || length > kMaxLength || length >= capacity) {
        return -1;
    }
    std::memcpy(output, mText.data(), mText.size());
    output[length] = '\0';
    return length;
}

int32_t ModeratorText::audioState(const std::string& appVersion, int32_t osType, uint32_t flags, bool muted) {
    constexpr int32_t kOldSenderOsType = 5;
    static constexpr long kNewestSilentVersion[] = {2, 0, 1, 25};
    const std::vector<std::string> parts = split(appVersion, '.');
    bool old = parts.size() >= 4 && osType == kOldSenderOsType;
    for (size_t i = 0; old && i < 4; ++i) {
        const std::string& part = parts[i];
        old = part.size() <= 9 && part.find_first_not_of("0123456789") == std::string::npos &&
              std::stol(part) <= kNewestSilentVersion[i];
    }
    if (old || (flags & 0x1) != 0) {
        return 0;
    }
    return muted ? 2 : 1;
}

} // namespace PLX
