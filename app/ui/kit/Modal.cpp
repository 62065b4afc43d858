#include "app/ui/kit/Modal.h"

#include <QEventLoop>
#include <QPointer>
#include <QWidget>

#include <vector>

namespace kit {

namespace {

struct Run {
    QEventLoop* loop;
    int response;
};

std::vector<Run>& runs() {
    static std::vector<Run> list;
    return list;
}

} // namespace

int Modal::run(QWidget* window) {
    QEventLoop loop;
    runs().push_back({&loop, 0});
    QPointer<QWidget> watched(window);
    const auto connection = QObject::connect(window, &QObject::destroyed, &loop, &QEventLoop::quit);
    window->setWindowModality(Qt::ApplicationModal);
    window->show();
    window->raise();
    window->activateWindow();
    loop.exec();
    QObject::disconnect(connection);
    const int response = runs().back().response;
    runs().pop_back();
    if (watched != nullptr) {
        watched->setWindowModality(Qt::NonModal);
    }
    return watched != nullptr ? response : 0;
}

void Modal::stop(int response) {
    if (runs().empty()) {
        return;
    }
    runs().back().response = response;
    QMetaObject::invokeMethod(runs().back().loop, &QEventLoop::quit, Qt::QueuedConnection);
}

bool Modal::isRunning() {
    return !runs().empty();
}

} // namespace kit
