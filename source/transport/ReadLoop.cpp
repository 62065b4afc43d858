#include "source/transport/ReadLoop.h"

#include "source/Utils/Clock.h"
#include "source/Utils/ErrorCode.h"
#include "source/Utils/Logger.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <poll.h>
#include <sys/eventfd.h>
#include <system_error>
#include <unistd.h>

namespace PLX {

ReadLoop::~ReadLoop() {
    stop();
}

int ReadLoop::start(Source* source, const char* owner, int bufferSize, uint8_t* buffer, uint32_t idleLimitMs) {
    if (source == nullptr || bufferSize < 1) {
        return eErrorCodeInvalid;
    }
    if (mThread.joinable()) {
        return eErrorCodeBusy;
    }
    mOwner = owner != nullptr ? owner : "ReadLoop";
    mWakeDescriptor = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    mExternalBuffer = buffer != nullptr;
    mBuffer = mExternalBuffer ? buffer : new (std::nothrow) uint8_t[static_cast<size_t>(bufferSize)];
    if (mWakeDescriptor < 0 || mBuffer == nullptr) {
        stop();
        return eErrorCodeNoMem;
    }
    mSource = source;
    mCapacity = bufferSize;
    mOffset = 0;
    mSize = 0;
    mIdleLimitMs = idleLimitMs;
    // Counted from here rather than from the thread's first pass, so that silence is measured from start.
    mLastRead = uptimeMs();
    mRunning = true;
    try {
        mThread.start([this] { run(); });
    } catch (const std::system_error&) {
        stop();
        return eErrorCodeNoMem;
    }
    return eErrorCodeSuccess;
}

void ReadLoop::stop() {
    mRunning = false;
    wake();
    if (mThread.joinable()) {
        if (mThread.isCurrent()) {
            // A hook stopping its own loop: the loop ends after the hook returns; its resources go with the next stop.
            return;
        }
        mThread.join();
    }
    if (mWakeDescriptor >= 0) {
        ::close(mWakeDescriptor);
        mWakeDescriptor = -1;
    }
    if (!mExternalBuffer) {
        delete[] mBuffer;
    }
    mBuffer = nullptr;
    mExternalBuffer = false;
    mCapacity = 0;
    mOffset = 0;
    mSize = 0;
    mSource = nullptr;
}

void ReadLoop::wake() {
    if (mWakeDescriptor >= 0) {
        const uint64_t one = 1;
        // A full counter already wakes the loop, so a refused write changes nothing.
        [[maybe_unused]] const ssize_t written = ::write(mWakeDescriptor, &one, sizeof(one));
    }
}

int ReadLoop::waitReadable(int milliseconds) {
    pollfd entries[2] = {{mSource->readDescriptor(), POLLIN, 0}, {mWakeDescriptor, POLLIN, 0}};
    const int ready = ::poll(entries, 2, milliseconds);
    if (ready == 0 || (ready < 0 && errno == EINTR)) {
        return eErrorCodeTimeout;
    }
    if (ready < 0 || (entries[0].revents & POLLNVAL) != 0) {
        return eErrorCodeEof;
    }
    if (entries[1].revents != 0) {
        uint64_t count;
        [[maybe_unused]] const ssize_t taken = ::read(mWakeDescriptor, &count, sizeof(count));
        return 1;
    }
    // An error or hang-up counts as readable: the read that follows reports it.
    return eErrorCodeSuccess;
}

void ReadLoop::fail(int error) {
    mRunning = false;
    mSource->onReadLoopError(error);
}

void ReadLoop::deliver(int received) {
    mSize += received;
    int consumed = 0;
    mSource->onReadLoopData(mBuffer + mOffset, mSize, &consumed);
    if (consumed > mSize) {
        logger().log(Logger::kLevelError, "%s: DATA ERROR. (RET=%d, OFFSET=%d, DATA_SIZE=%d)", mOwner.c_str(), consumed,
                     mOffset, mSize);
        fail(eErrorCodeFault);
    } else if (consumed < 0) {
        logger().log(Logger::kLevelError, "%s: DATA ERROR. (%d)", mOwner.c_str(), consumed);
        fail(consumed);
    } else if (consumed > 0) {
        mOffset += consumed;
        mSize -= consumed;
        if (mSize == 0) {
            mOffset = 0;
        } else if (mOffset >= mSize) {
            // The consumed prefix is at least as long as the rest, so the two ranges cannot overlap.
            std::memcpy(mBuffer, mBuffer + mOffset, static_cast<size_t>(mSize));
            mOffset = 0;
        }
    }
}

void ReadLoop::run() {
    logger().log(Logger::kLevelInfo, "%s: RUNLOOP BEGIN. (OFFSET=%d, DATA_SIZE=%d)", mOwner.c_str(), mOffset, mSize);
    while (mRunning.load()) {
        if (mOffset + mSize == mCapacity) {
            if (mOffset == 0) {
                // A full buffer the connection took nothing from can never make progress.
                logger().log(Logger::kLevelError, "%s: DATA ERROR. (%d)", mOwner.c_str(), eErrorCodeOverflow);
                fail(eErrorCodeOverflow);
                break;
            }
            // The front is free: a packet that starts in the rest may need the whole buffer.
            std::memmove(mBuffer, mBuffer + mOffset, static_cast<size_t>(mSize));
            mOffset = 0;
        }
        if (!mSource->hasPending()) {
            const int waited = waitReadable(kWaitMs);
            if (!mRunning.load() || waited == 1) {
                continue;
            }
            if (waited == eErrorCodeTimeout) {
                if (uptimeMs() - mLastRead >= mIdleLimitMs) {
                    mSource->onReadLoopIdle();
                    mLastRead = uptimeMs();
                }
                continue;
            }
            if (waited != eErrorCodeSuccess) {
                logger().log(Logger::kLevelError, "%s: ERROR. (EOF)", mOwner.c_str());
                fail(waited);
                continue;
            }
        }
        const int received = mSource->readOnce(mBuffer + mOffset + mSize, mCapacity - mOffset - mSize);
        mLastRead = uptimeMs();
        if (received > 0) {
            deliver(received);
        } else if (received == 0 || received == eErrorCodeTryAgain) {
            // Nothing complete arrived yet (a TLS record in pieces, a spurious wake-up): not the end of the stream.
            continue;
        } else if (received == eErrorCodeEof) {
            logger().log(Logger::kLevelError, "%s: RECV ERROR. (EOF)", mOwner.c_str());
            fail(eErrorCodeEof);
        } else {
            logger().log(Logger::kLevelError, "%s: RECV ERROR. (%d)", mOwner.c_str(), received);
            fail(received);
        }
    }
    logger().log(Logger::kLevelInfo, "%s: RUNLOOP END.", mOwner.c_str());
}

} // namespace PLX
