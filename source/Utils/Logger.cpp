#include "source/Utils/Logger.h"

#include "source/Utils/AESCFB.h"
#include "source/Utils/Clock.h"
#include "source/Utils/ErrorCode.h"
#include "source/Utils/Json.h"
#include "source/Utils/Library.h"
#include "source/Utils/LogRateLimit.h"
#include "source/Utils/PeerText.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace PLX {

namespace {

constexpr const char* kLevelLetters[] = {" ", "M", "A", "C", "E", "W", "N", "I", "D", "V"};
static_assert(sizeof(kLevelLetters) / sizeof(kLevelLetters[0]) == Logger::kLevelVerbose + 1);

constexpr const char* kOperationNames[] = {
    "NOP",
    "BOOKMARK",
    "UNBOOKMARK",
    "CONNECT",
    "PIN-CODE",
    "DISCONNECT",
    "PLAY",
    "STOP",
    "PAUSE",
    "RESUME",
    "MUTE",
    "UNMUTE",
    "FULL-SCREEN",
    "AUTO-LAYOUT",
    "REMOTE-VIEW",
    "REMOTE-VIEW-SNAPSHOT",
    "REMOTE-VIEW-COPY",
    "CONTENT-SHARING",
    "CONTENT-SHARING-TAB-SCREEN",
    "CONTENT-SHARING-TAB-WINDOW",
    "CONTENT-SHARING-SELECT",
    "CONTENT-SHARING-CLICK",
    "CONTENT-SHARING-DOUBLE-CLICK",
    "MODERATOR",
    "MODERATOR-MUTE",
    "MODERATOR-MUTE-ALL",
    "MODERATOR-UNMUTE",
    "MODERATOR-PLAY",
    "MODERATOR-STOP",
    "MODERATOR-STOP-ALL",
    "MODERATOR-PAUSE",
    "MODERATOR-PAUSE-ALL",
    "MODERATOR-RESUME",
    "MODERATOR-LOCK",
    "MODERATOR-UNLOCK",
    "MODERATOR-ENABLE-REMOTE-VIEW",
    "MODERATOR-DISABLE-REMOTE-VIEW",
    "KICK-OUT",
    "KICK-OUT-ALL",
    "SEARCH",
    "SEARCH-ENTER",
    "SEARCH-CANCEL",
    "QUICK-LINK",
    "CONTROL-PANEL-HIDE",
    "CONTROL-PANEL-EXPAND",
};
static_assert(sizeof(kOperationNames) / sizeof(kOperationNames[0]) == Logger::eOpCount);

constexpr const char* kStateNames[] = {
    "NONE",       "OFFLINE",    "STANDBY", "CONNECTING", "CONNECTED",     "LOGGED-IN",
    "LOGGED-OUT", "PROJECTING", "PAUSED",  "STOPPED",    "DISCONNECTING", "DISCONNECTED",
};
static_assert(sizeof(kStateNames) / sizeof(kStateNames[0]) == Logger::eStateCount);

constexpr uint8_t kZeroIV[AESCFB::kIVLength] = {};

constexpr const char* kCategoryCall = "CA";
constexpr const char* kCategoryCallback = "CB";
constexpr const char* kCategoryOperation = "OP";
constexpr const char* kCategoryState = "ST";
constexpr const char* kCategoryError = "ER";
constexpr const char* kCategoryWarning = "WN";
constexpr const char* kCategoryRecord = "NR";

constexpr const char* kConfigName = "logger.conf";
constexpr size_t kConfigPathSize = 1024;
constexpr int kHexBytesPerLine = 16;
constexpr int kHexColumns = 60;

int lengthWithin(const char* text, int limit) {
    return static_cast<int>(strnlen(text, static_cast<size_t>(limit) + 1));
}

} // namespace

Logger& Logger::getInstance() {
    // Never destroyed, so that lines logged while the process exits still find it; closed at exit instead, which
    // writes the end banner.
    static Logger* logger = [] {
        auto* created = new Logger;
        std::atexit([] { getInstance().close(); });
        return created;
    }();
    return *logger;
}

Logger::Logger() : mCipher(std::make_unique<AESCFB>()) {}

Logger::~Logger() {
    close();
}

bool Logger::isOpen() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mFile >= 0;
}

int Logger::open(const char* name, const char* directory, const uint8_t* key, int keyLength, int level, int echo) {
    if (name != nullptr && (*name == '\0' || lengthWithin(name, kMaxNameLength) > kMaxNameLength)) {
        return eErrorCodeInvalid;
    }
    if (directory != nullptr &&
        (*directory == '\0' || lengthWithin(directory, kMaxDirectoryLength) > kMaxDirectoryLength)) {
        return eErrorCodeInvalid;
    }
    if (keyLength > kMaxKeyLength) {
        return eErrorCodeInvalid;
    }
    std::lock_guard<std::mutex> lock(mMutex);
    // Opening again starts over; a file still open from before is closed, not leaked.
    closeFile();
    std::memset(mDirectory, 0, sizeof(mDirectory));
    std::memset(mName, 0, sizeof(mName));
    std::memset(mCurrentPath, 0, sizeof(mCurrentPath));
    std::memset(mKey, 0, sizeof(mKey));
    mKeyLength = 0;
    std::memset(mTimestamp, 0, sizeof(mTimestamp));
    std::memset(mTimestampMs, 0, sizeof(mTimestampMs));
    if (directory != nullptr) {
        std::strcpy(mDirectory, directory);
    }
    if (name != nullptr) {
        std::strcpy(mName, name);
    }
    mIndex = 0;
    mCurrentSize = 0;

    if (mName[0] != '\0') {
        for (int index = 0; index < mFileCount; ++index) {
            std::snprintf(mCurrentPath, sizeof(mCurrentPath), "%s%s.%d.last.log", mDirectory, mName, index);
            if (access(mCurrentPath, F_OK) == 0) {
                mIndex = index;
                break;
            }
        }
        if (openCurrent() != eErrorCodeSuccess) {
            logEnd();
            return eErrorCodeAccess;
        }
    }
    mLevel = std::clamp(level, kLevelNone, kLevelVerbose);
    mEcho = echo != 0;
    if (key != nullptr && keyLength > 0) {
        std::memcpy(mKey, key, static_cast<size_t>(keyLength));
        mKeyLength = keyLength;
        mCipher->setKey(mKey);
        mCipher->setIV(kZeroIV);
    }
    std::memset(mRecord, 0, sizeof(mRecord));
    loadConfig();
    logBegin();
    return eErrorCodeSuccess;
}

void Logger::close() {
    std::lock_guard<std::mutex> lock(mMutex);
    writeHeldCounts(true);
    logEnd();
    closeFile();
}

void Logger::setLogLevel(int level) {
    if (level < kLevelNone || level > kLevelVerbose) {
        return;
    }
    std::lock_guard<std::mutex> lock(mMutex);
    const int old = mLevel.load();
    mLevel = level;
    getTimestamp();
    mLineLength = std::snprintf(mLine, sizeof(mLine), "%s %s %s LOG LEVEL: %s => %s\n", mTimestampMs, "W",
                                kCategoryCall, kLevelLetters[old], kLevelLetters[level]);
    writeRecord();
}

int Logger::getLogLevel() {
    return mLevel.load(std::memory_order_relaxed);
}

int Logger::getFileCount() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mFileCount;
}

int Logger::getFileSize() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mFileSize;
}

void Logger::logOp(int operation) {
    if (operation >= 0 && operation < eOpCount) {
        std::lock_guard<std::mutex> lock(mMutex);
        writeLine("N", kCategoryOperation, kOperationNames[operation], nullptr);
    }
}

void Logger::logOp(int operation, const char* format, ...) {
    if (operation >= 0 && operation < eOpCount) {
        va_list arguments;
        va_start(arguments, format);
        logFormatted("N", kCategoryOperation, kOperationNames[operation], format, arguments);
        va_end(arguments);
    }
}

void Logger::logApi(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    logFormatted("N", kCategoryCall, nullptr, format, arguments);
    va_end(arguments);
}

void Logger::logCallback(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    logFormatted("N", kCategoryCallback, nullptr, format, arguments);
    va_end(arguments);
}

void Logger::logState(int state) {
    if (state >= 0 && state < eStateCount) {
        std::lock_guard<std::mutex> lock(mMutex);
        writeLine("N", kCategoryState, kStateNames[state], nullptr);
    }
}

void Logger::logState(int state, const char* format, ...) {
    if (state >= 0 && state < eStateCount) {
        va_list arguments;
        va_start(arguments, format);
        logFormatted("N", kCategoryState, kStateNames[state], format, arguments);
        va_end(arguments);
    }
}

void Logger::logError(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    logFormatted("E", kCategoryError, nullptr, format, arguments);
    va_end(arguments);
}

void Logger::logWarning(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    logFormatted("W", kCategoryWarning, nullptr, format, arguments);
    va_end(arguments);
}

void Logger::log(int level, const char* format, ...) {
    if (level < kLevelNone || level > kLevelVerbose || level > getLogLevel()) {
        return;
    }
    va_list arguments;
    va_start(arguments, format);
    logFormatted(kLevelLetters[level], kCategoryRecord, nullptr, format, arguments);
    va_end(arguments);
}

bool Logger::logWarningLimited(LogRateLimit& limit, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const bool written = logThrough(limit, "W", kCategoryWarning, format, arguments);
    va_end(arguments);
    return written;
}

bool Logger::logApiLimited(LogRateLimit& limit, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const bool written = logThrough(limit, "N", kCategoryCall, format, arguments);
    va_end(arguments);
    return written;
}

bool Logger::logCallbackLimited(LogRateLimit& limit, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const bool written = logThrough(limit, "N", kCategoryCallback, format, arguments);
    va_end(arguments);
    return written;
}

bool Logger::logLimited(LogRateLimit& limit, int level, const char* format, ...) {
    if (level < kLevelNone || level > kLevelVerbose || level > getLogLevel()) {
        return false;
    }
    va_list arguments;
    va_start(arguments, format);
    const bool written = logThrough(limit, kLevelLetters[level], kCategoryRecord, format, arguments);
    va_end(arguments);
    return written;
}

bool Logger::logThrough(LogRateLimit& limit, const char* letter, const char* category, const char* format,
                        va_list arguments) {
    std::lock_guard<std::mutex> lock(mMutex);
    formatMessage(format, arguments);
    const uint32_t now = uptimeMs();
    if (limit.mOpen && now - limit.mStart < limit.mIntervalMs) {
        // A repeat within the interval: counted, and its text kept for the count's line.
        const std::string_view text(mMessage);
        const size_t kept = utf8Prefix(text, sizeof(limit.mLast) - 1);
        std::memcpy(limit.mLast, mMessage, kept);
        limit.mLast[kept] = '\0';
        limit.mLetter = letter;
        limit.mCategory = category;
        if (limit.mHeld++ == 0) {
            ++mLimitsHolding;
        }
        return false;
    }
    if (limit.mHeld > 0) {
        writeHeldCount(limit);
    }
    limit.mOpen = true;
    limit.mStart = now;
    writeLine(letter, category, mMessage, nullptr);
    return true;
}

void Logger::addLimit(LogRateLimit* limit) {
    std::lock_guard<std::mutex> lock(mMutex);
    limit->mNext = mLimits;
    mLimits = limit;
}

void Logger::removeLimit(LogRateLimit* limit) {
    std::lock_guard<std::mutex> lock(mMutex);
    if (limit->mHeld > 0) {
        writeHeldCount(*limit);
    }
    for (LogRateLimit** link = &mLimits; *link != nullptr; link = &(*link)->mNext) {
        if (*link == limit) {
            *link = limit->mNext;
            break;
        }
    }
}

void Logger::writeHeldCounts(bool all) {
    if (mLimitsHolding == 0) {
        return;
    }
    const uint32_t now = uptimeMs();
    for (LogRateLimit* limit = mLimits; limit != nullptr; limit = limit->mNext) {
        if (limit->mHeld > 0 && (all || now - limit->mStart >= limit->mIntervalMs)) {
            writeHeldCount(*limit);
            // The interval is over: the next repeat is written at once and opens the next one.
            limit->mOpen = false;
        }
    }
}

void Logger::writeHeldCount(LogRateLimit& limit) {
    char count[64];
    std::snprintf(count, sizeof(count), "[REPEATED %u MORE TIMES WITHIN %u MS]", limit.mHeld, limit.mIntervalMs);
    writeLineNow(limit.mLetter, limit.mCategory, limit.mLast, count);
    limit.mHeld = 0;
    --mLimitsHolding;
}

void Logger::formatMessage(const char* format, va_list arguments) {
    if (format == nullptr) {
        mMessage[0] = '\0';
    } else {
        std::vsnprintf(mMessage, sizeof(mMessage), format, arguments);
    }
}

void Logger::logFormatted(const char* letter, const char* category, const char* name, const char* format,
                          va_list arguments) {
    std::lock_guard<std::mutex> lock(mMutex);
    formatMessage(format, arguments);
    if (name != nullptr) {
        writeLine(letter, category, name, mMessage);
    } else {
        writeLine(letter, category, mMessage, nullptr);
    }
}

void Logger::closeFile() {
    if (mFile >= 0) {
        ::close(mFile);
        mFile = -1;
    }
}

void Logger::loadConfig() {
    char path[kConfigPathSize];
    std::snprintf(path, sizeof(path), "%s%s", mDirectory, kConfigName);
    FILE* file = std::fopen(path, "r");
    if (file == nullptr) {
        return;
    }
    char text[kMaxConfigSize + 1];
    const size_t got = std::fread(text, 1, kMaxConfigSize, file);
    std::fclose(file);
    text[got] = '\0';
    Json json;
    if (json.parse(text) != eErrorCodeSuccess) {
        return;
    }
    const int level = json.getInt("LOG_LEVEL", -1);
    const int count = json.getInt("FILE_COUNT", -1);
    const int size = json.getInt("FILE_SIZE", -1);
    if (static_cast<unsigned>(level) <= kMaxConfigLevel) {
        mLevel = level;
    }
    if (count >= kMinFileCount) {
        mFileCount = count;
    }
    if (size >= kMinFileSize) {
        mFileSize = size;
    }
}

const char* Logger::getTimestamp() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    std::strftime(mTimestamp, sizeof(mTimestamp), "%Y%m%d %H:%M:%S", &local);
    std::snprintf(mTimestampMs, sizeof(mTimestampMs), "%s.%03d", mTimestamp, static_cast<int>(now.tv_nsec / 1000000));
    return mTimestampMs;
}

void Logger::logBegin() {
    const uint32_t v = kLibraryVersion;
    getTimestamp();
    mLineLength =
        std::snprintf(mLine, sizeof(mLine), "%s %s %s >>>>>>>>>> LOG BEGIN (PLX/%u.%u.%u.%u)<<<<<<<<<<\n", mTimestampMs,
                      "N", kCategoryRecord, v >> 24, (v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
    writeRecord();
}

void Logger::logEnd() {
    getTimestamp();
    mLineLength = std::snprintf(mLine, sizeof(mLine), "%s %s %s >>>>>>>>>> LOG END <<<<<<<<<<\n", mTimestampMs, "N",
                                kCategoryRecord);
    writeRecord();
}

void Logger::writeLine(const char* letter, const char* category, const char* text, const char* more) {
    writeHeldCounts(false);
    writeLineNow(letter, category, text, more);
}

void Logger::writeLineNow(const char* letter, const char* category, const char* text, const char* more) {
    getTimestamp();
    if (more == nullptr) {
        mLineLength = std::snprintf(mLine, sizeof(mLine), "%s %s %s %s\n", mTimestampMs, letter, category, text);
    } else {
        mLineLength =
            std::snprintf(mLine, sizeof(mLine), "%s %s %s %s %s\n", mTimestampMs, letter, category, text, more);
    }
    writeRecord();
}

int Logger::writeRecord() {
    mLineLength = std::clamp(mLineLength, 0, kLineBufferSize - 1);
    if (mFile >= 0 && mFileSize - mCurrentSize < mLineLength) {
        const int result = rotate();
        if (result != eErrorCodeSuccess) {
            return result;
        }
    }
    if (mFile >= 0) {
        mRecord[0] = static_cast<uint8_t>(mLineLength >> 8);
        mRecord[1] = static_cast<uint8_t>(mLineLength);
        const auto* line = reinterpret_cast<const uint8_t*>(mLine);
        if (mKeyLength == 0) {
            std::memcpy(mRecord + 2, line, static_cast<size_t>(mLineLength));
        } else {
            // Restarting from the zero IV makes every record decipherable on its own.
            mCipher->setIV(kZeroIV);
            mCipher->encrypt(line, mLineLength, mRecord + 2);
        }
        const size_t length = static_cast<size_t>(mLineLength) + 2;
        ssize_t written;
        do {
            written = ::write(mFile, mRecord, length);
        } while (written < 0 && errno == EINTR);
        if (written == static_cast<ssize_t>(length)) {
            mCurrentSize += static_cast<int64_t>(length);
        } else if (written > 0) {
            // A record cut short (disk full, file size limit) would make every later record unreadable; cut the
            // file back to its last whole record instead.
            if (ftruncate(mFile, mCurrentSize) != 0) {
                closeFile();
            }
        }
    }
    echo();
    return eErrorCodeSuccess;
}

int Logger::rotate() {
    closeFile();
    char finished[sizeof(mCurrentPath)];
    std::snprintf(finished, sizeof(finished), "%s%s.%d.log", mDirectory, mName, mIndex);
    std::remove(finished);
    std::rename(mCurrentPath, finished);
    mIndex = (mIndex + 1) % mFileCount;
    std::snprintf(finished, sizeof(finished), "%s%s.%d.log", mDirectory, mName, mIndex);
    std::remove(finished);
    std::snprintf(mCurrentPath, sizeof(mCurrentPath), "%s%s.%d.last.log", mDirectory, mName, mIndex);
    return openCurrent();
}

int Logger::openCurrent() {
    std::snprintf(mCurrentPath, sizeof(mCurrentPath), "%s%s.%d.last.log", mDirectory, mName, mIndex);
    mFile = ::open(mCurrentPath, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (mFile < 0) {
        return eErrorCodeAccess;
    }
    // The size is counted from the file's real length, so that a file appended to still honours the limit and a
    // failed write can be cut back to a record boundary.
    const off_t length = lseek(mFile, 0, SEEK_END);
    mCurrentSize = length > 0 ? length : 0;
    return eErrorCodeSuccess;
}

void Logger::echo() {
    if (mEcho && mLineLength > 0) {
        std::fwrite(mLine, 1, static_cast<size_t>(mLineLength), stdout);
    }
}

int Logger::printLogFile(const char* path, const uint8_t* key, int keyLength) {
    std::unique_ptr<AESCFB> cipher;
    if (key != nullptr && keyLength > 0) {
        uint8_t padded[kMaxKeyLength] = {};
        std::memcpy(padded, key, static_cast<size_t>(std::min(keyLength, kMaxKeyLength)));
        cipher = std::make_unique<AESCFB>();
        cipher->setKey(padded);
        cipher->setIV(kZeroIV);
    }
    FILE* file = path != nullptr ? std::fopen(path, "rb") : nullptr;
    if (file == nullptr) {
        return eErrorCodeAccess;
    }
    auto record = std::make_unique<uint8_t[]>(kMaxRecordLength + 1);
    auto text = std::make_unique<char[]>(kMaxRecordLength + 1);
    int result = eErrorCodeSuccess;
    for (;;) {
        uint8_t header[2];
        const size_t got = std::fread(header, 1, 2, file);
        if (got == 0) {
            break;
        }
        if (got == 1) {
            result = eErrorCodeIO;
            break;
        }
        const int length = (header[0] << 8) | header[1];
        if (length < 1 || length > kMaxRecordLength) {
            result = eErrorCodeInvalid;
            break;
        }
        if (std::fread(record.get(), 1, static_cast<size_t>(length), file) != static_cast<size_t>(length)) {
            result = eErrorCodeIO;
            break;
        }
        if (cipher) {
            cipher->setIV(kZeroIV);
            cipher->decrypt(record.get(), length, reinterpret_cast<uint8_t*>(text.get()));
        } else {
            std::memcpy(text.get(), record.get(), static_cast<size_t>(length));
        }
        text[length] = '\0';
        std::printf("%s", text.get());
    }
    std::fclose(file);
    return result;
}

void hexDumpToLog(const uint8_t* data, int length, int baseOffset) {
    static std::mutex dumpMutex;
    std::lock_guard<std::mutex> lock(dumpMutex);
    Logger& log = logger();
    log.log(Logger::kLevelInfo, "HEX DUMP: %d %d", baseOffset, length);
    if (data == nullptr) {
        return;
    }
    for (int i = 0; i < length; i += kHexBytesPerLine) {
        const int count = std::min(kHexBytesPerLine, length - i);
        const uint32_t offset = static_cast<uint32_t>(baseOffset) + static_cast<uint32_t>(i);
        char line[128];
        int at = std::snprintf(line, sizeof(line), "[%04X:%04X] ", offset >> 16, offset & 0xFFFF);
        for (int j = 0; j < count; ++j) {
            at += std::snprintf(line + at, sizeof(line) - static_cast<size_t>(at), "%02X%s", data[i + j],
                                j == 7 && j + 1 < count ? "-" : " ");
        }
        while (at < kHexColumns) {
            line[at++] = ' ';
        }
        line[at++] = '|';
        for (int j = 0; j < count; ++j) {
            if (j == 8) {
                line[at++] = ' ';
            }
            const uint8_t c = data[i + j];
            line[at++] = c >= 0x20 && c <= 0x7E ? static_cast<char>(c) : '.';
        }
        line[at++] = '|';
        line[at] = '\0';
        log.log(Logger::kLevelInfo, "%s", line);
    }
}

LogRateLimit::LogRateLimit(uint32_t intervalMs) : mIntervalMs(intervalMs) {
    Logger::getInstance().addLimit(this);
}

LogRateLimit::~LogRateLimit() {
    Logger::getInstance().removeLimit(this);
}

} // namespace PLX
