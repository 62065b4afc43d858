#include "app/media/MediaUtilities.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

#include "platform/graphics/ScreenRecordingProbe.h"
#include "source/Utils/ErrorCode.h"
#include "source/Utils/FaultLog.h"
#include "source/Utils/Logger.h"
#include "source/Utils/RapidJson.h"

// The pretty writer shares the stack that RapidJson.h exempts from the pointer-overflow check, for the same reason.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((no_sanitize("pointer-overflow"))), apply_to = function)
#endif
#include <rapidjson/memorystream.h>
#include <rapidjson/prettywriter.h>
#if defined(__clang__)
#pragma clang attribute pop
#endif

namespace media {

using platform::codec::PixelBuffer;
using platform::codec::PixelFormat;

namespace {

void noPrivacySettings(const char* what) {
    PLX::Logger::getInstance().log(PLX::Logger::kLevelInfo,
                                   "PRIVACY SETTINGS: THIS SYSTEM GRANTS %s ACCESS WITHOUT A SETTING; NOTHING TO OPEN.",
                                   what);
}

std::shared_ptr<PixelBuffer> createPixelBuffer(PixelFormat format, int32_t width, int32_t height) {
    std::shared_ptr<PixelBuffer> buffer = PixelBuffer::create(format, width, height);
    if (!buffer) {
        const bool refused =
            width < 1 || height < 1 || width > PixelBuffer::kMaxDimension || height > PixelBuffer::kMaxDimension;
        PLX::faultLine("[E] PIXEL BUFFER ERROR! (%d)\n", refused ? PLX::eErrorCodeInvalid : PLX::eErrorCodeNoMem);
    }
    return buffer;
}

using JsonWriter = rapidjson::PrettyWriter<rapidjson::StringBuffer>;

// JSON texts are UTF-8. (The pretty writer of this RapidJSON cannot take the flag that would check this itself.)
bool isUtf8(const std::string& text) {
    struct Discard {
        void Put(char) {}
    } discard;
    rapidjson::MemoryStream stream(text.data(), text.size());
    while (stream.Tell() < text.size()) {
        if (!rapidjson::UTF8<>::Validate(stream, discard)) {
            return false;
        }
    }
    return true;
}

bool writeJson(const platform::Value& value, JsonWriter& writer, int depth) {
    using Type = platform::Value::Type;
    switch (value.type()) {
    case Type::Null:
        return writer.Null();
    case Type::Bool:
        return writer.Bool(*value.boolValue());
    case Type::Int:
        return writer.Int64(*value.intValue());
    case Type::UInt:
        return writer.Uint64(*value.uintValue());
    case Type::Double:
        return std::isfinite(*value.doubleValue()) && writer.Double(*value.doubleValue());
    case Type::String:
        return isUtf8(*value.string()) &&
               writer.String(value.string()->data(), static_cast<rapidjson::SizeType>(value.string()->size()));
    case Type::Bytes:
        return false;
    case Type::Array:
        if (depth >= kMaxJsonDepth || !writer.StartArray()) {
            return false;
        }
        for (const platform::Value& element : *value.array()) {
            if (!writeJson(element, writer, depth + 1)) {
                return false;
            }
        }
        return writer.EndArray();
    case Type::Dictionary:
        if (depth >= kMaxJsonDepth || !writer.StartObject()) {
            return false;
        }
        for (const auto& [key, element] : *value.dictionary()) {
            if (!isUtf8(key) || !writer.Key(key.data(), static_cast<rapidjson::SizeType>(key.size())) ||
                !writeJson(element, writer, depth + 1)) {
                return false;
            }
        }
        return writer.EndObject();
    }
    return false;
}

// Builds a value from the parser's events with a stack of open containers, so nesting costs no call stack.
class ValueBuilder : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, ValueBuilder> {
public:
    bool Null() { return add(platform::Value()); }
    bool Bool(bool value) { return add(platform::Value(value)); }
    // Numbers arrive as their text (RapidJSON's own conversion of long mantissas is not safe on every input):
    // integers as signed, unsigned when too large for signed, everything else as the nearest double.
    bool RawNumber(const char* text, rapidjson::SizeType length, bool) {
        const char* end = text + length;
        if (std::find_if(text, end, [](char c) { return c == '.' || c == 'e' || c == 'E'; }) == end) {
            int64_t integer = 0;
            if (const auto read = std::from_chars(text, end, integer); read.ec == std::errc() && read.ptr == end) {
                return add(platform::Value(integer));
            }
            uint64_t large = 0;
            if (const auto read = std::from_chars(text, end, large); read.ec == std::errc() && read.ptr == end) {
                return add(platform::Value(large));
            }
        }
        double number = 0;
        const auto read = std::from_chars(text, end, number);
        return read.ec == std::errc() && read.ptr == end && add(platform::Value(number));
    }
    // An escaped lone surrogate ("\udc00") passes the parser's check but is no UTF-8; it is refused here.
    bool String(const char* text, rapidjson::SizeType length, bool) {
        std::string value(text, length);
        return isUtf8(value) && add(platform::Value(std::move(value)));
    }
    bool StartObject() { return open(true); }
    bool Key(const char* text, rapidjson::SizeType length, bool) {
        mOpen.back().key.assign(text, length);
        return isUtf8(mOpen.back().key);
    }
    bool EndObject(rapidjson::SizeType) { return close(); }
    bool StartArray() { return open(false); }
    bool EndArray(rapidjson::SizeType) { return close(); }

    std::optional<platform::Value> take() { return std::move(mResult); }

private:
    struct Container {
        bool isObject = false;
        platform::Array array;
        platform::Dictionary dictionary;
        std::string key;
    };

    bool open(bool isObject) {
        if (mOpen.size() >= static_cast<size_t>(kMaxJsonDepth)) {
            return false;
        }
        mOpen.push_back(Container{isObject, {}, {}, {}});
        return true;
    }

    bool close() {
        Container done = std::move(mOpen.back());
        mOpen.pop_back();
        if (done.isObject) {
            return add(platform::Value(std::move(done.dictionary)), true);
        }
        return add(platform::Value(std::move(done.array)), true);
    }

    // A scalar at the top is refused: the text must be an array or an object.
    bool add(platform::Value value, bool container = false) {
        if (mOpen.empty()) {
            if (!container) {
                return false;
            }
            mResult = std::move(value);
            return true;
        }
        Container& parent = mOpen.back();
        if (parent.isObject) {
            parent.dictionary.set(std::move(parent.key), std::move(value));
            parent.key.clear();
        } else {
            parent.array.push_back(std::move(value));
        }
        return true;
    }

    std::vector<Container> mOpen;
    std::optional<platform::Value> mResult;
};

} // namespace

platform::Rect AspectFitRect(platform::Size aspect, platform::Rect bounding) {
    const double scale = std::min(bounding.size.width / aspect.width, bounding.size.height / aspect.height);
    const platform::Size fitted{aspect.width * scale, aspect.height * scale};
    return platform::Rect{{bounding.origin.x + (bounding.size.width - fitted.width) / 2,
                           bounding.origin.y + (bounding.size.height - fitted.height) / 2},
                          fitted};
}

void OpenPrivacyMicrophoneSettings() {
    noPrivacySettings("MICROPHONE");
}

void OpenPrivacyScreenCaptureSettings() {
    noPrivacySettings("SCREEN CAPTURE");
}

void OpenPrivacyCameraSettings() {
    noPrivacySettings("CAMERA");
}

bool HasScreenRecordingPermission() {
    return platform::ScreenRecordingProbe::canCaptureScreen();
}

std::shared_ptr<PixelBuffer> CreatePixelBufferBGRA(int32_t width, int32_t height, const uint8_t* bytes, size_t count) {
    std::shared_ptr<PixelBuffer> buffer = createPixelBuffer(PixelFormat::BGRA32, width, height);
    if (buffer) {
        buffer->copyIntoPlane(0, bytes, count, buffer->rowBytes(0));
    }
    return buffer;
}

std::shared_ptr<PixelBuffer> CreatePixelBuffer420f(int32_t width, int32_t height, const uint8_t* lumaBytes,
                                                   size_t lumaCount, const uint8_t* chromaBytes, size_t chromaCount) {
    std::shared_ptr<PixelBuffer> buffer = createPixelBuffer(PixelFormat::BiPlanar420FullRange, width, height);
    if (buffer) {
        buffer->copyIntoPlane(0, lumaBytes, lumaCount, buffer->rowBytes(0));
        buffer->copyIntoPlane(1, chromaBytes, chromaCount, buffer->rowBytes(1));
    }
    return buffer;
}

std::optional<std::string> JsonObjectToString(const platform::Value& object) {
    if (object.type() != platform::Value::Type::Array && object.type() != platform::Value::Type::Dictionary) {
        return std::nullopt;
    }
    rapidjson::StringBuffer text;
    JsonWriter writer(text);
    writer.SetIndent(' ', 2);
    if (!writeJson(object, writer, 0) || !writer.IsComplete()) {
        return std::nullopt;
    }
    return std::string(text.GetString(), text.GetSize());
}

std::optional<platform::Value> JsonStringToObject(std::string_view text) {
    rapidjson::MemoryStream stream(text.data(), text.size());
    rapidjson::Reader reader;
    ValueBuilder builder;
    constexpr unsigned kFlags =
        rapidjson::kParseIterativeFlag | rapidjson::kParseValidateEncodingFlag | rapidjson::kParseNumbersAsStringsFlag;
    // The parser takes a zero byte for the end of the text; one inside the text makes it no JSON.
    if (reader.Parse<kFlags>(stream, builder).IsError() || stream.Tell() != text.size()) {
        return std::nullopt;
    }
    return builder.take();
}

} // namespace media
