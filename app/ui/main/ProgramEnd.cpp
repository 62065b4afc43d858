#include "app/ui/main/ProgramEnd.h"

#include "app/media/AudioCaptureAU.h"
#include "platform/dispatch/ProcessEnd.h"
#include "source/Utils/CentralStore.h"
#include "source/Utils/Logger.h"
#include "source/Utils/PooledThread.h"

#include <chrono>

namespace {

// Blocks and bodies still running at the end belong to work that was stopped and only has to return.
constexpr std::chrono::seconds kEndWait(5);

} // namespace

void endProgramThreads() {
    // The queues' blocks may still end sessions' threads and use the store, so the queues end first.
    if (!platform::dispatch::endThreads(kEndWait)) {
        PLX::Logger::getInstance().logError("QUEUE THREADS STILL RUNNING AT THE END");
    }
    // What lives as long as the process: the sound server's connection (its event loop's thread) and the central
    // store (its worker, a thread of the cache).
    media::AudioCaptureAU::sharedInstance().closeSoundServer();
    if (PLX::CentralStore* store = PLX::CentralStore::getInstance()) {
        store->stop();
    }
    if (!PLX::PooledThread::endAll(kEndWait)) {
        PLX::Logger::getInstance().logError("POOLED THREADS STILL RUNNING AT THE END");
    }
}
