#pragma once

// A fresh development key set for a test program: scripts/make-keys writes it into a private folder (a CA, client
// and receiver certificates signed by it, enciphered keys with password files, DH parameters, random handshake
// material), the set is loaded and its handshake key, IV and checksum text are given to the library. Nothing of it
// is committed; it lives as long as the program.

#include "source/Utils/KeyMaterial.h"
#include "source/transport/ChannelHandshake.h"
#include "tests/support/Shell.h"

#include <stdexcept>
#include <string>

namespace testsupport {

class TestKeys {
public:
    TestKeys() {
        const CommandResult made = run(quote(sourceDir() + "/scripts/make-keys") + " " + quote(mDir.path()));
        if (made.exitCode != 0 || mMaterial.load(mDir / "keys.json") != 0 || PLX::setHandshakeKeys(mMaterial) != 0) {
            throw std::runtime_error("make-keys failed");
        }
    }

    // One set per program, made on first use.
    static TestKeys& shared() {
        static TestKeys keys;
        return keys;
    }

    const PLX::KeyMaterial& material() const { return mMaterial; }
    // A file of the set ("ca.pem", "receiver.key", ...) or a scratch file beside it.
    std::string path(const std::string& name) const { return mDir / name; }
    const std::string& folder() const { return mDir.path(); }

    std::string keyHex() const { return toHex(mMaterial.handshakeKey()); }
    std::string ivHex() const { return toHex(mMaterial.handshakeIV()); }

private:
    // Test programs are told the checkout; benchmarks find it from this header's own path.
    static std::string sourceDir() {
#ifdef NIMBRA_SOURCE_DIR
        return NIMBRA_SOURCE_DIR;
#else
        const std::string header = __FILE__;
        return header.substr(0, header.rfind("/tests/support/"));
#endif
    }

    TempDir mDir;
    PLX::KeyMaterial mMaterial;
};

} // namespace testsupport
