#include "platform/codec/DecoderThread.h"

#include <sys/resource.h>
#include <unistd.h>

#include <system_error>

namespace platform::codec {

DecoderThread::~DecoderThread() {
    join();
}

bool DecoderThread::start(std::function<void()> body) {
    try {
        mThread = std::thread([body = std::move(body)] {
            // Linux keeps a nice value per thread; raising one's own needs no privilege. Should it fail, the
            // decoder runs all the same.
            (void)setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), kNice);
            body();
        });
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void DecoderThread::join() {
    if (mThread.joinable()) {
        mThread.join();
    }
}

} // namespace platform::codec
