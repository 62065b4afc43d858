#include "source/Utils/PooledThread.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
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
// The process's exit, when nothing ended the cache before, ends the parked threads and joins them, but does not wait
// for a body still running: its owner was never stopped (a store that lives as long as the process).
constexpr auto kExitWait = std::chrono::milliseconds(0);

// A cached thread's mailbox: the next body is handed over here.
struct Worker {
    std::mutex mutex;
    std::condition_variable wake;
    std::shared_ptr<PooledThread::Run> run;
    // Set by the process's end on a parked worker it took out of the cache: the thread ends instead of waiting.
    bool leave = false;
    // The thread's handle, under the cache's mutex; moved to the cache's ended list when the thread leaves.
    std::thread thread;
};

class ThreadCache {
public:
    static ThreadCache& instance() {
        // Never destroyed: threads the process's end did not wait for may still use it.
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

    // A new thread for the body. Threads that left the cache since the last start are joined here, outside the
    // lock: each is past its last use of the cache and only finishing its way out.
    void spawn(std::shared_ptr<PooledThread::Run> run);

    // False when the cache is full or the process is ending: the thread ends instead.
    bool park(const std::shared_ptr<Worker>& worker) {
        std::lock_guard<std::mutex> lock(mMutex);
        if (mEnding || mParked.size() >= kMaxParked) {
            retireLocked(*worker);
            return false;
        }
        mParked.push_back(worker);
        return true;
    }

    // True when the worker was still parked and is now out of the cache: no start can hand it a body any more, and
    // its thread ends.
    bool leave(const std::shared_ptr<Worker>& worker) {
        std::lock_guard<std::mutex> lock(mMutex);
        const auto found = std::find(mParked.begin(), mParked.end(), worker);
        if (found == mParked.end()) {
            return false;
        }
        mParked.erase(found);
        retireLocked(*worker);
        return true;
    }

    bool endAll(std::chrono::milliseconds within);

private:
    // Every process that makes threads here ends them at its exit (if nothing did before), ahead of OpenSSL's own
    // clean-up, which a thread still on its way out (running OpenSSL's per-thread clean-up) would race with. OpenSSL
    // adds its clean-up to the exit handlers when it is first set up, and exit runs them last added first: setting it
    // up here, before adding this end, puts the end first. A child forked from the process has none of its threads
    // and leaves the cache alone.
    ThreadCache() : mProcess(getpid()) {
        // (An option OpenSSL acts on: with none, a set-up already under way returns early, before the clean-up
        // is added.)
        OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
        std::atexit([] {
            ThreadCache& cache = instance();
            if (getpid() == cache.mProcess) {
                cache.endAll(kExitWait);
            }
        });
    }

    // The thread of the worker ends: its handle waits in the ended list for a join.
    void retireLocked(Worker& worker) {
        mEnded.push_back(std::move(worker.thread));
        --mLive;
        mGone.notify_all();
    }

    std::mutex mMutex;
    std::condition_variable mGone;
    std::vector<std::shared_ptr<Worker>> mParked;
    std::vector<std::thread> mEnded;
    size_t mLive = 0;
    bool mEnding = false;
    const pid_t mProcess;
};

// Runs the body and parks the thread before the body's end is told, so that a start right after a join finds
// this thread waiting. False when the thread is to end.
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
        const auto handed = [&] { return worker->run != nullptr || worker->leave; };
        if (!worker->wake.wait_for(lock, kIdleLifetime, handed)) {
            lock.unlock();
            if (ThreadCache::instance().leave(worker)) {
                return;
            }
            // A start or the process's end took this worker out of the cache just as the wait ended: its body or
            // its leave is on the way.
            lock.lock();
            worker->wake.wait(lock, handed);
        }
        if (worker->run == nullptr) {
            return;
        }
        run = std::move(worker->run);
    }
}

void ThreadCache::spawn(std::shared_ptr<PooledThread::Run> run) {
    std::vector<std::thread> ended;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        auto worker = std::make_shared<Worker>();
        // Made under the lock: the thread parks or leaves only after its handle is in place.
        worker->thread = std::thread(workerMain, worker, std::move(run));
        ++mLive;
        ended.swap(mEnded);
    }
    for (std::thread& thread : ended) {
        thread.join();
    }
}

bool ThreadCache::endAll(std::chrono::milliseconds within) {
    std::vector<std::shared_ptr<Worker>> parked;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mEnding = true;
        parked.swap(mParked);
        for (const std::shared_ptr<Worker>& worker : parked) {
            retireLocked(*worker);
        }
    }
    for (const std::shared_ptr<Worker>& worker : parked) {
        {
            std::lock_guard<std::mutex> lock(worker->mutex);
            worker->leave = true;
        }
        worker->wake.notify_one();
    }
    std::vector<std::thread> ended;
    bool all = false;
    {
        std::unique_lock<std::mutex> lock(mMutex);
        all = mGone.wait_for(lock, within, [this] { return mLive == 0; });
        ended.swap(mEnded);
    }
    for (std::thread& thread : ended) {
        thread.join();
    }
    return all;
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
        ThreadCache::instance().spawn(std::move(run));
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

bool PooledThread::endAll(std::chrono::milliseconds within) {
    return ThreadCache::instance().endAll(within);
}

bool PooledThread::isCurrent() const {
    return mRun != nullptr && mRun->runner.load() == std::this_thread::get_id();
}

} // namespace PLX
