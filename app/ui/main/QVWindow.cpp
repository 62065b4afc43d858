#include "app/ui/main/QVWindow.h"

#include <QAction>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QWindow>
#include <QtDebug>

QVWindow::QVWindow(const QSize& contentSize, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint) {
    setFixedSize(contentSize);
}

void QVWindow::setBackgroundColor(const QColor& color) {
    mBackgroundColor = color;
    update();
}

void QVWindow::moveByBackground(QWidget* view) {
    auto* window = qobject_cast<QVWindow*>(view->window());
    if (window != nullptr && window->isMovableByWindowBackground() && window->windowHandle() != nullptr) {
        window->windowHandle()->startSystemMove();
    }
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
    // The nearest view under the pointer that says whether it can move the window decides; none means it can.
    bool canMove = true;
    for (const QWidget* hit = childAt(event->position().toPoint()); hit != nullptr && hit != this;
         hit = hit->parentWidget()) {
        if (const QVariant said = hit->property("mouseDownCanMoveWindow"); said.isValid()) {
            canMove = said.toBool();
            break;
        }
    }
    if (canMove) {
        moveByBackground(this);
    }
    event->accept();
}
