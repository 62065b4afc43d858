#include "app/ui/kit/Modal.h"

#include <QEvent>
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

// Qt applies a modality change of a shown window only when it is next shown, and a window that is no longer modal
// in its own eyes never takes its block off the other windows when it hides; so a window still shown after its run
// stays modal until it is hidden, and only then becomes an ordinary window again.
class ModalityReset final : public QObject {
public:
    explicit ModalityReset(QWidget* window) : QObject(window) { window->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Hide && watched == parent()) {
            auto* window = static_cast<QWidget*>(watched);
            window->removeEventFilter(this);
            window->setWindowModality(Qt::NonModal);
            deleteLater();
        }
        return false;
    }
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
    if (watched != nullptr && watched->isVisible()) {
        new ModalityReset(watched);
    } else if (watched != nullptr) {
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
