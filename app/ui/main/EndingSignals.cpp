#include "app/ui/main/EndingSignals.h"

#include "app/ui/main/UINotifications.h"
#include "source/Utils/Logger.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

namespace {

constexpr int kEndingSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The pipe's two ends, made once and kept for the life of the process: a handler may run at any moment, even while
// the watcher goes away.
int gPipe[2] = {-1, -1};

// Only async-signal-safe work: one write, errno kept for the code the signal interrupted.
void onEndingSignal(int number) {
    const int saved = errno;
    const char byte = static_cast<char>(number);
    [[maybe_unused]] const ssize_t written = ::write(gPipe[1], &byte, 1);
    errno = saved;
}

bool setHandlers(void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = handler == SIG_DFL ? 0 : SA_RESTART;
    for (const int number : kEndingSignals) {
        if (::sigaction(number, &action, nullptr) != 0) {
            return false;
        }
    }
    return true;
}

} // namespace

EndingSignals::EndingSignals() {
    if (gPipe[0] < 0 && ::pipe2(gPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        std::fprintf(stderr, "nimbra: the ending signals cannot be watched (pipe: %s)\n", std::strerror(errno));
        return;
    }
    if (!setHandlers(onEndingSignal)) {
        std::fprintf(stderr, "nimbra: the ending signals cannot be watched (sigaction: %s)\n", std::strerror(errno));
        setHandlers(SIG_DFL);
        return;
    }
    mNotifier = new QSocketNotifier(gPipe[0], QSocketNotifier::Read, this);
    connect(mNotifier, &QSocketNotifier::activated, this, [this] { onSignal(); });
}

EndingSignals::~EndingSignals() {
    if (mNotifier != nullptr) {
        setHandlers(SIG_DFL);
    }
}

void EndingSignals::onSignal() {
    char numbers[64];
    ssize_t got = 0;
    while ((got = ::read(gPipe[0], numbers, sizeof(numbers))) > 0) {
        for (ssize_t i = 0; i < got; ++i) {
            PLX::Logger::getInstance().log(PLX::Logger::kLevelWarning, "SIGNAL %d: ENDING AS QUIT DOES.",
                                           static_cast<int>(numbers[i]));
            if (mReceived++ == 0) {
                postShortcutCommandQ();
            } else {
                QCoreApplication::quit();
            }
        }
    }
}
