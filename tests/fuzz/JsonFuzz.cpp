// fuzz-libs: plx_utils
// Received command texts: the JSON wrapper's parser and the message classification on top of it. Whatever is
// accepted must serialise to JSON that parses again. (Not always to the same text: RapidJSON's default number
// parsing may move a double by one unit in the last place.)
#include "source/Utils/ErrorCode.h"
#include "source/Utils/FaultLog.h"
#include "source/Utils/Json.h"
#include "source/Utils/JsonMessage.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        PLX::setFaultSink([](int, const std::string&) {});
        return true;
    }();
    (void)quiet;
    const std::string text(reinterpret_cast<const char*>(data), size);

    PLX::Json json;
    if (json.parse(text.c_str()) == PLX::eErrorCodeSuccess) {
        const std::string written = json.toString();
        PLX::Json again;
        if (again.parse(written.c_str()) != PLX::eErrorCodeSuccess) {
            std::abort();
        }
    } else if (std::strcmp(json.toString(), "{}") != 0 && !text.empty() && text[0] != '\0') {
        std::abort(); // a refused text leaves an empty object
    }

    PLX::JsonMessage message;
    if (message.parse(text.c_str()) == PLX::eErrorCodeSuccess) {
        if (message.getType() == PLX::JsonMessage::eTypeNone || message.toString() == nullptr) {
            std::abort();
        }
        message.getParams();
        message.getResult();
    } else if (message.getType() != PLX::JsonMessage::eTypeNone) {
        std::abort();
    }
    return 0;
}
