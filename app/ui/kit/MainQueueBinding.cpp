#include "app/ui/kit/MainQueueBinding.h"

#include "platform/dispatch/MainLoop.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include <atomic>
#include <mutex>

namespace kit {

namespace {

const QEvent::Type kDrainEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

// Lives on the GUI thread and drains the main queue whenever the waker has posted it an event.
class DrainReceiver final : public QObject {
public:
    explicit DrainReceiver(std::atomic<bool>& pending) : mPending(pending) {}

    bool event(QEvent* event) override {
        if (event->type() != kDrainEvent) {
            return QObject::event(event);
        }
        // Cleared before the drain: a block queued during it posts a new event rather than waiting unseen.
        mPending.store(false);
        platform::dispatch::drainMainQueue();
        return true;
    }

private:
    std::atomic<bool>& mPending;
};

} // namespace

// What the waker reaches from other threads; the receiver pointer is cleared under the lock before the receiver
// goes, because a replaced waker may still be running on a posting thread.
struct MainQueueBinding::Shared {
    std::mutex mutex;
    QObject* receiver = nullptr;
    std::atomic<bool> pending{false};
};

MainQueueBinding::MainQueueBinding() : mShared(std::make_shared<Shared>()) {
    mReceiver = std::make_unique<DrainReceiver>(mShared->pending);
    mShared->receiver = mReceiver.get();
    platform::dispatch::setMainQueueWaker([shared = mShared] {
        // One drain event at a time is enough: the drain runs every block queued before it starts.
        if (shared->pending.exchange(true)) {
            return;
        }
        std::lock_guard lock(shared->mutex);
        if (shared->receiver != nullptr) {
            QCoreApplication::postEvent(shared->receiver, new QEvent(kDrainEvent));
        }
    });
    // Blocks queued before the binding existed are drained by the first turn of the loop.
    mShared->pending.store(true);
    QCoreApplication::postEvent(mReceiver.get(), new QEvent(kDrainEvent));
}

MainQueueBinding::~MainQueueBinding() {
    platform::dispatch::setMainQueueWaker({});
    {
        std::lock_guard lock(mShared->mutex);
        mShared->receiver = nullptr;
    }
    mReceiver.reset();
}

} // namespace kit
