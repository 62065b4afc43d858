#include "source/Utils/Logger.h"

#include "source/Utils/ErrorCode.h"
#include "tests/support/LogRecords.h"
#include "tests/support/Shell.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <map>
#include <regex>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using PLX::Logger;
using testsupport::quote;
using testsupport::toHex;

const std::string kTime = "[0-9]{8} [0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3}";

// The records of a log file, each deciphered with OpenSSL's own AES-256-CFB (not the library's cipher) when a
// key is given. A malformed file fails the test.
std::vector<std::string> readRecords(const std::string& path, const std::vector<uint8_t>& key = {}) {
    const std::string bytes = testsupport::readFile(path);
    std::vector<std::string> records;
    size_t at = 0;
    while (at < bytes.size()) {
        EXPECT_GE(bytes.size() - at, 2u) << path;
        if (bytes.size() - at < 2) {
            break;
        }
        const size_t length = (static_cast<uint8_t>(bytes[at]) << 8) | static_cast<uint8_t>(bytes[at + 1]);
        EXPECT_LE(at + 2 + length, bytes.size()) << path;
        EXPECT_GT(length, 0u);
        const std::string record = bytes.substr(at + 2, length);
        records.push_back(key.empty() ? record : testsupport::decipheredRecord(record.data(), record.size(), key));
        at += 2 + length;
    }
    return records;
}

off_t sizeOf(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? info.st_size : -1;
}

bool exists(const std::string& path) {
    return access(path.c_str(), F_OK) == 0;
}

class LoggerTest : public testing::Test {
protected:
    void TearDown() override { logger().close(); }

    static Logger& logger() { return Logger::getInstance(); }

    // Sets level, file count and file size through a logger.conf of a scratch folder, since the logger keeps
    // them from one open to the next.
    static void configure(int level, int count, int size) {
        testsupport::TempDir scratch;
        testsupport::writeFile(scratch / "logger.conf", "{\"LOG_LEVEL\":" + std::to_string(level) +
                                                            ",\"FILE_COUNT\":" + std::to_string(count) +
                                                            ",\"FILE_SIZE\":" + std::to_string(size) + "}");
        ASSERT_EQ(logger().open(nullptr, (scratch.path() + "/").c_str(), nullptr, 0, level, 0), PLX::eErrorCodeSuccess);
        logger().close();
        ASSERT_EQ(logger().getFileCount(), count);
        ASSERT_EQ(logger().getFileSize(), size);
    }

    int open(const uint8_t* key = nullptr, int keyLength = 0, int level = Logger::kLevelNotice) {
        return logger().open("Test", folder().c_str(), key, keyLength, level, 0);
    }

    std::string folder() const { return mDir.path() + "/"; }
    std::string current(int index) const { return folder() + "Test." + std::to_string(index) + ".last.log"; }
    std::string finished(int index) const { return folder() + "Test." + std::to_string(index) + ".log"; }

    testsupport::TempDir mDir;
};

// Runs first, while the process's logger still has its defaults.
TEST_F(LoggerTest, DefaultsWithoutConfiguration) {
    EXPECT_EQ(logger().getLogLevel(), Logger::kDefaultLevel);
    ASSERT_EQ(open(nullptr, 0, 6), PLX::eErrorCodeSuccess);
    EXPECT_EQ(logger().getFileCount(), 5);
    EXPECT_EQ(logger().getFileSize(), 1048576);
    EXPECT_EQ(logger().getLogLevel(), 6);
}

TEST_F(LoggerTest, RecordsHaveTheirLineFormats) {
    configure(6, 5, 1048576);
    ASSERT_EQ(open(), PLX::eErrorCodeSuccess);
    EXPECT_TRUE(logger().isOpen());
    logger().logApi("api %d", 1);
    logger().logCallback("DataChannel::Listener::onDataChannelHandshakeDone() %p", reinterpret_cast<void*>(0x1234));
    logger().logError("error %s", "text");
    logger().logWarning("warning");
    logger().logOp(Logger::eOpConnect);
    logger().logOp(Logger::eOpPinCode, "with %s", "message");
    logger().logState(Logger::eStateLoggedIn);
    logger().logState(Logger::eStateDisconnected, "#%u", 3u);
    logger().log(Logger::kLevelInfo, "filtered out at level 6");
    logger().log(Logger::kLevelNotice, "notice");
    logger().log(Logger::kLevelError, "%s", "peer text with %s and %n inside");
    logger().log(10, "no such level");
    logger().log(-1, "no such level");
    logger().logOp(Logger::eOpCount, "no such operation");
    logger().logState(-1);
    logger().setLogLevel(8);
    logger().setLogLevel(12);
    logger().log(Logger::kLevelDebug, "debug");
    logger().close();
    EXPECT_FALSE(logger().isOpen());

    const std::vector<std::string> expected = {
        " N NR >>>>>>>>>> LOG BEGIN \\(PLX/2\\.6\\.1\\.0\\)<<<<<<<<<<\n",
        " N CA api 1\n",
        " N CB DataChannel::Listener::onDataChannelHandshakeDone\\(\\) 0x1234\n",
        " E ER error text\n",
        " W WN warning\n",
        " N OP CONNECT\n",
        " N OP PIN-CODE with message\n",
        " N ST LOGGED-IN\n",
        " N ST DISCONNECTED #3\n",
        " N NR notice\n",
        " E NR peer text with %s and %n inside\n",
        " W CA LOG LEVEL: N => D\n",
        " D NR debug\n",
        " N NR >>>>>>>>>> LOG END <<<<<<<<<<\n",
    };
    const auto records = readRecords(current(0));
    ASSERT_EQ(records.size(), expected.size());
    for (size_t i = 0; i < records.size(); ++i) {
        EXPECT_TRUE(std::regex_match(records[i], std::regex(kTime + expected[i]))) << records[i];
    }
}

TEST_F(LoggerTest, EncipheredRecordsDecipherWithOpenSSLOneByOne) {
    configure(6, 5, 1048576);
    struct Case {
        std::vector<uint8_t> key;
        std::string opensslKey; // the key as openssl's -K wants it: zero-padded to 32 bytes
    };
    const std::vector<uint8_t> full = testsupport::fromHex(std::string(16, '0') + "0123456789abcdef" +
                                                           "fedcba9876543210" + std::string(15, '0') + "1");
    const Case cases[] = {
        {full, toHex(full)},
        {testsupport::bytesOf("47190352"), toHex(testsupport::bytesOf("47190352")) + std::string(48, '0')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.opensslKey);
        testsupport::TempDir dir;
        ASSERT_EQ(
            logger().open("Keyed", (dir.path() + "/").c_str(), c.key.data(), static_cast<int>(c.key.size()), 6, 0),
            PLX::eErrorCodeSuccess);
        logger().logApi("first");
        logger().logError("second %d", 2);
        logger().logApi("first");
        logger().close();

        const std::string file = testsupport::readFile(dir / "Keyed.0.last.log");
        EXPECT_EQ(file.find("first"), std::string::npos); // nothing in the clear
        std::vector<std::string> lines;
        size_t at = 0;
        while (at + 2 <= file.size()) {
            const size_t length = (static_cast<uint8_t>(file[at]) << 8) | static_cast<uint8_t>(file[at + 1]);
            testsupport::writeFile(dir / "record", file.substr(at + 2, length));
            const auto plain = testsupport::run("openssl enc -d -aes-256-cfb -K " + c.opensslKey + " -iv " +
                                                std::string(32, '0') + " -in " + quote(dir / "record"));
            EXPECT_EQ(plain.exitCode, 0);
            lines.push_back(plain.output);
            at += 2 + length;
        }
        EXPECT_EQ(at, file.size());
        ASSERT_EQ(lines.size(), 5u);
        EXPECT_TRUE(std::regex_match(lines[1], std::regex(kTime + " N CA first\n"))) << lines[1];
        EXPECT_TRUE(std::regex_match(lines[2], std::regex(kTime + " E ER second 2\n"))) << lines[2];
        EXPECT_EQ(readRecords(dir / "Keyed.0.last.log", c.key), lines);

        // The library's own reader prints the same lines.
        testing::internal::CaptureStdout();
        EXPECT_EQ(
            Logger::printLogFile((dir / "Keyed.0.last.log").c_str(), c.key.data(), static_cast<int>(c.key.size())),
            PLX::eErrorCodeSuccess);
        const std::string printed = testing::internal::GetCapturedStdout();
        std::string joined;
        for (const auto& line : lines) {
            joined += line;
        }
        EXPECT_EQ(printed, joined);
    }
}

TEST_F(LoggerTest, OpenArgumentBounds) {
    configure(6, 5, 1048576);
    const uint8_t key[33] = {};
    EXPECT_EQ(logger().open(std::string(31, 'n').c_str(), folder().c_str(), nullptr, 0, 6, 0), PLX::eErrorCodeSuccess);
    EXPECT_TRUE(exists(folder() + std::string(31, 'n') + ".0.last.log"));
    EXPECT_EQ(logger().open(std::string(32, 'n').c_str(), folder().c_str(), nullptr, 0, 6, 0), PLX::eErrorCodeInvalid);
    EXPECT_EQ(logger().open("", folder().c_str(), nullptr, 0, 6, 0), PLX::eErrorCodeInvalid);
    EXPECT_EQ(logger().open("Test", "", nullptr, 0, 6, 0), PLX::eErrorCodeInvalid);
    EXPECT_EQ(logger().open("Test", folder().c_str(), key, 33, 6, 0), PLX::eErrorCodeInvalid);
    EXPECT_EQ(logger().open("Test", (mDir / "absent/").c_str(), nullptr, 0, 6, 0), PLX::eErrorCodeAccess);
    EXPECT_FALSE(logger().isOpen());

    // A directory of exactly 255 characters is taken, 256 is not.
    std::string deep = folder();
    deep += std::string(254 - deep.size(), 'd') + "/";
    ASSERT_EQ(deep.size(), 255u);
    ASSERT_EQ(mkdir(deep.c_str(), 0700), 0);
    EXPECT_EQ(logger().open("Test", deep.c_str(), nullptr, 0, 6, 0), PLX::eErrorCodeSuccess);
    EXPECT_TRUE(exists(deep + "Test.0.last.log"));
    EXPECT_EQ(logger().open("Test", (deep + "x").c_str(), nullptr, 0, 6, 0), PLX::eErrorCodeInvalid);

    // keyLength 0 with a key writes in the clear.
    EXPECT_EQ(open(key, 0), PLX::eErrorCodeSuccess);
    logger().logApi("plain");
    logger().close();
    EXPECT_NE(testsupport::readFile(current(0)).find("N CA plain\n"), std::string::npos);
}

TEST_F(LoggerTest, ConfigurationIsTakenOnlyWithinBounds) {
    struct Case {
        const char* conf;
        int level, count, size; // expected after open at level 6 with the previous values 6 / 3 / 300000
    };
    const Case cases[] = {
        {R"({"LOG_LEVEL":9})", 6, 3, 300000},
        {R"({"LOG_LEVEL":0})", 0, 3, 300000},
        {R"({"LOG_LEVEL":8,"FILE_COUNT":2,"FILE_SIZE":262144})", 8, 2, 262144},
        {R"({"FILE_COUNT":1,"FILE_SIZE":262143})", 6, 3, 300000},
        {R"({"LOG_LEVEL":-1,"FILE_COUNT":"7","FILE_SIZE":1e6})", 6, 3, 300000},
        {R"({"FILE_COUNT":4000000000})", 6, 3, 300000},
        {R"(not json)", 6, 3, 300000},
        {"", 6, 3, 300000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.conf);
        configure(6, 3, 300000);
        testsupport::TempDir dir;
        testsupport::writeFile(dir / "logger.conf", c.conf);
        ASSERT_EQ(logger().open("Test", (dir.path() + "/").c_str(), nullptr, 0, 6, 0), PLX::eErrorCodeSuccess);
        EXPECT_EQ(logger().getLogLevel(), c.level);
        EXPECT_EQ(logger().getFileCount(), c.count);
        EXPECT_EQ(logger().getFileSize(), c.size);
        logger().close();
    }

    // At level 0 only levelled records of level 0 pass; the other categories always do.
    testsupport::writeFile(mDir / "logger.conf", R"({"LOG_LEVEL":0})");
    ASSERT_EQ(open(), PLX::eErrorCodeSuccess);
    logger().log(Logger::kLevelEmergency, "dropped");
    logger().log(Logger::kLevelNone, "kept");
    logger().logError("always");
    logger().close();
    const auto records = readRecords(current(0));
    ASSERT_EQ(records.size(), 4u);
    EXPECT_NE(records[1].find("   NR kept\n"), std::string::npos) << records[1];
    EXPECT_NE(records[2].find(" E ER always\n"), std::string::npos);
}

TEST_F(LoggerTest, RotationKeepsFileCountMinusOneFinishedFiles) {
    configure(6, 3, Logger::kMinFileSize);
    ASSERT_EQ(open(), PLX::eErrorCodeSuccess);
    const std::string padding(1000, 'p');
    const int records = 1200; // about 1.2 MB: four rotations through three indexes
    for (int i = 0; i < records; ++i) {
        logger().logApi("%06d %s", i, padding.c_str());
    }
    logger().close();

    // Four rotations: 0 -> 1 -> 2 -> 0 -> 1. Index 2 was removed when index 1 became current.
    EXPECT_TRUE(exists(current(1)));
    EXPECT_TRUE(exists(finished(0)));
    EXPECT_TRUE(exists(finished(2)));
    EXPECT_FALSE(exists(finished(1)));
    EXPECT_FALSE(exists(current(0)));
    EXPECT_FALSE(exists(current(2)));
    int expected = -1;
    for (const std::string& file : {finished(2), finished(0), current(1)}) {
        EXPECT_LE(sizeOf(file), Logger::kMinFileSize + 2) << file;
        for (const auto& record : readRecords(file)) {
            const size_t at = record.find(" N CA ");
            if (at == std::string::npos) {
                continue; // the end banner
            }
            const int number = std::stoi(record.substr(at + 6, 6));
            if (expected >= 0) {
                EXPECT_EQ(number, expected);
            }
            expected = number + 1;
        }
    }
    EXPECT_EQ(expected, records);
}

TEST_F(LoggerTest, LineFillingTheRoomExactlyStaysAndOneMoreRotates) {
    configure(6, 5, Logger::kMinFileSize);
    ASSERT_EQ(open(), PLX::eErrorCodeSuccess);
    constexpr int kPrefix = 28; // "<time> N CA " and the final "\n" around the message
    const std::string big(8000, 'b');
    while (Logger::kMinFileSize - sizeOf(current(0)) > 8100) {
        logger().logApi("%s", big.c_str());
    }
    const int room = static_cast<int>(Logger::kMinFileSize - sizeOf(current(0)));
    logger().logApi("%s", std::string(room - kPrefix, 'x').c_str());
    EXPECT_EQ(sizeOf(current(0)), Logger::kMinFileSize + 2);
    EXPECT_FALSE(exists(current(1)));

    logger().logApi("next");
    EXPECT_TRUE(exists(finished(0)));
    EXPECT_EQ(readRecords(current(1)).size(), 1u);

    // One byte more than the room left rotates first.
    while (Logger::kMinFileSize - sizeOf(current(1)) > 8100) {
        logger().logApi("%s", big.c_str());
    }
    const int left = static_cast<int>(Logger::kMinFileSize - sizeOf(current(1)));
    logger().logApi("%s", std::string(left - kPrefix + 1, 'y').c_str());
    EXPECT_TRUE(exists(current(2)));
    EXPECT_EQ(readRecords(current(2)).size(), 1u);
}

TEST_F(LoggerTest, OpenResumesTheFirstCurrentFileAndAppends) {
    configure(6, 5, 1048576);
    testsupport::writeFile(current(2), std::string("\x00\x04old\n", 6));
    testsupport::writeFile(current(4), std::string("\x00\x04new\n", 6));
    ASSERT_EQ(open(), PLX::eErrorCodeSuccess);
    logger().logApi("appended");
    logger().close();
    const auto records = readRecords(current(2));
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[0], "old\n");
    EXPECT_NE(records[2].find("appended"), std::string::npos);
    EXPECT_EQ(readRecords(current(4)).size(), 1u);
    EXPECT_FALSE(exists(current(0)));
}

TEST_F(LoggerTest, NoDirectoryMeansTheWorkingDirectory) {
    configure(6, 5, 1048576);
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof(previous)), nullptr);
    ASSERT_EQ(chdir(mDir.path().c_str()), 0);
    testsupport::writeFile("logger.conf", R"({"LOG_LEVEL":3})");
    const int result = logger().open("Here", nullptr, nullptr, 0, 6, 0);
    const int level = logger().getLogLevel();
    logger().close();
    ASSERT_EQ(chdir(previous), 0);
    EXPECT_EQ(result, PLX::eErrorCodeSuccess);
    EXPECT_EQ(level, 3);
    EXPECT_TRUE(exists(mDir / "Here.0.last.log"));
}

TEST_F(LoggerTest, LongLinesAreCutAndEchoShowsLinesUnchanged) {
    configure(8, 5, 1048576);
    testing::internal::CaptureStdout();
    ASSERT_EQ(logger().open("Test", folder().c_str(), nullptr, 0, 8, 1), PLX::eErrorCodeSuccess);
    logger().logWarning("%s", std::string(9000, 'w').c_str());
    logger().log(Logger::kLevelDebug, "echoed");
    logger().close();
    const std::string echoed = testing::internal::GetCapturedStdout();

    const auto records = readRecords(current(0));
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[1].size(), static_cast<size_t>(Logger::kLineBufferSize - 1));
    EXPECT_NE(records[1].back(), '\n');
    EXPECT_EQ(echoed, records[0] + records[1] + records[2] + records[3]);

    // Without a file, lines reach standard output only.
    testing::internal::CaptureStdout();
    ASSERT_EQ(logger().open(nullptr, folder().c_str(), nullptr, 0, 8, 1), PLX::eErrorCodeSuccess);
    EXPECT_FALSE(logger().isOpen());
    logger().logApi("stdout only");
    logger().open(nullptr, nullptr, nullptr, 0, 8, 0);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find(" N CA stdout only\n"), std::string::npos);
}

// A write that the file system refuses in part or in whole leaves the file at its last whole record and the
// counted size where it was, so the next records land where the rotation rule expects them.
TEST_F(LoggerTest, FailedWritesLeaveWholeRecordsAndTheCountedSize) {
    configure(6, 5, Logger::kMinFileSize);
    ASSERT_EQ(open(), PLX::eErrorCodeSuccess);
    logger().logApi("before");
    const off_t size = sizeOf(current(0));

    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    limited.rlim_cur = static_cast<rlim_t>(size + 100);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    logger().logApi("%s", std::string(500, 'c').c_str()); // 100 bytes would fit: written in part
    const off_t afterPartial = sizeOf(current(0));
    limited.rlim_cur = static_cast<rlim_t>(size);
    setrlimit(RLIMIT_FSIZE, &limited);
    logger().logApi("refused entirely");
    const off_t afterRefusal = sizeOf(current(0));
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);
    EXPECT_EQ(afterPartial, size);
    EXPECT_EQ(afterRefusal, size);

    constexpr int kPrefix = 28;
    const int room = static_cast<int>(Logger::kMinFileSize - size);
    while (Logger::kMinFileSize - sizeOf(current(0)) > 8100) {
        logger().logApi("%s", std::string(8000, 'f').c_str());
    }
    const int left = static_cast<int>(Logger::kMinFileSize - sizeOf(current(0)));
    ASSERT_LT(left, room);
    logger().logApi("%s", std::string(left - kPrefix, 'x').c_str());
    EXPECT_FALSE(exists(current(1))); // the counted size matched the file's, so the line fitted
    logger().close();                 // its end banner no longer fits and finishes the file
    const auto records = readRecords(finished(0));
    ASSERT_GE(records.size(), 3u);
    EXPECT_NE(records[1].find("before"), std::string::npos);
    EXPECT_NE(records[2].find("ffff"), std::string::npos);
}

TEST_F(LoggerTest, EightThreadsLeaveEveryRecordIntact) {
    configure(6, 20, Logger::kMinFileSize);
    const std::vector<uint8_t> key =
        testsupport::fromHex("8f3e0d2c1b4a59687786950a1b2c3d4e5f60718293a4b5c6d7e8f90112233445");
    ASSERT_EQ(open(key.data(), 32), PLX::eErrorCodeSuccess);
    constexpr int kThreads = 8;
    constexpr int kRecords = 1000;
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            while (!go) {
                std::this_thread::yield();
            }
            for (int i = 0; i < kRecords; ++i) {
                const std::string padding(static_cast<size_t>((i * 37 + t * 11) % 300), static_cast<char>('a' + t));
                switch (i % 3) {
                case 0:
                    logger().logApi("T%d R%d %s", t, i, padding.c_str());
                    break;
                case 1:
                    logger().log(Logger::kLevelNotice, "T%d R%d %s", t, i, padding.c_str());
                    break;
                default:
                    logger().logState(Logger::eStateProjecting, "T%d R%d %s", t, i, padding.c_str());
                    break;
                }
            }
        });
    }
    go = true;
    for (auto& thread : threads) {
        thread.join();
    }
    logger().close();

    const std::regex line(kTime + " N (CA|NR|ST PROJECTING) T([0-9]) R([0-9]+) ([a-h]*)\n");
    std::map<int, int> next; // per thread, the next record number expected
    int files = 0;
    for (int index = 0; index < 20; ++index) {
        const std::string path = exists(finished(index)) ? finished(index) : current(index);
        if (!exists(path)) {
            break;
        }
        ++files;
        for (const auto& record : readRecords(path, key)) {
            if (record.find(">>>>>>>>>> LOG") != std::string::npos) {
                continue;
            }
            std::smatch match;
            ASSERT_TRUE(std::regex_match(record, match, line)) << record;
            const int t = std::stoi(match[2]);
            const int i = std::stoi(match[3]);
            EXPECT_EQ(i, next[t]) << record;
            next[t] = i + 1;
            EXPECT_EQ(match[4].length(), (i * 37 + t * 11) % 300);
        }
    }
    EXPECT_GT(files, 1);
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(next[t], kRecords) << "thread " << t;
    }
}

TEST_F(LoggerTest, HexDumpLines) {
    configure(7, 5, 1048576);
    ASSERT_EQ(open(nullptr, 0, 7), PLX::eErrorCodeSuccess);
    uint8_t bytes[20];
    for (int i = 0; i < 20; ++i) {
        bytes[i] = static_cast<uint8_t>(i == 9 ? 'A' : 0x30 + i);
    }
    PLX::hexDumpToLog(bytes, 20, 0x10000);
    logger().close();
    const auto records = readRecords(current(0));
    ASSERT_EQ(records.size(), 5u);
    const auto text = [](const std::string& record) { return record.substr(27, record.size() - 28); };
    EXPECT_EQ(text(records[1]), "HEX DUMP: 65536 20");
    EXPECT_EQ(text(records[2]), "[0001:0000] 30 31 32 33 34 35 36 37-38 41 3A 3B 3C 3D 3E 3F |01234567 8A:;<=>?|");
    EXPECT_EQ(text(records[3]), "[0001:0010] 40 41 42 43 " + std::string(36, ' ') + "|@ABC|");
    EXPECT_NE(records[1].find(" I NR "), std::string::npos);
}

TEST_F(LoggerTest, PrintLogFileRefusesDamagedFiles) {
    struct Case {
        const char* name;
        std::string bytes;
        int result;
    };
    const Case cases[] = {
        {"empty", "", PLX::eErrorCodeSuccess},
        {"whole",
         std::string("\x00\x03"
                     "ab\n",
                     5),
         PLX::eErrorCodeSuccess},
        {"single length byte",
         std::string("\x00\x03"
                     "ab\n\x00",
                     6),
         PLX::eErrorCodeIO},
        {"cut short",
         std::string("\x00\x09"
                     "ab\n",
                     5),
         PLX::eErrorCodeIO},
        {"zero length", std::string("\x00\x00", 2), PLX::eErrorCodeInvalid},
        {"too long", std::string("\x20\x01", 2) + std::string(8193, 'x'), PLX::eErrorCodeInvalid},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::writeFile(mDir / "file.log", c.bytes);
        testing::internal::CaptureStdout();
        EXPECT_EQ(Logger::printLogFile((mDir / "file.log").c_str(), nullptr, 0), c.result);
        testing::internal::GetCapturedStdout();
    }
    EXPECT_EQ(Logger::printLogFile((mDir / "absent.log").c_str(), nullptr, 0), PLX::eErrorCodeAccess);
}

} // namespace
