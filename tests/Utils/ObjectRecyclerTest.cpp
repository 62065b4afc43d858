#include "source/Utils/ObjectRecycler.h"

#include "source/Utils/ErrorCode.h"
#include "source/Utils/FaultLog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// What the tracked objects' destructors saw, in order.
struct DeletionLog {
    struct Entry {
        int id;
        std::thread::id thread;
    };
    std::mutex mutex;
    std::vector<Entry> entries;

    std::size_t size() {
        std::lock_guard<std::mutex> lock(mutex);
        return entries.size();
    }
    // Waits generously for the worker; the recycler promises "later", not "within".
    bool waitFor(std::size_t count) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (size() < count && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return size() >= count;
    }
};

class Tracked {
public:
    Tracked(DeletionLog& log, int id) : mLog(log), mId(id) {}
    virtual ~Tracked() {
        std::lock_guard<std::mutex> lock(mLog.mutex);
        mLog.entries.push_back({mId, std::this_thread::get_id()});
    }

private:
    DeletionLog& mLog;
    int mId;
};

// Deleted through the base class's virtual destructor, as a client session is.
class TrackedDerived : public Tracked {
public:
    TrackedDerived(DeletionLog& log, int id, bool* derivedGone) : Tracked(log, id), mDerivedGone(derivedGone) {}
    ~TrackedDerived() override { *mDerivedGone = true; }

private:
    bool* mDerivedGone;
};

TEST(ObjectRecycler, DeletesInOrderOnItsOwnThread) {
    DeletionLog log;
    bool derivedGone = false;
    PLX::ObjectRecycler<Tracked> recycler;
    ASSERT_EQ(recycler.open(), PLX::eErrorCodeSuccess);
    EXPECT_EQ(recycler.open(), PLX::eErrorCodeBusy);
    recycler.recycle(new Tracked(log, 1));
    recycler.recycle(nullptr);
    recycler.recycle(new TrackedDerived(log, 2, &derivedGone));
    recycler.recycle(new Tracked(log, 3));
    ASSERT_TRUE(log.waitFor(3));
    recycler.close();

    ASSERT_EQ(log.entries.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(log.entries[i].id, i + 1);
        EXPECT_NE(log.entries[i].thread, std::this_thread::get_id());
        EXPECT_EQ(log.entries[i].thread, log.entries[0].thread);
    }
    EXPECT_TRUE(derivedGone);
}

TEST(ObjectRecycler, CloseDeletesWhatIsStillQueued) {
    DeletionLog log;
    PLX::ObjectRecycler<Tracked> recycler;
    recycler.recycle(new Tracked(log, 1)); // not opened: the objects wait
    recycler.recycle(new Tracked(log, 2));
    EXPECT_EQ(log.size(), 0u);
    recycler.close();
    ASSERT_EQ(log.entries.size(), 2u);
    EXPECT_EQ(log.entries[0].id, 1);
    EXPECT_EQ(log.entries[1].id, 2);
    EXPECT_EQ(log.entries[1].thread, std::this_thread::get_id());

    // Opened again after close, it works as before.
    ASSERT_EQ(recycler.open(), PLX::eErrorCodeSuccess);
    recycler.recycle(new Tracked(log, 3));
    ASSERT_TRUE(log.waitFor(3));
    EXPECT_NE(log.entries[2].thread, std::this_thread::get_id());
}

TEST(ObjectRecycler, DestructorDeletesTheRest) {
    DeletionLog log;
    {
        PLX::ObjectRecycler<Tracked> recycler;
        recycler.recycle(new Tracked(log, 1));
    }
    EXPECT_EQ(log.size(), 1u);
}

// An object whose destructor closes the recycler that deletes it: refused with a fault line, no deadlock.
class ClosesItsRecycler {
public:
    explicit ClosesItsRecycler(PLX::ObjectRecycler<ClosesItsRecycler>* recycler, DeletionLog& log)
        : mRecycler(recycler), mLog(log) {}
    virtual ~ClosesItsRecycler() {
        mRecycler->close();
        std::lock_guard<std::mutex> lock(mLog.mutex);
        mLog.entries.push_back({0, std::this_thread::get_id()});
    }

private:
    PLX::ObjectRecycler<ClosesItsRecycler>* mRecycler;
    DeletionLog& mLog;
};

TEST(ObjectRecycler, CloseFromTheWorkerIsRefused) {
    std::mutex linesMutex;
    std::vector<std::string> lines;
    PLX::setFaultSink([&](int, const std::string& line) {
        std::lock_guard<std::mutex> lock(linesMutex);
        lines.push_back(line);
    });
    DeletionLog log;
    DeletionLog later;
    {
        PLX::ObjectRecycler<ClosesItsRecycler> recycler;
        ASSERT_EQ(recycler.open(), PLX::eErrorCodeSuccess);
        recycler.recycle(new ClosesItsRecycler(&recycler, log));
        ASSERT_TRUE(log.waitFor(1));
        // The worker still runs: a later object is deleted by it as usual.
        recycler.recycle(new ClosesItsRecycler(&recycler, later));
        ASSERT_TRUE(later.waitFor(1));
    }
    PLX::setFaultSink({});
    std::lock_guard<std::mutex> lock(linesMutex);
    ASSERT_EQ(lines.size(), 2u);
    for (const std::string& line : lines) {
        EXPECT_EQ(line.rfind("[E] ObjectRecycler", 0), 0u) << line;
    }
}

} // namespace
