#pragma once

// A development key set for a test program: scripts/make-keys writes it (a CA, client and receiver certificates
// signed by it, enciphered keys with password files, DH parameters, random handshake material), the set is loaded
// and, for tests of the library itself, its handshake key, IV and checksum text are given to the library. Tests of
// the application take configuration(), which installs nothing: the application installs its keys itself, from the
// file it is given. Nothing of it is committed.
// Making a set costs seconds of RSA key generation, so the test programs of one build share one set, made once
// under a file lock; each program still gets a private folder holding copies, where it may add scratch files.

#include "source/Utils/KeyMaterial.h"
#include "source/transport/ChannelHandshake.h"
#include "tests/support/Shell.h"

#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <sys/file.h>
#include <unistd.h>

namespace testsupport {

class TestKeys {
public:
    // A set of its own, made now.
    TestKeys() : TestKeys(std::string(), true) {}

    // One set per program, made on first use; within a build, the set of every program is the same. Its handshake
    // keys are in the library from then on, as the library's own user (a test of it) gives them.
    static TestKeys& shared() {
        static TestKeys keys(sharedSet(), true);
        return keys;
    }

    // The same set for tests of the application: loaded to be read (its log key, its files), never installed in the
    // test's process, so that only what the application does itself puts keys into the library.
    static const TestKeys& configuration() {
        static const TestKeys keys(sharedSet(), false);
        return keys;
    }

    const PLX::KeyMaterial& material() const { return mMaterial; }
    // A file of the set ("ca.pem", "receiver.key", ...) or a scratch file beside it.
    std::string path(const std::string& name) const { return mDir / name; }
    const std::string& folder() const { return mDir.path(); }

    std::string keyHex() const { return toHex(mMaterial.handshakeKey()); }
    std::string ivHex() const { return toHex(mMaterial.handshakeIV()); }

private:
    TestKeys(const std::string& made, bool install) {
        const std::string source = made.empty() ? mDir.path() : made;
        if (made.empty() && run(quote(sourceDir() + "/scripts/make-keys") + " " + quote(mDir.path())).exitCode != 0) {
            throw std::runtime_error("make-keys failed");
        }
        if (!made.empty() && run("cp -p " + quote(made) + "/* " + quote(mDir.path())).exitCode != 0) {
            throw std::runtime_error("copying the shared key set failed");
        }
        if (mMaterial.load(source + "/keys.json") != 0 || (install && PLX::setHandshakeKeys(mMaterial) != 0)) {
            throw std::runtime_error("the key set does not load");
        }
    }

    // The build's shared set, made by the first program that asks; "" when there is no build folder to keep it in.
    static std::string sharedSet() {
#ifdef NIMBRA_BINARY_DIR
        const std::string folder = std::string(NIMBRA_BINARY_DIR) + "/test-keys";
        std::filesystem::create_directories(folder);
        const int lock = ::open((folder + "/.lock").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
        if (lock < 0 || flock(lock, LOCK_EX) != 0) {
            throw std::runtime_error("cannot lock the shared key set");
        }
        const bool ready = std::filesystem::exists(folder + "/set/keys.json");
        const bool made =
            ready || run(quote(sourceDir() + "/scripts/make-keys") + " " + quote(folder + "/set")).exitCode == 0;
        ::close(lock);
        if (!made) {
            throw std::runtime_error("make-keys failed");
        }
        return folder + "/set";
#else
        return {};
#endif
    }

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
