#pragma once

#include <memory>

class QObject;

namespace kit {

// Joins the dispatch main queue to the Qt event loop: while a binding exists, every block queued on the main queue
// makes the Qt loop drain the queue on the GUI thread, so Queue::main() blocks and widget work run on the same
// thread. Made once by the program's start-up after the QApplication; destroyed before it.
class MainQueueBinding {
public:
    MainQueueBinding();
    ~MainQueueBinding();
    MainQueueBinding(const MainQueueBinding&) = delete;
    MainQueueBinding& operator=(const MainQueueBinding&) = delete;

private:
    struct Shared;
    std::shared_ptr<Shared> mShared;
    std::unique_ptr<QObject> mReceiver;
};

} // namespace kit
