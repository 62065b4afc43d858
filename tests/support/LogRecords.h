#pragma once

// The lines of the process's enciphered log files as an outside reader sees them: each record (a 2-byte big-endian
// length and the line, enciphered with AES-256-CFB from an all-zero IV) deciphered by the openssl command line.

#include "tests/support/Shell.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

// Every record of the files in the folder whose names begin with the log's name, file by file.
inline std::vector<std::string> decipheredLogLines(const std::string& folder, const std::string& logName,
                                                   const std::vector<uint8_t>& key) {
    std::vector<std::string> lines;
    TempDir scratch;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().filename().string().rfind(logName, 0) != 0) {
            continue;
        }
        const std::string bytes = readFile(entry.path());
        for (size_t at = 0; at + 2 <= bytes.size();) {
            const size_t length = (static_cast<uint8_t>(bytes[at]) << 8) | static_cast<uint8_t>(bytes[at + 1]);
            writeFile(scratch / "record", bytes.substr(at + 2, length));
            const auto plain = run("openssl enc -d -aes-256-cfb -K " + toHex(key) + " -iv " + std::string(32, '0') +
                                   " -in " + quote(scratch / "record"));
            EXPECT_EQ(plain.exitCode, 0);
            lines.push_back(plain.output);
            at += 2 + length;
        }
    }
    return lines;
}

// The same, deciphered in this process with OpenSSL's own AES-256-CFB (not the library's cipher): fast enough to
// look again and again for a line while a test waits for it.
inline std::vector<std::string> logLines(const std::string& folder, const std::string& logName,
                                         const std::vector<uint8_t>& key) {
    std::vector<std::string> lines;
    uint8_t padded[32] = {};
    std::copy(key.begin(), key.begin() + static_cast<long>(std::min<size_t>(key.size(), 32)), padded);
    const uint8_t iv[16] = {};
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().filename().string().rfind(logName, 0) != 0) {
            continue;
        }
        const std::string bytes = readFile(entry.path());
        for (size_t at = 0; at + 2 <= bytes.size();) {
            const size_t length = (static_cast<uint8_t>(bytes[at]) << 8) | static_cast<uint8_t>(bytes[at + 1]);
            if (at + 2 + length > bytes.size()) {
                break;
            }
            std::string line(length, '\0');
            EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
            int out = 0;
            EVP_DecryptInit_ex(context, EVP_aes_256_cfb128(), nullptr, padded, iv);
            EVP_DecryptUpdate(context, reinterpret_cast<uint8_t*>(line.data()), &out,
                              reinterpret_cast<const uint8_t*>(bytes.data() + at + 2), static_cast<int>(length));
            EVP_CIPHER_CTX_free(context);
            lines.push_back(line);
            at += 2 + length;
        }
    }
    return lines;
}

} // namespace testsupport
