// fuzz-libs: plx_server
// Sender-given names and versions through the moderator's texts: whatever bytes a name holds, the text is JSON that
// parses back to a name of the same bytes where they were well-formed UTF-8; the audio-state rule reads any version
// text without failing.
#include "source/Utils/RapidJson.h"
#include "source/server/ModeratorText.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t cut = input.find('|');
    const std::string name = input.substr(0, cut);
    const std::string version = cut == std::string::npos ? std::string() : input.substr(cut + 1);

    const int32_t state = PLX::ModeratorText::audioState(version, 5, 0, true);
    if (state != 0 && state != 2) {
        std::abort();
    }
    PLX::ModeratorText text;
    text.beginList();
    text.beginEntry();
    text.text("name", name);
    text.text("av", version);
    text.endEntry();
    text.endList(1, 0);
    rapidjson::Document document;
    document.Parse<rapidjson::kParseIterativeFlag | rapidjson::kParseValidateEncodingFlag>(text.str().c_str(),
                                                                                           text.str().size());
    if (document.HasParseError() || !document["streams"][0]["name"].IsString()) {
        std::abort();
    }
    const rapidjson::Value& read = document["streams"][0]["name"];
    const std::string back(read.GetString(), read.GetStringLength());
    // Every byte stays in place (a byte that starts no well-formed sequence becomes "?"), so the lengths agree and
    // plain ASCII comes back unchanged.
    if (back.size() != name.size()) {
        std::abort();
    }
    for (size_t i = 0; i < name.size(); ++i) {
        if (static_cast<unsigned char>(name[i]) < 0x80 && back[i] != name[i]) {
            std::abort();
        }
    }
    return 0;
}
