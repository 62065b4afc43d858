#include "app/ui/kit/ViewController.h"

#include <QEvent>

namespace kit {

ViewController::ViewController(QObject* parent) : QObject(parent) {}

ViewController::~ViewController() {
    if (mView != nullptr) {
        mView->removeEventFilter(this);
    }
    if (mOwnedView != nullptr && mOwnedView->parent() != nullptr) {
        // A parent took the view meanwhile and owns it now.
        (void)mOwnedView.release();
    }
}

QWidget* ViewController::view() {
    if (mView == nullptr) {
        QWidget* made = loadView();
        mView = made;
        if (made->parent() == nullptr) {
            mOwnedView.reset(made);
        }
        made->installEventFilter(this);
        viewDidLoad();
    }
    return mView;
}

QWidget* ViewController::loadView() {
    return new QWidget();
}

bool ViewController::eventFilter(QObject* watched, QEvent* event) {
    // A window's minimising and restoring show and hide its widgets spontaneously; that is no appearance change.
    if (watched != mView || event->spontaneous()) {
        return false;
    }
    if (event->type() == QEvent::Show && !mAppeared) {
        mAppeared = true;
        viewWillAppear();
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (mAppeared) {
                    viewDidAppear();
                }
            },
            Qt::QueuedConnection);
    } else if (event->type() == QEvent::Hide && mAppeared) {
        mAppeared = false;
        viewWillDisappear();
        viewDidDisappear();
    }
    if (event->type() == QEvent::ParentChange && mOwnedView != nullptr && mOwnedView->parent() != nullptr) {
        (void)mOwnedView.release();
    }
    return false;
}

} // namespace kit
