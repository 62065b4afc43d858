#pragma once

#include <functional>
#include <thread>

namespace platform::codec {

// The thread a decoder works on: it runs one body with its scheduling priority lowered (nice kNice), so that
// decoding a picture that came from another machine never takes a processor from the program's own threads, the
// window's above all. Codec contexts made on it start their helper threads (slices, conversion) from it, and those
// inherit the lower priority. Used like std::thread: start once, join once from another thread.
class DecoderThread {
public:
    static constexpr int kNice = 10;

    DecoderThread() = default;
    // Joins a thread still running.
    ~DecoderThread();
    DecoderThread(const DecoderThread&) = delete;
    DecoderThread& operator=(const DecoderThread&) = delete;

    // False when no thread can be made (the body never runs).
    bool start(std::function<void()> body);
    void join();
    bool joinable() const { return mThread.joinable(); }

private:
    std::thread mThread;
};

} // namespace platform::codec
