#include "platform/codec/DecoderThread.h"

#include <sys/resource.h>
#include <unistd.h>

namespace platform::codec {

DecoderThread::~DecoderThread() {
    join();
}

void DecoderThread::start(std::function<void()> body) {
    mThread = std::thread([body = std::move(body)] {
        // Linux keeps a nice value per thread; raising one's own needs no privilege. Should it fail, the decoder
        // runs all the same.
        (void)setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), kNice);
        body();
    });
}

void DecoderThread::join() {
    if (mThread.joinable()) {
        mThread.join();
    }
}

} // namespace platform::codec
