#include "app/core/QuickJoinDocument.h"

#include <arpa/inet.h>
#include <rapidjson/document.h>
#include <rapidjson/error/en.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace {

constexpr const char* kDevice = "DEVICE";
constexpr const char* kIp = "IP";
constexpr unsigned kParseFlags = rapidjson::kParseIterativeFlag | rapidjson::kParseValidateEncodingFlag;

std::string parseErrorLine(std::string description) {
    // The parser's descriptions are sentences of their own; the line adds the one full stop.
    while (!description.empty() && description.back() == '.') {
        description.pop_back();
    }
    return "NTD ERROR: " + description + ".";
}

std::string trimBlanksAndTabs(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

} // namespace

QuickJoinDocument::Reading QuickJoinDocument::read(std::string_view bytes) {
    Reading reading;
    if (bytes.size() > kMaxSize) {
        reading.error = parseErrorLine("The document is larger than " + std::to_string(kMaxSize) + " bytes");
        return reading;
    }
    rapidjson::Document document;
    document.Parse<kParseFlags>(bytes.data(), bytes.size());
    if (document.HasParseError()) {
        reading.error = parseErrorLine(std::string(rapidjson::GetParseError_En(document.GetParseError())) +
                                       " (at byte " + std::to_string(document.GetErrorOffset()) + ")");
        return reading;
    }
    if (!document.IsObject()) {
        reading.error = "NTD ERROR: INVALID NTD FORMAT.";
        return reading;
    }
    rapidjson::StringBuffer text;
    rapidjson::Writer<rapidjson::StringBuffer> writer(text);
    document.Accept(writer);
    reading.dump = std::string(text.GetString(), text.GetSize());

    if (!document.HasMember(kDevice) || !document[kDevice].IsObject()) {
        reading.error = "NTD ERROR: NO DEVICE INFORMATION.";
        return reading;
    }
    const rapidjson::Value& device = document[kDevice];
    if (!device.HasMember(kIp) || !device[kIp].IsString()) {
        reading.error = "NTD ERROR: NO IP ADDRESS.";
        return reading;
    }
    const rapidjson::Value& ip = device[kIp];
    const std::string address = trimBlanksAndTabs(std::string(ip.GetString(), ip.GetStringLength()));
    if (address.empty()) {
        reading.error = "NTD ERROR: IP ADDRESS IS EMPTY.";
        return reading;
    }
    if (isIPv4Address(address) != 1) {
        reading.error = "NTD ERROR: INVALID IP ADDRESS.";
        return reading;
    }
    reading.address = address;
    return reading;
}

int QuickJoinDocument::isIPv4Address(const std::string& text) {
    // A text with an embedded NUL would be cut short by the conversion, so it is no address.
    if (text.find('\0') != std::string::npos) {
        return 0;
    }
    in_addr address{};
    return inet_pton(AF_INET, text.c_str(), &address) == 1 ? 1 : 0;
}
