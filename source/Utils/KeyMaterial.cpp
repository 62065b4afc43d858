#include "source/Utils/KeyMaterial.h"

#include "source/Utils/ErrorCode.h"
#include "source/Utils/FaultLog.h"
#include "source/Utils/Json.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <openssl/crypto.h>

namespace PLX {

namespace {

// Bounds on what is read: a configuration is a few hundred bytes, a PEM bundle a few kilobytes.
constexpr long kMaxConfigSize = 64 * 1024;
constexpr long kMaxFileSize = 1024 * 1024;

struct FileMember {
    const char* name;
    std::string KeyMaterial::*text;
    bool firstLineOnly; // password files: the first line, as openssl's "file:" pass phrases are read
};

struct HexMember {
    const char* name;
    std::vector<uint8_t> KeyMaterial::*bytes;
    size_t length;
};

struct TextMember {
    const char* name;
    std::string KeyMaterial::*text;
};

int readFile(const std::string& path, long limit, std::string& out) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return errno == ENOENT ? eErrorCodeNotExist : eErrorCodeAccess;
    }
    out.clear();
    char buffer[4096];
    size_t got;
    int result = eErrorCodeSuccess;
    while ((got = std::fread(buffer, 1, sizeof(buffer), file)) > 0) {
        if (static_cast<long>(out.size() + got) > limit) {
            result = eErrorCodeInvalid;
            break;
        }
        out.append(buffer, got);
    }
    if (result == eErrorCodeSuccess && std::ferror(file)) {
        result = eErrorCodeAccess;
    }
    std::fclose(file);
    return result;
}

bool fromHex(const char* hex, size_t length, std::vector<uint8_t>& out) {
    if (std::strlen(hex) != 2 * length) {
        return false;
    }
    out.resize(length);
    for (size_t i = 0; i < length; ++i) {
        unsigned value = 0;
        for (int j = 0; j < 2; ++j) {
            const char c = hex[2 * i + j];
            const char* digits = "0123456789abcdef0123456789ABCDEF";
            const char* at = c != '\0' ? std::strchr(digits, c) : nullptr;
            if (at == nullptr) {
                return false;
            }
            value = value * 16 + static_cast<unsigned>((at - digits) % 16);
        }
        out[i] = static_cast<uint8_t>(value);
    }
    return true;
}

void wipe(std::string& text) {
    OPENSSL_cleanse(text.data(), text.size());
    text.clear();
}

void wipe(std::vector<uint8_t>& bytes) {
    OPENSSL_cleanse(bytes.data(), bytes.size());
    bytes.clear();
}

} // namespace

KeyMaterial::~KeyMaterial() {
    clear();
}

std::string KeyMaterial::defaultPath() {
    const char* config = std::getenv("NIMBRA_CONFIG");
    if (config != nullptr && *config != '\0') {
        return config;
    }
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg != nullptr && *xdg != '\0') {
        return std::string(xdg) + "/nimbra/keys.json";
    }
    const char* home = std::getenv("HOME");
    if (home != nullptr && *home != '\0') {
        return std::string(home) + "/.config/nimbra/keys.json";
    }
    return {};
}

const KeyMaterial& KeyMaterial::shared() {
    // Never destroyed, so that code running during process exit still finds it.
    static const KeyMaterial* material = [] {
        auto* loaded = new KeyMaterial;
        loaded->load(defaultPath());
        return loaded;
    }();
    return *material;
}

int KeyMaterial::load(const std::string& path) {
    clear();
    const int result = read(path);
    if (result != eErrorCodeSuccess) {
        clear();
        return result;
    }
    mLoaded = true;
    return eErrorCodeSuccess;
}

int KeyMaterial::read(const std::string& path) {
    std::string text;
    int result = path.empty() ? eErrorCodeNotExist : readFile(path, kMaxConfigSize, text);
    if (result != eErrorCodeSuccess) {
        faultLine("[E] KeyMaterial: cannot read the configuration %s (%s)\n", path.c_str(), errorCodeName(result));
        return result;
    }
    Json json;
    result = json.parse(text.c_str());
    wipe(text);
    if (result != eErrorCodeSuccess) {
        faultLine("[E] KeyMaterial: %s is not a JSON object\n", path.c_str());
        return result;
    }
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);

    const FileMember files[] = {
        {"trustList", &KeyMaterial::mTrustList, false},
        {"clientCertificate", &KeyMaterial::mClientCertificate, false},
        {"clientKey", &KeyMaterial::mClientKey, false},
        {"clientKeyPasswordFile", &KeyMaterial::mClientKeyPassword, true},
        {"dhParameters", &KeyMaterial::mDhParameters, false},
        {"updateSigningCertificate", &KeyMaterial::mUpdateSigningCertificate, false},
        {"receiverCertificate", &KeyMaterial::mReceiverCertificate, false},
        {"receiverKey", &KeyMaterial::mReceiverKey, false},
        {"receiverKeyPasswordFile", &KeyMaterial::mReceiverKeyPassword, true},
        {"updatePasswordFile", &KeyMaterial::mUpdatePassword, true},
        {"updateTrustList", &KeyMaterial::mUpdateTrustList, false},
    };
    const HexMember hexes[] = {
        {"handshakeKey", &KeyMaterial::mHandshakeKey, kHandshakeKeyLength},
        {"handshakeIV", &KeyMaterial::mHandshakeIV, kHandshakeIVLength},
        {"checksumText", &KeyMaterial::mChecksumText, kChecksumTextLength},
        {"logKey", &KeyMaterial::mLogKey, kLogKeyLength},
    };
    const TextMember texts[] = {
        {"updateUrl", &KeyMaterial::mUpdateUrl},
        {"updateAccount", &KeyMaterial::mUpdateAccount},
        {"updatePackageSuffix", &KeyMaterial::mUpdatePackageSuffix},
    };

    const auto textOf = [&](const char* name, const char*& value) {
        value = nullptr;
        if (!json.hasMember(name)) {
            return eErrorCodeSuccess;
        }
        value = json.getString(name, nullptr);
        if (value == nullptr) {
            faultLine("[E] KeyMaterial: %s: %s is not a text\n", path.c_str(), name);
            return eErrorCodeInvalid;
        }
        return eErrorCodeSuccess;
    };

    const char* value = nullptr;
    for (const auto& member : files) {
        if ((result = textOf(member.name, value)) != eErrorCodeSuccess) {
            return result;
        }
        if (value == nullptr) {
            continue;
        }
        const std::string file = value[0] == '/' ? std::string(value) : folder + value;
        std::string& target = this->*member.text;
        if ((result = readFile(file, kMaxFileSize, target)) != eErrorCodeSuccess) {
            faultLine("[E] KeyMaterial: %s: cannot read %s named by %s (%s)\n", path.c_str(), file.c_str(), member.name,
                      errorCodeName(result));
            return result == eErrorCodeNotExist ? eErrorCodeAccess : result;
        }
        if (member.firstLineOnly) {
            const size_t end = target.find_first_of("\r\n");
            if (end != std::string::npos) {
                OPENSSL_cleanse(target.data() + end, target.size() - end);
                target.resize(end);
            }
        }
    }
    for (const auto& member : hexes) {
        if ((result = textOf(member.name, value)) != eErrorCodeSuccess) {
            return result;
        }
        if (value != nullptr && !fromHex(value, member.length, this->*member.bytes)) {
            faultLine("[E] KeyMaterial: %s: %s must be %zu bytes written as hex\n", path.c_str(), member.name,
                      member.length);
            return eErrorCodeInvalid;
        }
    }
    for (const auto& member : texts) {
        if ((result = textOf(member.name, value)) != eErrorCodeSuccess) {
            return result;
        }
        if (value != nullptr) {
            this->*member.text = value;
        }
    }
    if (json.hasMember("updatePackageHosts")) {
        const Json::Value& hosts = json.getMember("updatePackageHosts");
        for (int i = 0; i < Json::size(hosts); ++i) {
            if (!Json::isString(Json::at(hosts, i))) {
                break;
            }
            mUpdatePackageHosts.emplace_back(Json::at(hosts, i).GetString());
        }
        if (!Json::isArray(hosts) || mUpdatePackageHosts.size() != static_cast<size_t>(Json::size(hosts))) {
            faultLine("[E] KeyMaterial: %s: updatePackageHosts must be an array of texts\n", path.c_str());
            return eErrorCodeInvalid;
        }
    }
    if (json.hasMember("updatePackageMaxSize")) {
        mUpdatePackageMaxSize = json.getInt64("updatePackageMaxSize", 0);
        if (mUpdatePackageMaxSize < 1 || mUpdatePackageMaxSize > INT32_MAX) {
            faultLine("[E] KeyMaterial: %s: updatePackageMaxSize must be a number of bytes from 1 to %d\n",
                      path.c_str(), INT32_MAX);
            return eErrorCodeInvalid;
        }
    }
    return eErrorCodeSuccess;
}

void KeyMaterial::clear() {
    mLoaded = false;
    for (std::string* text :
         {&mTrustList, &mClientCertificate, &mClientKey, &mClientKeyPassword, &mDhParameters,
          &mUpdateSigningCertificate, &mReceiverCertificate, &mReceiverKey, &mReceiverKeyPassword, &mUpdateUrl,
          &mUpdateAccount, &mUpdatePassword, &mUpdateTrustList, &mUpdatePackageSuffix}) {
        wipe(*text);
    }
    mUpdatePackageHosts.clear();
    mUpdatePackageMaxSize = 0;
    for (std::vector<uint8_t>* bytes : {&mHandshakeKey, &mHandshakeIV, &mChecksumText, &mLogKey}) {
        wipe(*bytes);
    }
}

} // namespace PLX
