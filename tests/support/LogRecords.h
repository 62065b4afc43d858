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

// Calls `record` with the bytes and length of every record of the files in the folder whose names begin with the
// log's name, file by file; a record cut short ends its file.
template <typename Record>
void forEachLogRecord(const std::string& folder, const std::string& logName, const Record& record) {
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
            record(bytes.data() + at + 2, length);
            at += 2 + length;
        }
    }
}

// One record's line deciphered with OpenSSL's own AES-256-CFB (not the library's cipher), the key padded to 32 bytes
// with zeros, from an all-zero IV.
inline std::string decipheredRecord(const char* record, size_t length, const std::vector<uint8_t>& key) {
    uint8_t padded[32] = {};
    std::copy(key.begin(), key.begin() + static_cast<long>(std::min<size_t>(key.size(), 32)), padded);
    const uint8_t iv[16] = {};
    std::string line(length, '\0');
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    int out = 0;
    EVP_DecryptInit_ex(context, EVP_aes_256_cfb128(), nullptr, padded, iv);
    EVP_DecryptUpdate(context, reinterpret_cast<uint8_t*>(line.data()), &out, reinterpret_cast<const uint8_t*>(record),
                      static_cast<int>(length));
    EVP_CIPHER_CTX_free(context);
    return line;
}

// Every record of the log's files, each deciphered by the openssl command line.
inline std::vector<std::string> decipheredLogLines(const std::string& folder, const std::string& logName,
                                                   const std::vector<uint8_t>& key) {
    std::vector<std::string> lines;
    TempDir scratch;
    forEachLogRecord(folder, logName, [&](const char* record, size_t length) {
        writeFile(scratch / "record", std::string(record, length));
        const auto plain = run("openssl enc -d -aes-256-cfb -K " + toHex(key) + " -iv " + std::string(32, '0') +
                               " -in " + quote(scratch / "record"));
        EXPECT_EQ(plain.exitCode, 0);
        lines.push_back(plain.output);
    });
    return lines;
}

// The same, deciphered in this process (decipheredRecord): fast enough to look again and again for a line while a
// test waits for it.
inline std::vector<std::string> logLines(const std::string& folder, const std::string& logName,
                                         const std::vector<uint8_t>& key) {
    std::vector<std::string> lines;
    forEachLogRecord(folder, logName, [&](const char* record, size_t length) {
        lines.push_back(decipheredRecord(record, length, key));
    });
    return lines;
}

} // namespace testsupport
