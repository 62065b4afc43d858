#pragma once

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <memory>
#include <mutex>

namespace PLX {

class AESCFB;
class LogRateLimit;

// The one process-wide log of the library and the application around it. A record is one line: local date and
// time with milliseconds, a level letter, a two-letter category and the text:
//     "20240131 14:05:09.123 I NR TCPClient 0x5581...: CONNECTED."
// Lines go to a rotating set of files in one folder and, when echo is on, to standard output. In a file each
// line is a record of a 2-byte big-endian length and the line, the line enciphered with AES-256-CFB from an
// all-zero IV (restarted for every record) when a key was given. Current file "<dir><name>.<i>.last.log",
// finished files "<dir><name>.<i>.log". An optional logger.conf (JSON) in the folder may set LOG_LEVEL (0 to 8),
// FILE_COUNT (2 or more) and FILE_SIZE (262144 or more).
//
// Any thread may log. Formats are printf formats: text from outside (a user's entry, a peer's data) goes in only
// as the argument of a "%s", never as the format. No caller ever passes a secret (a login code, a proof, a
// session key, a key password, an account) to the logger, in the format or in an argument.
class Logger {
public:
    // Levels of log(); the letters " MACEWNIDV" stand for 0 to 9. The library logs failures at kLevelError,
    // warnings at kLevelWarning, progress at kLevelInfo and verbose detail (keep-alive traffic) at kLevelVerbose.
    static constexpr int kLevelNone = 0;
    static constexpr int kLevelEmergency = 1;
    static constexpr int kLevelAlert = 2;
    static constexpr int kLevelCritical = 3;
    static constexpr int kLevelError = 4;
    static constexpr int kLevelWarning = 5;
    static constexpr int kLevelNotice = 6;
    static constexpr int kLevelInfo = 7;
    static constexpr int kLevelDebug = 8;
    static constexpr int kLevelVerbose = 9;

    // User operations for logOp, written by name ("CONNECT", "PIN-CODE", ...).
    enum Operation {
        eOpNop,
        eOpBookmark,
        eOpUnbookmark,
        eOpConnect,
        eOpPinCode,
        eOpDisconnect,
        eOpPlay,
        eOpStop,
        eOpPause,
        eOpResume,
        eOpMute,
        eOpUnmute,
        eOpFullScreen,
        eOpAutoLayout,
        eOpRemoteView,
        eOpRemoteViewSnapshot,
        eOpRemoteViewCopy,
        eOpContentSharing,
        eOpContentSharingTabScreen,
        eOpContentSharingTabWindow,
        eOpContentSharingSelect,
        eOpContentSharingClick,
        eOpContentSharingDoubleClick,
        eOpModerator,
        eOpModeratorMute,
        eOpModeratorMuteAll,
        eOpModeratorUnmute,
        eOpModeratorPlay,
        eOpModeratorStop,
        eOpModeratorStopAll,
        eOpModeratorPause,
        eOpModeratorPauseAll,
        eOpModeratorResume,
        eOpModeratorLock,
        eOpModeratorUnlock,
        eOpModeratorEnableRemoteView,
        eOpModeratorDisableRemoteView,
        eOpKickOut,
        eOpKickOutAll,
        eOpSearch,
        eOpSearchEnter,
        eOpSearchCancel,
        eOpQuickLink,
        eOpControlPanelHide,
        eOpControlPanelExpand,
        eOpCount
    };

    // States for logState, written by name ("CONNECTED", "LOGGED-IN", ...).
    enum State {
        eStateNone,
        eStateOffline,
        eStateStandby,
        eStateConnecting,
        eStateConnected,
        eStateLoggedIn,
        eStateLoggedOut,
        eStateProjecting,
        eStatePaused,
        eStateStopped,
        eStateDisconnecting,
        eStateDisconnected,
        eStateCount
    };

    static constexpr int kMaxNameLength = 31;
    static constexpr int kMaxDirectoryLength = 255;
    static constexpr int kMaxKeyLength = 32;
    static constexpr int kDefaultLevel = 5;
    static constexpr int kDefaultFileCount = 5;
    static constexpr int kDefaultFileSize = 1048576;
    static constexpr int kMinFileCount = 2;
    static constexpr int kMinFileSize = 262144;
    static constexpr int kMaxConfigLevel = 8;
    static constexpr int kMaxConfigSize = 4095;
    // A formatted message and a formatted line each hold at most kLineBufferSize - 1 characters; longer lines
    // are cut (and then lack their final "\n").
    static constexpr int kLineBufferSize = 8191;
    // The largest record printLogFile accepts.
    static constexpr int kMaxRecordLength = 8192;

    static Logger& getInstance();

    bool isOpen();
    // name: 1 to 31 characters, or null for no file (lines then only reach standard output); directory: 1 to 255
    // characters ending in "/", or null for the working directory; key: keyLength (up to 32) bytes, padded with
    // zeros, or null / keyLength 0 for records in the clear; level: the threshold of log(); echo: non-zero copies
    // every line to standard output. 0; eErrorCodeInvalid for a bad name, directory or key length;
    // eErrorCodeAccess when the current file cannot be opened (the logger then goes on without a file).
    int open(const char* name, const char* directory, const uint8_t* key, int keyLength, int level, int echo);
    // Writes the end banner and closes the file.
    void close();
    void setLogLevel(int level); // 0 to 9; any other value is refused
    int getLogLevel();
    int getFileCount();
    int getFileSize();

    // Category "OP": a user operation by its name, and optionally a message.
    void logOp(int operation);
    void logOp(int operation, const char* format, ...) __attribute__((format(printf, 3, 4)));
    // Category "CA": a call into the library.
    void logApi(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Category "CB": a callback out of the library, e.g. "DataChannel::Listener::onDataChannelHandshakeDone() %p".
    void logCallback(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Category "ST": a state by its name, and optionally a message.
    void logState(int state);
    void logState(int state, const char* format, ...) __attribute__((format(printf, 3, 4)));
    // Categories "ER" and "WN".
    void logError(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void logWarning(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Category "NR": written only when level (0 to 9) is at or below the threshold. The records of the other
    // categories are always written.
    void log(int level, const char* format, ...) __attribute__((format(printf, 3, 4)));
    // logWarning and log for a line that someone outside can repeat at will: written at most once per interval of
    // the limit, with the count of the repeats held back written once the interval is over (LogRateLimit.h). True
    // when the line was written now (lines that belong to it may follow), false when it was only counted.
    bool logWarningLimited(LogRateLimit& limit, const char* format, ...) __attribute__((format(printf, 3, 4)));
    bool logLimited(LogRateLimit& limit, int level, const char* format, ...) __attribute__((format(printf, 4, 5)));
    // logApi and logCallback for those a peer's message sets off.
    bool logApiLimited(LogRateLimit& limit, const char* format, ...) __attribute__((format(printf, 3, 4)));
    bool logCallbackLimited(LogRateLimit& limit, const char* format, ...) __attribute__((format(printf, 3, 4)));

    // Prints every record of a log file to standard output, deciphered with key when keyLength > 0. 0;
    // eErrorCodeAccess when the file cannot be opened; eErrorCodeIO for a record cut short; eErrorCodeInvalid
    // for a record length outside 1 to kMaxRecordLength.
    static int printLogFile(const char* path, const uint8_t* key, int keyLength);

private:
    friend class LogRateLimit;

    Logger();
    ~Logger();
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    // Takes the mutex, formats the message and writes "<time> <letter> <category> [<name> ]<message>".
    void logFormatted(const char* letter, const char* category, const char* name, const char* format, va_list arguments)
        __attribute__((format(printf, 5, 0)));
    // The same through a limit: the line is written, or only counted.
    bool logThrough(LogRateLimit& limit, const char* letter, const char* category, const char* format,
                    va_list arguments) __attribute__((format(printf, 5, 0)));
    void addLimit(LogRateLimit* limit);
    void removeLimit(LogRateLimit* limit);

    // The steps below run with the mutex held.
    void formatMessage(const char* format, va_list arguments) __attribute__((format(printf, 2, 0)));
    void closeFile();
    void loadConfig();
    const char* getTimestamp();
    void logBegin();
    void logEnd();
    // Writes the counts of the limits whose interval is over (every count with all), then the line.
    void writeLine(const char* letter, const char* category, const char* text, const char* more);
    void writeHeldCounts(bool all);
    void writeHeldCount(LogRateLimit& limit);
    void writeLineNow(const char* letter, const char* category, const char* text, const char* more);
    int writeRecord();
    int rotate();
    int openCurrent();
    void echo();

    std::mutex mMutex;
    char mDirectory[kMaxDirectoryLength + 1] = {};
    char mName[kMaxNameLength + 1] = {};
    char mCurrentPath[kMaxDirectoryLength + kMaxNameLength + 32] = {};
    int mFileCount = kDefaultFileCount;
    int mFileSize = kDefaultFileSize;
    int mIndex = 0;
    int64_t mCurrentSize = 0;
    int mFile = -1;
    uint8_t mKey[kMaxKeyLength] = {};
    int mKeyLength = 0;
    // Written under the mutex, read without it: a levelled line below the threshold costs no lock.
    std::atomic<int> mLevel{kDefaultLevel};
    bool mEcho = true;
    char mTimestamp[32] = {};
    char mTimestampMs[32] = {};
    std::unique_ptr<AESCFB> mCipher;
    char mMessage[kLineBufferSize] = {};
    char mLine[kLineBufferSize] = {};
    int mLineLength = 0;
    uint8_t mRecord[2 + kLineBufferSize] = {};
    // The registered limits, and how many of them hold back a count.
    LogRateLimit* mLimits = nullptr;
    int mLimitsHolding = 0;
};

// The process's logger: every file of the library writes through this one accessor.
inline Logger& logger() {
    return Logger::getInstance();
}

// Dumps bytes as levelled lines at kLevelInfo: a "HEX DUMP: <offset> <length>" line, then per 16 bytes
// "[HHHH:LLLL] " (the absolute offset's high and low 16 bits), the bytes in hex padded to 60 columns and the
// printable characters between bars. The lines of one dump are kept together against other dumps.
void hexDumpToLog(const uint8_t* data, int length, int baseOffset);

} // namespace PLX
