#include "source/Utils/PooledThread.h"

#include <openssl/err.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace PLX {

// One start's body and the wait for its end.
struct PooledThread::Run {
    std::function<void()> body;
    // Set by the running thread before the body starts.
    std::atomic<std::thread::id> runner{};
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
};

namespace {

// A parked thread returns to the system after this long without work.
constexpr auto kIdleLifetime = std::chrono::seconds(10);
// More threads than this ending their bodies at once return to the system rather than park.
constexpr size_t kMaxParked = 64;

// A cached thread's mailbox: the next body is handed over here.
struct Worker {
    std::mutex mutex;
    std::condition_variable wake;
    std::shared_ptr<PooledThread::Run> run;
};

class ThreadCache {
public:
    static ThreadCache& instance() {
        // Never destroyed: parked threads may still wait on it when the process ends.
        static ThreadCache* cache = new ThreadCache();
        return *cache;
    }

    // The most recently parked worker (its stack is the likeliest to be warm), or none.
    std::shared_ptr<Worker> take() {
        std::lock_guard<std::mutex> lock(mMutex);
        if (mParked.empty()) {
            return nullptr;
        }
        std::shared_ptr<Worker> worker = std::move(mParked.back());
        mParked.pop_back();
        return worker;
    }

    // False when the cache is full: the thread ends instead.
    bool park(const std::shared_ptr<Worker>& worker) {
        std::lock_guard<std::mutex> lock(mMutex);
        if (mParked.size() >= kMaxParked) {
            return false;
        }
        mParked.push_back(worker);
        return true;
    }

    // True when the worker was still parked and is now out of the cache: no start can hand it a body any more.
    bool leave(const std::shared_ptr<Worker>& worker) {
        std::lock_guard<std::mutex> lock(mMutex);
        const auto found = std::find(mParked.begin(), mParked.end(), worker);
        if (found == mParked.end()) {
            return false;
        }
        mParked.erase(found);
        return true;
    }

private:
    std::mutex mMutex;
    std::vector<std::shared_ptr<Worker>> mParked;
};

// Runs the body and parks the thread before the body's end is told, so that a start right after a join finds
// this thread waiting. False when the cache is full and the thread is to end.
bool execute(PooledThread::Run& run, const std::shared_ptr<Worker>& worker) {
    run.runner = std::this_thread::get_id();
    run.body();
    // What the body captured goes now, on its own thread, not whenever the next body replaces it.
    run.body = nullptr;
    // OpenSSL keeps its error queue per thread: the next body starts with an empty one, as on a new thread.
    ERR_clear_error();
    const bool parked = ThreadCache::instance().park(worker);
    {
        std::lock_guard<std::mutex> lock(run.mutex);
        run.done = true;
    }
    run.ended.notify_all();
    return parked;
}

void workerMain(std::shared_ptr<Worker> worker, std::shared_ptr<PooledThread::Run> run) {
    for (;;) {
        const bool parked = execute(*run, worker);
        run.reset();
        if (!parked) {
            return;
        }
        std::unique_lock<std::mutex> lock(worker->mutex);
        if (!worker->wake.wait_for(lock, kIdleLifetime, [&] { return worker->run != nullptr; })) {
            lock.unlock();
            if (ThreadCache::instance().leave(worker)) {
                return;
            }
            // A start took this worker out of the cache just as the wait ended: its body is on the way.
            lock.lock();
            worker->wake.wait(lock, [&] { return worker->run != nullptr; });
        }
        run = std::move(worker->run);
    }
}

} // namespace

PooledThread::~PooledThread() {
    if (!joinable()) {
        return;
    }
    if (isCurrent()) {
        mRun.reset();
        return;
    }
    join();
}

void PooledThread::start(std::function<void()> body) {
    if (joinable()) {
        throw std::logic_error("PooledThread: already started");
    }
    auto run = std::make_shared<Run>();
    run->body = std::move(body);
    // In place before the body can run, since the body may look at this object.
    mRun = run;
    if (std::shared_ptr<Worker> worker = ThreadCache::instance().take()) {
        {
            std::lock_guard<std::mutex> lock(worker->mutex);
            worker->run = std::move(run);
        }
        worker->wake.notify_one();
        return;
    }
    try {
        std::thread(workerMain, std::make_shared<Worker>(), std::move(run)).detach();
    } catch (...) {
        mRun.reset();
        throw;
    }
}

void PooledThread::join() {
    if (!mRun) {
        return;
    }
    {
        std::unique_lock<std::mutex> lock(mRun->mutex);
        mRun->ended.wait(lock, [this] { return mRun->done; });
    }
    mRun.reset();
}

bool PooledThread::isCurrent() const {
    return mRun != nullptr && mRun->runner.load() == std::this_thread::get_id();
}

} // namespace PLX
