#include "app/ui/main/QVWindow.h"

#include "app/ui/kit/WindowMoveRule.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QWindow>
#include <QtDebug>

#include <algorithm>

QVWindow::QVWindow(const QSize& contentSize, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint) {
    setFixedSize(contentSize);
}

void QVWindow::setBackgroundColor(const QColor& color) {
    mBackgroundColor = color;
    update();
}

void QVWindow::trackMove(QWidget* view, const QMouseEvent& event) {
    auto* window = qobject_cast<QVWindow*>(view->window());
    if (window == nullptr || !window->isMovableByWindowBackground()) {
        return;
    }
    switch (event.type()) {
    case QEvent::MouseButtonPress:
        if (event.button() == Qt::LeftButton && kit::pressCanMoveWindow(view, window)) {
            window->dragPressed(event);
        }
        break;
    case QEvent::MouseMove:
        window->dragMoved(event);
        break;
    case QEvent::MouseButtonRelease:
        if (event.button() == Qt::LeftButton) {
            window->dragReleased();
        }
        break;
    default:
        break;
    }
}

void QVWindow::dragPressed(const QMouseEvent& event) {
    mDrag = Drag{event.globalPosition().toPoint(), frameGeometry().topLeft()};
}

void QVWindow::dragMoved(const QMouseEvent& event) {
    if (!mDrag) {
        return;
    }
    if (!event.buttons().testFlag(Qt::LeftButton)) {
        // The release went elsewhere (another window took the pointer): the drag is over.
        mDrag.reset();
        return;
    }
    const QPoint travelled = event.globalPosition().toPoint() - mDrag->pressedAt;
    if (!mDrag->moving && travelled.manhattanLength() < QApplication::startDragDistance()) {
        return;
    }
    mDrag->moving = true;
    QRect frame = frameGeometry();
    frame.moveTopLeft(mDrag->windowStart + travelled);
    if (const QScreen* shown = screen(); shown != nullptr) {
        const QRect room = shown->availableVirtualGeometry();
        frame.moveLeft(std::clamp(frame.left(), room.left(), std::max(room.left(), room.right() - frame.width() + 1)));
        frame.moveTop(std::clamp(frame.top(), room.top(), std::max(room.top(), room.bottom() - frame.height() + 1)));
    }
    move(frame.topLeft());
}

void QVWindow::dragReleased() {
    mDrag.reset();
}

bool QVWindow::validateMenuItem(QAction* item) const {
    qInfo().noquote() << QStringLiteral(">>>>>>>>>>>>>>>") + item->text() + QLatin1Char(' ') +
                             QString::number(item->data().toInt());
    return true;
}

void QVWindow::validateMenuOnShow(QMenu* menu) const {
    connect(menu, &QMenu::aboutToShow, this, [this, menu] {
        for (QAction* item : menu->actions()) {
            item->setEnabled(validateMenuItem(item));
        }
    });
}

void QVWindow::centerOnScreen() {
    const QScreen* shown = screen();
    if (shown == nullptr) {
        return;
    }
    const QSize screenSize = shown->geometry().size();
    const QSize windowSize = frameGeometry().size();
    // Centring is the same counted from either edge, so no flip is needed.
    move((screenSize.width() - windowSize.width()) / 2, (screenSize.height() - windowSize.height()) / 2);
}

void QVWindow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), mBackgroundColor);
}

void QVWindow::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // The press reached the window because the view under the pointer passed it on; that view, or the nearest view
    // it lies in that says, decides.
    if (kit::pressCanMoveWindow(childAt(event->position().toPoint()), this)) {
        dragPressed(*event);
    }
    event->accept();
}

void QVWindow::mouseMoveEvent(QMouseEvent* event) {
    dragMoved(*event);
    event->accept();
}

void QVWindow::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        dragReleased();
    }
    event->accept();
}
