#include "app/ui/windows/QVContentSharingClickRecognizer.h"

#include <QMouseEvent>

QVContentSharingClickRecognizer::QVContentSharingClickRecognizer(QWidget* view, int numberOfClicksRequired)
    : QObject(view), mView(view), mClicks(numberOfClicksRequired) {
    view->installEventFilter(this);
}

bool QVContentSharingClickRecognizer::eventFilter(QObject* watched, QEvent* event) {
    if (watched != mView) {
        return false;
    }
    const auto isLeft = [event] { return static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton; };
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        if (isLeft()) {
            mSecondPress = false;
        }
        break;
    case QEvent::MouseButtonDblClick:
        if (isLeft()) {
            mSecondPress = true;
        }
        break;
    case QEvent::MouseButtonRelease:
        if (isLeft()) {
            const bool second = mSecondPress;
            mSecondPress = false;
            const bool inside = mView->rect().contains(static_cast<QMouseEvent*>(event)->position().toPoint());
            if (inside && (mClicks == 2) == second) {
                emit recognized(this);
            }
        }
        break;
    default:
        break;
    }
    return false;
}
