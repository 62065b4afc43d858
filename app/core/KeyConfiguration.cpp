#include "app/core/KeyConfiguration.h"

#include "platform/foundation/SystemLog.h"
#include "source/Utils/KeyMaterial.h"
#include "source/transport/ChannelHandshake.h"

#include <cstdio>
#include <filesystem>

namespace {

// Whether a plain read of the path works; a folder or a file without read permission does not.
bool readable(const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return false;
    }
    char byte = 0;
    const bool read = std::fread(&byte, 1, 1, file) == 1 || std::feof(file) != 0;
    std::fclose(file);
    return read;
}

std::string joined(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) {
        text += (text.empty() ? "" : ", ") + name;
    }
    return text;
}

} // namespace

const std::vector<std::string>& KeyConfiguration::requiredMembers() {
    static const std::vector<std::string> names = {"handshakeKey", "handshakeIV",       "checksumText",
                                                   "trustList",    "clientCertificate", "clientKey"};
    return names;
}

std::vector<std::string> KeyConfiguration::missingMembers(const PLX::KeyMaterial& material) {
    const bool present[] = {!material.handshakeKey().empty(),      !material.handshakeIV().empty(),
                            !material.checksumText().empty(),      !material.trustList().empty(),
                            !material.clientCertificate().empty(), !material.clientKey().empty()};
    std::vector<std::string> missing;
    for (size_t i = 0; i < requiredMembers().size(); ++i) {
        if (!present[i]) {
            missing.push_back(requiredMembers()[i]);
        }
    }
    return missing;
}

KeyConfiguration::Status KeyConfiguration::install(const PLX::KeyMaterial& material, const std::string& path) {
    Status status;
    status.path = path;
    if (!material.isLoaded()) {
        std::error_code error;
        if (path.empty() || !std::filesystem::exists(path, error)) {
            status.fault = Fault::Missing;
        } else if (!std::filesystem::is_regular_file(path, error) || !readable(path)) {
            status.fault = Fault::Unreadable;
        } else {
            status.fault = Fault::Invalid;
        }
        return status;
    }
    status.missing = missingMembers(material);
    const bool handshake =
        !material.handshakeKey().empty() && !material.handshakeIV().empty() && !material.checksumText().empty();
    if (handshake) {
        // The lengths were checked by the load, which is all the library asks of them.
        PLX::setHandshakeKeys(material);
    }
    if (!status.missing.empty()) {
        status.fault = Fault::Incomplete;
        platform::systemLog("THE KEY CONFIGURATION %s LACKS %s; NO RECEIVER CAN BE REACHED.", path.c_str(),
                            joined(status.missing).c_str());
    }
    return status;
}
