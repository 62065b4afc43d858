#pragma once

// A home folder of the test program's own: HOME, the XDG folders and the key material point into a scratch folder
// for the whole program, so the user defaults, the Documents folder and the log file of the core under test never
// touch the real ones. Included once per test program; the environment is set before any test runs.

#include "tests/support/Shell.h"
#include "tests/support/TestKeys.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace coretest {

class CoreTestHome : public ::testing::Environment {
public:
    static std::string home() { return folder().path(); }
    static std::string documents() { return folder() / "Documents"; }
    static std::string config() { return folder() / ".config/nimbra"; }

    void SetUp() override {
        setenv("HOME", home().c_str(), 1);
        setenv("XDG_CONFIG_HOME", (folder() / ".config").c_str(), 1);
        setenv("XDG_CACHE_HOME", (folder() / ".cache").c_str(), 1);
        for (const char* name :
             {"NIMBRA_DOCUMENTS_DIR", "NIMBRA_DOWNLOAD_DIR", "NIMBRA_CACHE_DIR", "NIMBRA_CONFIG_DIR"}) {
            unsetenv(name);
        }
        setenv("NIMBRA_CONFIG", testsupport::TestKeys::configuration().path("keys.json").c_str(), 1);
        std::filesystem::create_directories(documents());
    }

private:
    static testsupport::TempDir& folder() {
        static testsupport::TempDir dir;
        return dir;
    }
};

inline ::testing::Environment* const gHome = ::testing::AddGlobalTestEnvironment(new CoreTestHome);

} // namespace coretest
