// race_probe: hand-overs between threads of ours and the system libraries, for the suite's check that the
// ThreadSanitizer suppressions (cmake/tsan-suppressions.txt) hide none of ours (tests/platform/ThreadCheckerTest.cpp).
//
//   race_probe mainloop   a libpulse threaded main loop made on one thread is locked on another, its pointer passed
//                         through a relaxed atomic, an order the checker does not see: a race it must report
//   race_probe toolkit    a buffer one thread writes is handed to Qt on another (kit::toolkitReads), in no order
//                         the checker sees: a race it must report
//   race_probe xconnect   X connections of ours opened on several threads at once (XConnection::connect) on
//                         $DISPLAY, XAUTHORITY unset: nothing to report
//   race_probe qtend      a Qt window on $DISPLAY with an icon too long for one plain X request, then more mutex
//                         releases than the checker's clocks hold (it resets them all), then the application's end,
//                         which closes Qt's X connection: nothing to report, and an end
//
// Exit status 0 once done; a ThreadSanitizer build halts with its own status at a report.

#include "app/ui/kit/HandOver.h"
#include "platform/graphics/XConnection.h"

#include <pulse/thread-mainloop.h>

#include <QApplication>
#include <QIcon>
#include <QPixmap>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace {

template <typename T> T* waitFor(const std::atomic<T*>& published) {
    T* value = nullptr;
    while ((value = published.load(std::memory_order_relaxed)) == nullptr) {
        std::this_thread::yield();
    }
    return value;
}

int mainloop() {
    std::atomic<pa_threaded_mainloop*> published{nullptr};
    std::thread maker([&] { published.store(pa_threaded_mainloop_new(), std::memory_order_relaxed); });
    std::thread user([&] {
        pa_threaded_mainloop* loop = waitFor(published);
        pa_threaded_mainloop_lock(loop);
        pa_threaded_mainloop_unlock(loop);
    });
    maker.join();
    user.join();
    pa_threaded_mainloop_free(published.load());
    return 0;
}

int toolkit() {
    std::vector<unsigned char> pixels(4096);
    std::atomic<unsigned char*> published{nullptr};
    std::thread painter([&] {
        std::memset(pixels.data(), 0x80, pixels.size());
        published.store(pixels.data(), std::memory_order_relaxed);
    });
    std::thread copier([&] { kit::toolkitReads(waitFor(published), pixels.size()); });
    painter.join();
    copier.join();
    return 0;
}

int xconnect() {
    unsetenv("XAUTHORITY");
    std::atomic<int> failed{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&failed] {
            int screen = 0;
            xcb_connection_t* connection = platform::XConnection::connect(nullptr, &screen);
            failed += xcb_connection_has_error(connection) != 0 ? 1 : 0;
            xcb_disconnect(connection);
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    return failed == 0 ? 0 : 1;
}

int qtend(int argc, char** argv) {
    QApplication application(argc, argv);
    QWidget window;
    // 512 x 512 pixels of icon exceed the largest request without BIG-REQUESTS, so that Qt's property change asks
    // libxcb for the longest request it may send.
    QPixmap icon(512, 512);
    icon.fill(Qt::darkCyan);
    window.setWindowIcon(QIcon(icon));
    window.resize(320, 200);
    window.show();
    // The checker counts releases in 255 slots of 16,383 each and resets every clock once all are used.
    constexpr long kReleases = 4'500'000;
    std::mutex mutex;
    for (long i = 0; i < kReleases; ++i) {
        mutex.lock();
        mutex.unlock();
    }
    QTimer::singleShot(0, &application, &QApplication::quit);
    return application.exec();
}

} // namespace

int main(int argc, char** argv) {
    const char* probe = argc == 2 ? argv[1] : "";
    if (std::strcmp(probe, "mainloop") == 0) {
        return mainloop();
    }
    if (std::strcmp(probe, "toolkit") == 0) {
        return toolkit();
    }
    if (std::strcmp(probe, "xconnect") == 0) {
        return xconnect();
    }
    if (std::strcmp(probe, "qtend") == 0) {
        return qtend(argc, argv);
    }
    std::fprintf(stderr, "usage: race_probe mainloop|toolkit|xconnect|qtend\n");
    return 2;
}
