#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace PLX {

// The key material and service settings given to the program at start-up; nothing secret is compiled in. One
// JSON file names the PEM files and holds the shared secrets as hex texts:
//
//   trustList                 path of the trusted certificates (CA bundle, PEM)
//   clientCertificate         path of the client certificate (PEM)
//   clientKey                 path of the client's private key (PEM, enciphered)
//   clientKeyPasswordFile     path of a file whose first line is the client key's password
//   dhParameters              path of the DH parameters (PEM)
//   updateSigningCertificate  path of the certificate whose key signs update packages (PEM)
//   receiverCertificate       path of the receiver half's certificate (PEM)
//   receiverKey               path of the receiver half's private key (PEM, enciphered)
//   receiverKeyPasswordFile   path of a file whose first line is the receiver key's password
//   handshakeKey              32 bytes as 64 hex digits: the channel-handshake key
//   handshakeIV               16 bytes as 32 hex digits: the channel-handshake initialisation vector
//   checksumText              18 bytes as 36 hex digits: the channel-handshake checksum seed
//   logKey                    32 bytes as 64 hex digits: the key of the enciphered log files
//   updateUrl                 address of the update service
//   updateAccount             the update service's account name
//   updatePasswordFile        path of a file whose first line is the update account's password
//   updateTrustList           path of the certificates (PEM) the update servers' chains must lead to; absent:
//                             the system's store
//   updatePackageHosts        array of the host names update packages may be fetched from
//   updatePackageMaxSize      the largest update package accepted, in bytes (1 to 2147483647)
//   updatePackageSuffix       how the name of the application package inside an update ends (".deb" when absent)
//
// Every member is optional: an absent one reads back empty, and its user refuses to work without it. Relative
// paths are taken from the configuration file's folder. The file is found at $NIMBRA_CONFIG, else
// $XDG_CONFIG_HOME/nimbra/keys.json, else $HOME/.config/nimbra/keys.json; scripts/make-keys writes a development
// set. Nothing read here may ever reach a log line, an error text or a URL: faults name only the file and the
// member.
class KeyMaterial {
public:
    static constexpr size_t kHandshakeKeyLength = 32;
    static constexpr size_t kHandshakeIVLength = 16;
    static constexpr size_t kChecksumTextLength = 18;
    static constexpr size_t kLogKeyLength = 32;

    KeyMaterial() = default;
    ~KeyMaterial();
    KeyMaterial(const KeyMaterial&) = delete;
    KeyMaterial& operator=(const KeyMaterial&) = delete;

    // Where the configuration is looked for (see above); empty when neither variable nor HOME is set.
    static std::string defaultPath();

    // The process-wide material, loaded from defaultPath() on first use. When that load failed, every member
    // reads back empty and isLoaded() is false.
    static const KeyMaterial& shared();

    // Reads the configuration and every file it names. 0; eErrorCodeNotExist when the configuration file is
    // missing; eErrorCodeAccess when it or a file it names cannot be read; eErrorCodeInvalid when it is no JSON
    // object, a member has the wrong type, a hex text has the wrong length or a file is too large. On failure
    // everything is left empty and one "[E] KeyMaterial" fault line says why.
    int load(const std::string& path);
    bool isLoaded() const { return mLoaded; }

    const std::string& trustList() const { return mTrustList; }
    const std::string& clientCertificate() const { return mClientCertificate; }
    const std::string& clientKey() const { return mClientKey; }
    const std::string& clientKeyPassword() const { return mClientKeyPassword; }
    const std::string& dhParameters() const { return mDhParameters; }
    const std::string& updateSigningCertificate() const { return mUpdateSigningCertificate; }
    const std::string& receiverCertificate() const { return mReceiverCertificate; }
    const std::string& receiverKey() const { return mReceiverKey; }
    const std::string& receiverKeyPassword() const { return mReceiverKeyPassword; }

    const std::vector<uint8_t>& handshakeKey() const { return mHandshakeKey; }
    const std::vector<uint8_t>& handshakeIV() const { return mHandshakeIV; }
    const std::vector<uint8_t>& checksumText() const { return mChecksumText; }
    const std::vector<uint8_t>& logKey() const { return mLogKey; }

    const std::string& updateUrl() const { return mUpdateUrl; }
    const std::string& updateAccount() const { return mUpdateAccount; }
    const std::string& updatePassword() const { return mUpdatePassword; }
    const std::string& updateTrustList() const { return mUpdateTrustList; }
    const std::vector<std::string>& updatePackageHosts() const { return mUpdatePackageHosts; }
    // 0 when absent.
    int64_t updatePackageMaxSize() const { return mUpdatePackageMaxSize; }
    const std::string& updatePackageSuffix() const { return mUpdatePackageSuffix; }

private:
    int read(const std::string& path);
    void clear();

    bool mLoaded = false;
    std::string mTrustList;
    std::string mClientCertificate;
    std::string mClientKey;
    std::string mClientKeyPassword;
    std::string mDhParameters;
    std::string mUpdateSigningCertificate;
    std::string mReceiverCertificate;
    std::string mReceiverKey;
    std::string mReceiverKeyPassword;
    std::vector<uint8_t> mHandshakeKey;
    std::vector<uint8_t> mHandshakeIV;
    std::vector<uint8_t> mChecksumText;
    std::vector<uint8_t> mLogKey;
    std::string mUpdateUrl;
    std::string mUpdateAccount;
    std::string mUpdatePassword;
    std::string mUpdateTrustList;
    std::vector<std::string> mUpdatePackageHosts;
    int64_t mUpdatePackageMaxSize = 0;
    std::string mUpdatePackageSuffix;
};

} // namespace PLX
