#include "app/ui/windows/QVAppWindowContentBox.h"

QVAppWindowContentBox::QVAppWindowContentBox(QWidget* parent) : QWidget(parent) {
    resize(kWidth, kHeight);
    mBox = new QVContentBox(this);
    mBox->setGeometry(rect());
    mInitialied = true;
}

void QVAppWindowContentBox::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    mBox->setGeometry(rect());
}
